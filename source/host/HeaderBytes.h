#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>
#include <string>

// The bytes at the start of an input, where its header is, looked at before
// libsndfile reads the input: any of a file's bytes, and a stream's first
// megabyte at most, taken from the stream as they are needed (StreamRelay
// hands them on to libsndfile).
class HeaderBytes
{
public:
    // The descriptor stays the caller's.
    static HeaderBytes ofFile (int descriptor, juce::int64 size);
    static HeaderBytes ofStream (int descriptor);

    // Copies the bytes from the offset on, waiting for a stream's writer to
    // bring them where it has not yet. False where the input ends first, or,
    // for a stream, its first megabyte.
    bool copy (juce::int64 offset, void* into, std::size_t length);

    // Whether the last copy that failed ran past a stream's first megabyte,
    // rather than past the end of the input.
    bool ranPastWhatAStreamShows() const { return pastWhatAStreamShows; }

    // The bytes taken from a stream so far.
    const std::string& takenFromTheStream() const { return taken; }

private:
    HeaderBytes (int descriptor, std::optional<juce::int64> size);

    void takeMore (std::size_t wanted);

    int descriptor;
    std::optional<juce::int64> size;
    std::string taken;
    bool streamEnded = false;
    bool pastWhatAStreamShows = false;
};
