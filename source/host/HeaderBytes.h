#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>
#include <string>

// The bytes at the start of an input, where its header is, looked at before
// libsndfile reads the input: any of a file's bytes, and as many of a
// stream's first bytes as its pipe holds, which are copied out of the pipe
// without being taken from it, so that libsndfile still reads the stream
// from its start.
class HeaderBytes
{
public:
    // The descriptor stays the caller's.
    static HeaderBytes ofFile (int descriptor, juce::int64 size);
    static HeaderBytes ofStream (int descriptor);

    // Copies the bytes from the offset on, waiting for a stream's writer to
    // bring them where it has not yet. False where the input ends first, or,
    // for a stream, what can be looked at without taking it from the pipe.
    bool copy (juce::int64 offset, void* into, std::size_t length);

    // Whether the last copy that failed ran past what a stream's pipe can
    // hold, rather than past the end of the input.
    bool ranPastWhatAPipeHolds() const { return pastWhatAPipeHolds; }

    // The file's size, or none for a stream.
    std::optional<juce::int64> fileSize() const { return size; }

private:
    HeaderBytes (int descriptor, std::optional<juce::int64> size);

    void peekFurther (std::size_t wanted);

    int descriptor;
    std::optional<juce::int64> size;
    std::string peeked;
    bool streamEnded = false;
    bool pastWhatAPipeHolds = false;
};
