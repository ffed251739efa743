#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

// Reads the parameter values out of a saved state of this plug-in. A host
// hands over whatever a project file holds, and project files travel, so the
// bytes may be damaged or made to do harm. No general parser sees them: this
// reader knows only the one flat form the plug-in writes, JUCE's binary
// wrapper around the parameter tree's XML on one line, and refuses anything
// else whole. Its work is bounded by the size of the state, it never
// recurses, and no byte sequence takes it out of its buffer.
class SavedStateReader
{
public:
    // The names the plug-in's own state is written with.
    static constexpr const char* rootTag = "PARAMETERS";
    static constexpr const char* versionAttribute = "stateVersion";

    // A parameter the state may hold, with the range its value must lie in.
    // The id must outlive the reader.
    struct Parameter
    {
        std::string_view id;
        float start;
        float end;
    };

    // A value the state holds for the parameter at this index of the list.
    struct Value
    {
        std::size_t parameter;
        float value;
    };

    explicit SavedStateReader (std::vector<Parameter> knownParameters);

    // The state's values in the order it holds them, or nothing if the state
    // is refused. Values of parameters not in the list are passed over, and so
    // are elements a newer version may add and the words an earlier build
    // wrote for a value that was not a number.
    std::optional<std::vector<Value>> read (const void* data, std::size_t size) const;

private:
    std::vector<Parameter> parameters;
};
