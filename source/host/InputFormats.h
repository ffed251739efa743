#pragma once

#include "HeaderBytes.h"

#include <juce_core/juce_core.h>

#include <optional>

// The formats tarvo-render reads, each with what its header announces of
// the audio's length and where that is found. libsndfile reads the audio,
// but in several formats it tells the frames it found rather than the
// frames announced, and from a pipe it cannot tell them at all; so the
// announcement is read here from the header's own fields, and what was read
// is held against it. A format this list does not hold is not read.
namespace InputFormats
{
// What a header announces of its audio's length, in the header's own terms.
struct Announcement
{
    enum class Kind
    {
        // The header counts frames.
        frames,
        // The header counts the bytes of audio from the start on.
        bytes,
        // The header holds the count, in a form only the decoder turns into
        // frames (an MP3's Xing header), or the file does at its end (Ogg):
        // the decoder's count, once it has opened the file, is the
        // announcement.
        counted,
        // The header says it does not know (a length of all ones, as a
        // writer that could not go back leaves it; a FLAC total of 0).
        unsaid,
        // The header says nothing, and the decoder guesses the length from
        // the file's size and reads no further than its guess (an MP3
        // without a Xing or VBRI header).
        guessed
    };

    Kind kind = Kind::unsaid;
    juce::int64 count = 0;
    juce::int64 audioStart = 0;
    // The count is so near the end of its field that, in a stream, it is a
    // writer's stand-in for a length it did not know.
    bool standIn = false;
    // The header is laid out so that libsndfile, which reads a stream
    // front to back, would read it wrongly from one.
    bool readFromAFileOnly = false;
};

struct Format
{
    const char* name;
    // Read correctly from a pipe, as libsndfile reads it front to back.
    bool readFromAStream;
    // Holds audio of its own compressed encoding (FLAC, Vorbis, MP3), rather
    // than samples that may be encoded in many ways. Only the encodings whose
    // frames all take the same bytes (PCM, float, A-law and µ-law) are read
    // in the others: libsndfile renders whole blocks of the compressed ones
    // where a file holds less, and counts their frames as it likes.
    bool compressed;
    // libsndfile's major formats that are this one.
    int majors[2];
    // Reads the announcement from the header that starts at the offset, or
    // gives none where the bytes run out first (see HeaderBytes) or, with
    // the fault said, where the header makes no sense.
    std::optional<Announcement> (*announce) (HeaderBytes& bytes, juce::int64 start, juce::String& fault);
};

// The format the input's first bytes are of, after any ID3 tags before
// them, and where its own header starts; none for any other.
const Format* recognise (HeaderBytes& bytes, juce::int64& start);

// Whether libsndfile opened the input as this format.
bool isReadAs (const Format& format, int libsndfileFormat);

// The formats read, and those read from a pipe, as a list to print.
juce::String namesOfFormatsRead (bool fromAStream);
} // namespace InputFormats
