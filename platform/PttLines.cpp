// SPDX-License-Identifier: GPL-3.0-or-later
#include "PttLines.h"

#include "OutputKinds.h"

#include <array>
#include <cstddef>

namespace zarvo {
namespace {

using SystemLine = std::unique_ptr<PttLine> (*)(const OutputSetup& setup);

// Row by row as kOutputKinds: a kind's systemLine(), or null for a kind
// whose back-end the output layer makes.
constexpr auto kSystemLines = kindTable<SystemLine>([]<class Kind>() -> SystemLine {
    if constexpr (kMadeBySystem<Kind>)
        return &Kind::systemLine;
    else
        return nullptr;
});

} // namespace

std::unique_ptr<PttLine> makePttLine(int index, const OutputSetup& setup)
{
    const OutputPlace place = outputPlace(index);
    if (!place.kind)
        return nullptr;
    const SystemLine make = kSystemLines[std::size_t(place.kind - kOutputKinds.data())];
    return make ? make(setup) : nullptr;
}

} // namespace zarvo
