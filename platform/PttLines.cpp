// SPDX-License-Identifier: GPL-3.0-or-later
#include "PttLines.h"

#include "Cm108Line.h"
#include "GpioLine.h"
#include "HamlibCatLine.h"
#include "OutputKinds.h"

#include <string_view>

namespace zarvo {
namespace {

// A back-end made from one member of OutputSetup.
template <class Line, auto member>
std::unique_ptr<PttLine> lineOf(const OutputSetup& setup)
{
    return std::make_unique<Line>(setup.*member);
}

struct SystemLine {
    std::string_view kind; // its row's name in kOutputKinds
    std::unique_ptr<PttLine> (*make)(const OutputSetup& setup);
};

constexpr SystemLine kSystemLines[] = {
    {"CAT", lineOf<HamlibCatLine, &OutputSetup::cat>},
    {"CM108", lineOf<Cm108Line, &OutputSetup::cm108>},
    {"GPIO", lineOf<GpioLine, &OutputSetup::gpio>},
};


} // namespace

std::unique_ptr<PttLine> makePttLine(int index, const OutputSetup& setup)
{
    const OutputPlace place = outputPlace(index);
    for (const SystemLine& line : kSystemLines) {
        if (place.kind && line.kind == place.kind->name)
            return line.make(setup);
    }
    return nullptr;
}

} // namespace zarvo
