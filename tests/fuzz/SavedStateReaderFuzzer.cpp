#include "ParameterIds.h"
#include "SavedStateReader.h"

#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

namespace
{
constexpr std::size_t numParameters = std::size (ParameterIds::all);

// Every parameter of the plug-in, each with a range of its own, so that a
// value let through against the wrong parameter's range shows.
float rangeEnd (std::size_t index)
{
    return static_cast<float> (index + 1);
}

SavedStateReader makeReader()
{
    std::vector<SavedStateReader::Parameter> parameters;

    for (std::size_t index = 0; index < numParameters; ++index)
        parameters.push_back ({ ParameterIds::all[index], -rangeEnd (index), rangeEnd (index) });

    return SavedStateReader (std::move (parameters));
}
} // namespace

// Beyond the sanitizers' own findings: whatever the reader accepts must be a
// known parameter's value, finite and within that parameter's range.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const SavedStateReader reader = makeReader();

    if (const auto values = reader.read (data, size))
        for (const auto& [index, value] : *values)
            if (index >= numParameters || ! std::isfinite (value) || std::abs (value) > rangeEnd (index))
                __builtin_trap();

    return 0;
}
