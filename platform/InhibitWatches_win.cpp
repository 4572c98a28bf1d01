// The TX inhibit input on Windows: not available yet. A watch reports, on a
// thread of its own as every watch does, that its input cannot be read, so
// the input shows as failed and nothing is inhibited silently.

#include "InhibitWatches.h"

#include <thread>
#include <utility>

namespace zarvo {

namespace {

class UnavailableWatch final : public InhibitWatch {
public:
    UnavailableWatch(const InhibitSource& source, Report report)
        : thread_([name = source.name().toStdString(), report = std::move(report)] {
              report(false, "the TX inhibit input " + name + " cannot be read: inhibit inputs are not "
                            "available on Windows");
          })
    {
    }
    ~UnavailableWatch() override { thread_.join(); }

private:
    std::thread thread_;
};

} // namespace

InhibitWatch::Factory inhibitWatchFactory(std::function<QString(int comNumber)>)
{
    return [](const InhibitSource& source, InhibitWatch::Report report) -> std::unique_ptr<InhibitWatch> {
        return std::make_unique<UnavailableWatch>(source, std::move(report));
    };
}

} // namespace zarvo
