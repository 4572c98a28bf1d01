// SPDX-License-Identifier: GPL-3.0-or-later
#include "HamlibAccess.h"

#include "OutputChoices.h"
#include "SystemError.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>

#include <netdb.h>

Q_LOGGING_CATEGORY(lcHamlib, "zarvo.hamlib", QtWarningMsg)

namespace zarvo {

namespace {

// What every access shares, as Hamlib's own state is shared.
struct Shared {
    std::mutex access; // held by the one access alive
    // Guards `current` and the messages it collects: Hamlib may report from
    // a thread of its own while an access is alive.
    std::mutex sink;
    HamlibAccess* current = nullptr;
    bool prepared = false; // Hamlib's output routed and its models read; under `access`
    // Set once, never changed or freed after: readers need no lock.
    std::atomic<const QList<RigModel>*> rigModels = nullptr;
};

// Never destroyed: a thread that still waits for an access at the end of
// the process must not find the lock gone.
Shared& shared()
{
    static Shared& state = *new Shared;
    return state;
}

// "Connection refused" -> "connection refused", as it follows a colon; an
// abbreviation ("IO error") stays as it is.
QString lowerFirst(QString text)
{
    if (!text.isEmpty() && !(text.size() > 1 && text[1].isUpper()))
        text[0] = text[0].toLower();
    return text;
}

// The system's error texts Hamlib passes on in its messages: those of errno
// (strerror) and those of name look-ups (gai_strerror).
QStringList systemReasons()
{
    QStringList reasons;
    for (int number = 1; number < 134; ++number)
        reasons << QString::fromLocal8Bit(std::strerror(number));
    for (const int code : {EAI_AGAIN, EAI_BADFLAGS, EAI_FAIL, EAI_FAMILY, EAI_MEMORY, EAI_NONAME,
                           EAI_SERVICE, EAI_SOCKTYPE, EAI_SYSTEM, EAI_OVERFLOW, EAI_NODATA,
                           EAI_ADDRFAMILY})
        reasons << QString::fromLocal8Bit(::gai_strerror(code));
    return reasons;
}

// What rig_list_foreach hands each model to. An exception (out of memory)
// stops the listing and is raised again once Hamlib has returned: none
// crosses Hamlib's C frames.
struct ModelCollector {
    QList<RigModel> models;
    std::exception_ptr failure;

    static int collect(const rig_caps* caps, rig_ptr_t data) noexcept
    {
        auto* collector = static_cast<ModelCollector*>(data);
        try {
            collector->models.append(RigModel{static_cast<int>(caps->rig_model),
                                              QString::fromLatin1(caps->mfg_name),
                                              QString::fromLatin1(caps->model_name)});
            return 1; // go on
        } catch (...) {
            collector->failure = std::current_exception();
            return 0; // stop
        }
    }
};

QList<RigModel> readRigModels(const HamlibFunctions& hamlib)
{
    ModelCollector collector;
    hamlib.rig_load_all_backends();
    hamlib.rig_list_foreach(&ModelCollector::collect, &collector);
    if (collector.failure)
        std::rethrow_exception(collector.failure);
    QList<RigModel>& models = collector.models;
    sortRigModels(models);
    return models;
}

} // namespace

struct HamlibMessageSink {
    // Hamlib's debug callback: C calls it, so nothing may be thrown out of
    // it. A message that cannot be kept (out of memory) is dropped.
    static int forward(enum rig_debug_level_e level, rig_ptr_t, const char* format, va_list arguments) noexcept
    {
        try {
            std::array<char, 4096> buffer{};
            std::vsnprintf(buffer.data(), buffer.size(), format, arguments);
            const QString message = QString::fromLocal8Bit(buffer.data()).trimmed();
            if (message.isEmpty())
                return 0;
            qCDebug(lcHamlib).noquote() << message;
            if (level <= RIG_DEBUG_WARN) {
                const std::lock_guard guard(shared().sink);
                if (shared().current != nullptr)
                    shared().current->messages_ << message;
            }
        } catch (...) {
        }
        return 0;
    }
};

HamlibAccess::HamlibAccess()
    : lock_(shared().access)
    , hamlib_(&HamlibLibrary::load())
{
    Shared& state = shared();
    if (!state.prepared)
        hamlib_->rig_set_debug_callback(&HamlibMessageSink::forward, nullptr);
    // Below warnings Hamlib formats a trace of every call; only a user who
    // asked for it pays for that.
    hamlib_->rig_set_debug(lcHamlib().isDebugEnabled() ? RIG_DEBUG_TRACE : RIG_DEBUG_WARN);
    if (!state.prepared) {
        // Read before any rig is opened, while nothing can hang in Hamlib.
        state.rigModels.store(new QList<RigModel>(readRigModels(*hamlib_)), std::memory_order_release);
        state.prepared = true;
    }

    const std::lock_guard guard(state.sink);
    state.current = this;
}

HamlibAccess::~HamlibAccess()
{
    const std::lock_guard guard(shared().sink);
    shared().current = nullptr;
}

QString HamlibAccess::cause(int status) const
{
    QStringList messages;
    {
        const std::lock_guard guard(shared().sink);
        messages = messages_;
    }
    static const QStringList reasons = systemReasons();
    for (auto message = messages.crbegin(); message != messages.crend(); ++message) {
        // The longest text that fits: "Network is unreachable", not a
        // shorter text that happens to be part of it.
        QString found;
        for (const QString& reason : reasons) {
            if (reason.size() > found.size() && message->contains(reason, Qt::CaseInsensitive))
                found = reason;
        }
        if (!found.isEmpty())
            return afterColon(found); // the system's language
    }
    return statusText(status);
}

QString HamlibAccess::statusText(int status) const
{
    const char* text = hamlib_->rigerror2(status);
    return text != nullptr ? lowerFirst(QString::fromLocal8Bit(text).trimmed())
                           : QStringLiteral("Hamlib error %1").arg(status);
}

std::optional<QList<RigModel>> HamlibAccess::knownRigModels()
{
    if (const QList<RigModel>* models = shared().rigModels.load(std::memory_order_acquire))
        return *models;
    return std::nullopt;
}

} // namespace zarvo
