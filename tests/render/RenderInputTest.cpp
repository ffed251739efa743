#include "AudioChecks.h"
#include "CaseNames.h"
#include "RenderFiles.h"
#include "RenderedFiles.h"

#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/stat.h>

#include <functional>
#include <optional>
#include <vector>

// Inputs other than a whole, plain file: a stream from a pipe or a FIFO, a
// compressed file cut short, a folder, and the test signal tarvo-render makes
// itself. The files are written here through libsndfile.
namespace
{
constexpr int sampleRate = 48000;
constexpr int numChannels = 2;

// Stereo 16-bit samples, interleaved, with no two neighbours alike.
std::vector<short> sourceSamples (int frames)
{
    std::vector<short> samples;

    for (int frame = 0; frame < frames; ++frame)
        for (int channel = 0; channel < numChannels; ++channel)
            samples.push_back (static_cast<short> (((frame * 37 + channel * 11) % 2000 - 1000) * 20));

    return samples;
}

// The first frames of the samples as tarvo-render reads them.
juce::AudioBuffer<float> sourceAudio (const std::vector<short>& samples, int frames)
{
    juce::AudioBuffer<float> audio (numChannels, frames);

    for (int channel = 0; channel < numChannels; ++channel)
        for (int frame = 0; frame < frames; ++frame)
            audio.setSample (channel, frame, samples[static_cast<size_t> (frame * numChannels + channel)] / 32768.0f);

    return audio;
}

void writeAudio (const juce::File& file, int format, const std::vector<short>& samples)
{
    SF_INFO info {};
    info.samplerate = sampleRate;
    info.channels = numChannels;
    info.format = format;
    auto* handle = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    ASSERT_NE (handle, nullptr) << sf_strerror (nullptr);
    sf_writef_short (handle, samples.data(), static_cast<sf_count_t> (samples.size() / numChannels));
    sf_close (handle);
}

// Lengths made up from a length a stream cannot know, or from a file whose
// end is missing, run to ten digits and more (4294967287,
// 9223372036854775807); nothing true here does.
bool holdsAMadeUpFigure (const juce::String& printed)
{
    int digitsInARow = 0;

    for (auto character : printed)
    {
        digitsInARow = juce::CharacterFunctions::isDigit (character) ? digitsInARow + 1 : 0;

        if (digitsInARow >= 10)
            return true;
    }

    return false;
}

constexpr int aiff = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
constexpr int w64 = SF_FORMAT_W64 | SF_FORMAT_PCM_16;
constexpr int flac = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
constexpr int ogg = SF_FORMAT_OGG | SF_FORMAT_VORBIS;

enum class Route
{
    standardInput,
    fifo
};

// sox, writing to a pipe, cannot go back to its header to put the length
// there, and puts a length there that no stream reaches: 0x7ffff000 bytes of
// a WAV's data, 0x7f000000 bytes' worth of an AIFF's frames.
void writeSoxsWavLength (juce::MemoryBlock& wav)
{
    constexpr size_t dataLength = 40;
    const juce::uint32 standIn = juce::ByteOrder::swapIfBigEndian (0x7ffff000u);
    wav.copyFrom (&standIn, dataLength, sizeof (standIn));
}

void writeSoxsAiffLength (juce::MemoryBlock& aiffFile)
{
    constexpr size_t channels = 20;
    constexpr size_t frameCount = 22;
    constexpr size_t bitsPerSample = 26;
    const auto* bytes = static_cast<const juce::uint8*> (aiffFile.getData());
    const auto frameBytes = juce::ByteOrder::bigEndianShort (bytes + channels) * (juce::ByteOrder::bigEndianShort (bytes + bitsPerSample) / 8);
    const juce::uint32 standIn = juce::ByteOrder::swapIfLittleEndian (0x7f000000u / static_cast<juce::uint32> (frameBytes));
    aiffFile.copyFrom (&standIn, frameCount, sizeof (standIn));
}

// A 40 kB chunk before the audio of a 16-bit WAV as libsndfile writes it.
void putAChunkBeforeTheAudio (juce::MemoryBlock& wav)
{
    constexpr size_t dataChunk = 36;
    constexpr size_t riffLength = 4;
    constexpr juce::uint32 junkLength = 40000;
    juce::MemoryOutputStream junk;
    junk.write ("JUNK", 4);
    junk.writeInt (static_cast<int> (junkLength));
    junk.writeRepeatedByte (0, junkLength);
    wav.insert (junk.getData(), junk.getDataSize(), dataChunk);
    const auto length = juce::ByteOrder::swapIfBigEndian (static_cast<juce::uint32> (wav.getSize() - 8));
    wav.copyFrom (&length, riffLength, sizeof (length));
}

struct StreamedCase
{
    const char* name;
    int format;
    Route route;
    // Changes the header as a writer that streams it leaves it.
    void (*streamedHeader) (juce::MemoryBlock&) = nullptr;
    // The most a write into the pipe brings.
    size_t writeSize = 1 << 16;
};

void PrintTo (const StreamedCase& streamed, std::ostream* stream)
{
    *stream << streamed.name;
}

class StreamedInput : public RenderFiles, public ::testing::WithParamInterface<StreamedCase>
{
};
} // namespace

// A stream's length is not known until it ends, and the frames it held are
// told once they are read; a length its header gives is held against them,
// unless it is the stand-in of a writer that could not know it. Bypassed,
// the plug-in passes them through unchanged.
TEST_P (StreamedInput, RendersToTheBitWithoutALengthItCannotKnow)
{
    constexpr int frames = sampleRate;
    const auto samples = sourceSamples (frames);
    const auto source = folder.getChildFile ("source");
    writeAudio (source, GetParam().format, samples);

    RenderConditions conditions;
    conditions.streamedInput = contentOf (source);
    juce::String input = "/dev/stdin";

    conditions.streamedWriteSize = GetParam().writeSize;

    if (GetParam().streamedHeader != nullptr)
        GetParam().streamedHeader (*conditions.streamedInput);

    if (GetParam().route == Route::fifo)
    {
        input = "input";
        conditions.fifoForStreamedInput = folder.getChildFile (input);
        ASSERT_EQ (mkfifo (conditions.fifoForStreamedInput.getFullPathName().toRawUTF8(), 0600), 0);
    }

    const auto run = render ({ "--input", input, "--output", "output.wav", "--param", "bypass=on" }, conditions);

    ASSERT_FALSE (run.timedOut) << run.printed;
    EXPECT_EQ (run.exitCode, 0) << run.printed;
    EXPECT_TRUE (messagesOf (run).isEmpty()) << run.printed;
    EXPECT_FALSE (holdsAMadeUpFigure (run.printed)) << run.printed;
    EXPECT_TRUE (run.printed.contains ("Read:      48000 frames, 1.00 s")) << run.printed;
    const auto reader = readWav (folder.getChildFile ("output.wav"));
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->lengthInSamples, frames);
    EXPECT_EQ (largestDifference (readSamples (*reader), sourceAudio (samples, frames)), 0.0f);
}

INSTANTIATE_TEST_SUITE_P (Streams, StreamedInput,
                          ::testing::Values (StreamedCase { "AiffThroughStandardInput", aiff, Route::standardInput },
                                             StreamedCase { "W64ThroughStandardInput", w64, Route::standardInput },
                                             StreamedCase { "AiffThroughAFifo", aiff, Route::fifo },
                                             StreamedCase { "WavOfTheLengthSoxWritesToAPipe", SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                                            Route::standardInput, writeSoxsWavLength },
                                             StreamedCase { "AiffOfTheLengthSoxWritesToAPipe", aiff, Route::standardInput,
                                                            writeSoxsAiffLength },
                                             StreamedCase { "Aiff24BitOfTheLengthSoxWritesToAPipe",
                                                            SF_FORMAT_AIFF | SF_FORMAT_PCM_24, Route::standardInput,
                                                            writeSoxsAiffLength },
                                             StreamedCase { "WavWithAChunkBeforeItsAudioInWritesOfHalfAPage",
                                                            SF_FORMAT_WAV | SF_FORMAT_PCM_16, Route::standardInput,
                                                            putAChunkBeforeTheAudio, 2500 }),
                          caseName<StreamedCase>);

namespace
{
constexpr int caf = SF_FORMAT_CAF | SF_FORMAT_PCM_16;
constexpr int rf64 = SF_FORMAT_RF64 | SF_FORMAT_PCM_16;

// An AIFF whose audio starts six bytes into its SSND chunk's body, as the
// chunk's offset field may say, as libsndfile writes it otherwise.
void putAnOffsetBeforeTheAudio (juce::MemoryBlock& aiffFile)
{
    constexpr size_t formLength = 4;
    constexpr size_t ssndLength = 42;
    constexpr size_t audioOffset = 46;
    constexpr size_t audio = 54;
    constexpr juce::uint32 offset = 6;
    const auto* bytes = static_cast<const juce::uint8*> (aiffFile.getData());
    const auto form = juce::ByteOrder::swapIfLittleEndian (juce::ByteOrder::bigEndianInt (bytes + formLength) + offset);
    const auto ssnd = juce::ByteOrder::swapIfLittleEndian (juce::ByteOrder::bigEndianInt (bytes + ssndLength) + offset);
    const auto offsetField = juce::ByteOrder::swapIfLittleEndian (offset);
    aiffFile.copyFrom (&form, formLength, sizeof (form));
    aiffFile.copyFrom (&ssnd, ssndLength, sizeof (ssnd));
    aiffFile.copyFrom (&offsetField, audioOffset, sizeof (offsetField));
    aiffFile.insert (juce::MemoryBlock (offset, true).getData(), offset, audio);
}

// A NIST header of 2048 bytes, its size line and its end padded with spaces.
void doubleTheHeader (juce::MemoryBlock& nist)
{
    constexpr size_t sizeLine = 8;
    constexpr size_t headerSize = 1024;
    nist.copyFrom ("   2048\n", sizeLine, 8);
    nist.insert (std::string (headerSize, ' ').data(), headerSize, headerSize);
}

// An ID3 tag of 100 bytes before the header.
void putAnId3TagFirst (juce::MemoryBlock& bytes)
{
    constexpr size_t tagLength = 100;
    juce::MemoryBlock tag (10 + tagLength, true);
    tag.copyFrom ("ID3\x04\x00\x00\x00\x00\x00\x64", 0, 10);
    bytes.insert (tag.getData(), tag.getSize(), 0);
}

struct UnstreamableCase
{
    const char* name;
    int format;
    const char* message;
    // Changes a header that would stream, where the format itself does.
    void (*header) (juce::MemoryBlock&) = nullptr;
};

void PrintTo (const UnstreamableCase& unstreamable, std::ostream* stream)
{
    *stream << unstreamable.name;
}

class UnstreamableFormat : public RenderFiles, public ::testing::WithParamInterface<UnstreamableCase>
{
};
} // namespace

// libsndfile reads some formats from files only, as it needs to go back in
// them: from a stream it fails to open them (FLAC), reads nothing (CAF) or
// loses their first bytes (RF64). Such a stream is refused saying so, rather
// than calling a whole file damaged or rendering less than it holds, and an
// existing output stays as it was.
TEST_P (UnstreamableFormat, IsRefusedWithWhereToGiveIt)
{
    const auto source = folder.getChildFile ("source");
    writeAudio (source, GetParam().format, sourceSamples (sampleRate));
    const auto existing = write ("output.wav", contentOf (source));
    RenderConditions conditions;
    conditions.streamedInput = contentOf (source);

    if (GetParam().header != nullptr)
        GetParam().header (*conditions.streamedInput);

    const auto namesBefore = namesInFolder();

    const auto run = render ({ "--input", "/dev/stdin", "--output", "output.wav" }, conditions);

    ASSERT_FALSE (run.timedOut) << run.printed;
    EXPECT_EQ (run.exitCode, 1) << run.printed;
    const auto messages = messagesOf (run);
    EXPECT_TRUE (messages.size() == 1 && messages[0].contains (GetParam().message)) << run.printed;
    EXPECT_EQ (namesInFolder(), namesBefore) << "nothing written, nothing left behind";
    EXPECT_TRUE (contentOf (existing) == contentOf (source)) << "the existing output is as it was";
}

INSTANTIATE_TEST_SUITE_P (
    Streams, UnstreamableFormat,
    ::testing::Values (UnstreamableCase { "Flac", flac, "FLAC is read from a file only, not from a pipe or a FIFO" },
                       UnstreamableCase { "Caf", caf, "CAF is read from a file only, not from a pipe or a FIFO" },
                       UnstreamableCase { "Rf64", rf64, "RF64 is read from a file only, not from a pipe or a FIFO" },
                       UnstreamableCase { "Mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III,
                                          "MP3 is read from a file only, not from a pipe or a FIFO" },
                       UnstreamableCase { "AiffWithAnOffsetBeforeItsAudio", aiff,
                                          "this AIFF is read from a file only, not from a pipe or a FIFO",
                                          putAnOffsetBeforeTheAudio },
                       UnstreamableCase { "NistWithAHeaderOfTwiceTheSize", SF_FORMAT_NIST | SF_FORMAT_PCM_16,
                                          "this NIST is read from a file only, not from a pipe or a FIFO", doubleTheHeader },
                       UnstreamableCase { "WavBehindAnId3Tag", SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                          "this WAV is read from a file only, not from a pipe or a FIFO", putAnId3TagFirst }),
    caseName<UnstreamableCase>);

// A stream has no folder of its own for the default output to go beside: it
// is refused before anything is read from it. A FIFO nobody writes into
// shows it, as opening it to read would wait for good.
TEST_F (RenderFiles, AStreamWithoutAnOutputIsRefusedBeforeItIsRead)
{
    ASSERT_EQ (mkfifo (folder.getChildFile ("input").getFullPathName().toRawUTF8(), 0600), 0);
    RenderConditions unwritten;
    unwritten.timeoutSeconds = 60;
    RenderConditions piped;
    piped.streamedInput = juce::MemoryBlock (4096, true);
    const std::pair<juce::String, RenderConditions> streams[] { { "input", unwritten }, { "/dev/stdin", piped } };
    const auto namesBefore = namesInFolder();

    for (const auto& [input, conditions] : streams)
    {
        const auto run = render ({ "--input", input, "--param", "bypass=on" }, conditions);

        ASSERT_FALSE (run.timedOut) << run.printed;
        EXPECT_EQ (run.exitCode, 2) << run.printed;
        const auto messages = messagesOf (run);
        EXPECT_TRUE (messages.size() == 1 && messages[0].contains ("give the file to write with --output FILE"))
            << run.printed;
        EXPECT_EQ (namesInFolder(), namesBefore);
    }
}

namespace
{
constexpr int framesBeforeTheCut = 96000;

// A file of the format cut to a fraction of its bytes, as a download or a
// copy that stopped on the way leaves it.
std::function<juce::String (const juce::File&)> cutShort (int format, const char* name, double fractionKept)
{
    return [=] (const juce::File& folder)
    {
        const auto file = folder.getChildFile (name);
        writeAudio (file, format, sourceSamples (framesBeforeTheCut));
        auto bytes = contentOf (file);
        bytes.setSize (static_cast<size_t> (static_cast<double> (bytes.getSize()) * fractionKept));
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return juce::String (name);
    };
}

// The first bytes of a file of the format, as a pipe that broke brings
// them, or a file of them.
std::function<juce::String (const juce::File&)> cutTo (int format, const char* name, size_t bytesKept)
{
    return [=] (const juce::File& folder)
    {
        const auto file = folder.getChildFile (name);
        writeAudio (file, format, sourceSamples (framesBeforeTheCut));
        auto bytes = contentOf (file);
        bytes.setSize (bytesKept);
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return juce::String (name);
    };
}

// A whole file of the format with bytes after its audio that are not said
// to be any.
std::function<juce::String (const juce::File&)> withBytesAfterTheAudio (int format, const char* name)
{
    return [=] (const juce::File& folder)
    {
        const auto file = folder.getChildFile (name);
        writeAudio (file, format, sourceSamples (framesBeforeTheCut));
        constexpr size_t bytesAfter = 4000;
        file.appendData (juce::MemoryBlock (bytesAfter, true).getData(), bytesAfter);
        return juce::String (name);
    };
}

// An MP3 whose Xing header counts no frames, as libsndfile reads one that
// has none: only as far as it guesses.
juce::String withoutTheXingFrameCount (const juce::File& folder)
{
    const auto file = folder.getChildFile ("input.mp3");
    writeAudio (file, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, sourceSamples (framesBeforeTheCut));
    auto bytes = contentOf (file);
    const auto header = std::string (static_cast<const char*> (bytes.getData()), 64);
    const auto xing = std::min (header.find ("Xing"), header.find ("Info"));
    EXPECT_NE (xing, std::string::npos) << "libsndfile writes a Xing header";
    const juce::uint32 noFlags = 0;
    bytes.copyFrom (&noFlags, static_cast<int> (xing) + 4, sizeof (noFlags));
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return "input.mp3";
}

// A file of exactly these bytes.
std::function<juce::String (const juce::File&)> bytesOf (const char* name, std::vector<unsigned char> bytes)
{
    return [=] (const juce::File& folder)
    {
        folder.getChildFile (name).replaceWithData (bytes.data(), bytes.size());
        return juce::String (name);
    };
}

// A MIDI sample dump header and nothing after it.
const std::vector<unsigned char> sampleDumpHeader { 0xf0, 0x7e, 0x00, 0x01, 0x00, 0x00, 0x08, 0x48, 0x50, 0x07, 0x2c,
                                                    0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf7 };

// An Amiga 8SVX file cut within its VHDR chunk.
const std::vector<unsigned char> amigaHeaderCut { 'F', 'O', 'R', 'M', 0, 0, 0x1f, 0x6e, '8', 'S', 'V', 'X', 'V', 'H', 'D',
                                                  'R', 0, 0, 0, 20, 0, 0, 0x1f, 0x40, 0, 0, 0, 0, 0, 0 };

// A Sun AU header that does not know its length (all ones), with no audio after it.
const std::vector<unsigned char> auHeaderOfUnknownLength { '.', 's', 'n', 'd', 0, 0, 0, 24, 0xff, 0xff, 0xff, 0xff,
                                                           0, 0, 0, 3, 0, 0, 0xbb, 0x80, 0, 0, 0, 2 };

struct DamagedInputCase
{
    const char* name;
    // Makes the input in the folder and gives its name.
    std::function<juce::String (const juce::File& folder)> prepare;
    int exitCode;
    // The one message, or none where null.
    const char* message;
    // When rendered: at least this many frames, the audio before the damage,
    // and no more than the file was written with.
    std::optional<int> leastFramesRendered;
    // Whether what is rendered is exactly what was written.
    bool lossless;
    // Given through a pipe rather than as a file.
    bool throughAPipe = false;
};

void PrintTo (const DamagedInputCase& damaged, std::ostream* stream)
{
    *stream << damaged.name;
}

class DamagedInput : public RenderFiles, public ::testing::WithParamInterface<DamagedInputCase>
{
};
} // namespace

// A file or stream cut short, or a compressed file damaged, renders what it
// holds, with a warning that says what its header announced; when nothing
// can be read, or the input is no file, it is refused with the reason, and
// an existing output stays as it was. A file is never told about pipes. A
// stream is looked at before libsndfile reads it: one in a format that
// cannot be read front to back is refused at once rather than read for ever.
TEST_P (DamagedInput, RendersWhatDecodesBeforeTheDamageOrRefusesIt)
{
    const auto& damaged = GetParam();
    auto input = damaged.prepare (folder);
    RenderConditions conditions;
    conditions.timeoutSeconds = 30;

    if (damaged.throughAPipe)
    {
        conditions.streamedInput = contentOf (folder.getChildFile (input));
        input = "/dev/stdin";
    }

    const auto existing = write ("output.wav", juce::MemoryBlock ("an earlier render", 17));
    const auto namesBefore = namesInFolder();

    const auto run = render ({ "--input", input, "--output", "output.wav", "--param", "bypass=on" }, conditions);

    ASSERT_FALSE (run.timedOut) << run.printed;
    EXPECT_EQ (run.exitCode, damaged.exitCode) << run.printed;
    const auto messages = messagesOf (run);
    EXPECT_TRUE (damaged.message == nullptr ? messages.isEmpty() : messages.size() == 1 && messages[0].contains (damaged.message))
        << run.printed;
    EXPECT_TRUE (strayLinesOf (run).isEmpty()) << run.printed;
    EXPECT_FALSE (holdsAMadeUpFigure (run.printed)) << run.printed;

    if (! damaged.throughAPipe)
    {
        EXPECT_FALSE (messages.joinIntoString ("\n").contains ("pipe")) << run.printed;
    }

    if (! damaged.leastFramesRendered)
    {
        EXPECT_EQ (namesInFolder(), namesBefore) << "nothing written, nothing left behind";
        EXPECT_TRUE (contentOf (existing) == juce::MemoryBlock ("an earlier render", 17)) << "the output is as it was";
        return;
    }

    const auto reader = readWav (folder.getChildFile ("output.wav"));
    ASSERT_NE (reader, nullptr);
    const auto frames = static_cast<int> (reader->lengthInSamples);
    EXPECT_GE (frames, *damaged.leastFramesRendered);
    EXPECT_LE (frames, framesBeforeTheCut);
    EXPECT_TRUE (damaged.message == nullptr || run.printed.contains ("rendered the " + juce::String (frames) + " frames it holds"))
        << run.printed;

    if (damaged.lossless)
    {
        EXPECT_EQ (largestDifference (readSamples (*reader), sourceAudio (sourceSamples (frames), frames)), 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Inputs, DamagedInput,
    ::testing::Values (
        DamagedInputCase { "FlacCutInHalf", cutShort (flac, "input.flac", 0.5), 0,
                           "warning: input.flac is damaged: its audio breaks off after", 40000, true },
        DamagedInputCase { "FlacCutWithinItsFirstAudioFrame", cutShort (flac, "input.flac", 0.01), 1,
                           "input.flac holds no readable audio, though its header announces 96000 frames", std::nullopt,
                           false },
        DamagedInputCase { "FlacCutInItsHeader", cutShort (flac, "input.flac", 0.0003), 1, "cannot read", std::nullopt,
                           false },
        DamagedInputCase { "OggCutInHalf", cutShort (ogg, "input.ogg", 0.5), 0,
                           "warning: input.ogg is damaged: its end is missing", 30000, false },
        DamagedInputCase { "OggCutBeforeItsFirstAudioPageEnds", cutShort (ogg, "input.ogg", 0.14), 1,
                           "input.ogg holds no readable audio", std::nullopt, false },
        DamagedInputCase { "WavStreamCutInItsDataLength", cutTo (SF_FORMAT_WAV | SF_FORMAT_PCM_16, "input.wav", 42), 1,
                           "stdin: its header breaks off before it says how long its audio is", std::nullopt, false, true },
        DamagedInputCase { "ExtensibleWavStreamCutInItsDataLength", cutTo (SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, "input.wav", 78),
                           1, "stdin: its header breaks off before it says how long its audio is", std::nullopt, false, true },
        DamagedInputCase { "Mat4StreamCutInItsAudioMatrixHeader", cutTo (SF_FORMAT_MAT4 | SF_FORMAT_PCM_16, "input.mat", 48),
                           1, "stdin: its header breaks off before it says how long its audio is", std::nullopt, false, true },
        DamagedInputCase { "WavStreamCutShort", cutShort (SF_FORMAT_WAV | SF_FORMAT_PCM_16, "input.wav", 0.5), 0,
                           "warning: stdin is damaged: it holds", 40000, true, true },
        DamagedInputCase { "AiffPromisingFramesAndHoldingNone", cutTo (aiff, "input.aiff", 54), 1,
                           "input.aiff holds no audio, though its header announces 96000 frames", std::nullopt, false },
        DamagedInputCase { "AuOfUnknownLengthWithNoAudio", bytesOf ("input.au", auHeaderOfUnknownLength), 1,
                           "input.au holds no audio, though its header does not say that it is empty", std::nullopt, false },
        DamagedInputCase { "AmigaHeaderCutThroughAPipe", bytesOf ("input.8svx", amigaHeaderCut), 1,
                           "its first bytes are those of no format read from a pipe or a FIFO", std::nullopt, false, true },
        DamagedInputCase { "SampleDumpHeaderThroughAPipe", bytesOf ("input.sds", sampleDumpHeader), 1,
                           "its first bytes are those of no format read from a pipe or a FIFO", std::nullopt, false, true },
        DamagedInputCase { "SampleDumpHeaderAlone", bytesOf ("input.sds", sampleDumpHeader), 1,
                           "it is in the format SDS (Midi Sample Dump Standard), which is not read", std::nullopt, false },
        DamagedInputCase { "NistCutShort", cutShort (SF_FORMAT_NIST | SF_FORMAT_PCM_16, "input.nist", 0.5), 0,
                           "where its header announces 96000", 40000, true },
        DamagedInputCase { "VocCutShort", cutShort (SF_FORMAT_VOC | SF_FORMAT_PCM_16, "input.voc", 0.5), 0,
                           "where its header announces 96000", 40000, true },
        DamagedInputCase { "Mat4CutShort", cutShort (SF_FORMAT_MAT4 | SF_FORMAT_PCM_16, "input.mat", 0.5), 0,
                           "where its header announces 96000", 40000, true },
        DamagedInputCase { "Mat5CutShort", cutShort (SF_FORMAT_MAT5 | SF_FORMAT_PCM_16, "input.mat", 0.5), 0,
                           "where its header announces 96000", 40000, true },
        DamagedInputCase { "ImaAdpcmWav", cutShort (SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, "input.wav", 1.0), 1,
                           "its audio is IMA ADPCM, which is not read in WAV; PCM, float, A-law and", std::nullopt, false },
        DamagedInputCase { "ImaAdpcmAiff", cutShort (SF_FORMAT_AIFF | SF_FORMAT_IMA_ADPCM, "input.aiff", 1.0), 1,
                           "its audio is IMA ADPCM, which is not read in AIFF", std::nullopt, false },
        DamagedInputCase { "Mp3WithoutAFrameCount", withoutTheXingFrameCount, 1,
                           "it does not say how long it is", std::nullopt, false },

        DamagedInputCase { "NistWithBytesAfterItsAudio", withBytesAfterTheAudio (SF_FORMAT_NIST | SF_FORMAT_PCM_16, "input.nist"),
                           0, nullptr, framesBeforeTheCut, true },
        DamagedInputCase { "AFolder",
                           [] (const juce::File& folder) {
                               folder.getChildFile ("input").createDirectory();
                               return juce::String ("input");
                           },
                           1, "input: it is a folder", std::nullopt, false }),
    caseName<DamagedInputCase>);

namespace
{
// FNV-1a over the bits of every sample, channel by channel.
juce::uint64 checksumOf (const juce::AudioBuffer<float>& audio)
{
    juce::uint64 hash = 0xcbf29ce484222325ull;

    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
    {
        const auto* bytes = reinterpret_cast<const juce::uint8*> (audio.getReadPointer (channel));

        for (size_t i = 0; i < static_cast<size_t> (audio.getNumSamples()) * sizeof (float); ++i)
            hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    }

    return hash;
}

struct GeneratedCase
{
    const char* name;
    const char* seconds;
    const char* sampleRate;
    const char* blockSize;
    juce::uint64 checksum;
};

void PrintTo (const GeneratedCase& generated, std::ostream* stream)
{
    *stream << generated.name;
}

class GeneratedSignal : public RenderFiles, public ::testing::WithParamInterface<GeneratedCase>
{
};
} // namespace

// The test signal is made block by block, and normalised by a peak that only
// the whole of it has: bypassed, it must come out with the same bits as when
// it was made whole at once (the checksums), whatever the block size. They
// hold for this platform's maths library.
TEST_P (GeneratedSignal, KeepsItsBitsWhateverTheBlockSize)
{
    const auto& generated = GetParam();

    const auto run = render ({ "--generate", generated.seconds, "--sample-rate", generated.sampleRate, "--block",
                               generated.blockSize, "--param", "bypass=on", "--output", "output.wav" });

    ASSERT_EQ (run.exitCode, 0) << run.printed;
    const auto reader = readWav (folder.getChildFile ("output.wav"));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (checksumOf (readSamples (*reader)), generated.checksum);
}

INSTANTIATE_TEST_SUITE_P (
    Signals, GeneratedSignal,
    ::testing::Values (GeneratedCase { "ShortestAtTheLowestRateInSingleFrames", "0.001", "8000", "1", 10284611157379596045ull },
                       GeneratedCase { "BeatsInSingleFrames", "0.6", "44100", "1", 5113805784899324483ull },
                       GeneratedCase { "BeatsInDefaultBlocks", "0.6", "44100", "512", 5113805784899324483ull },
                       GeneratedCase { "HighestRateInLargestBlocks", "1.7", "384000", "8192", 337143079035944501ull },
                       GeneratedCase { "SeveralChordChangesInOddBlocks", "9", "48000", "100", 10314232943726032849ull }),
    caseName<GeneratedCase>);

// Made block by block, the test signal takes the same memory however long it
// is. Held whole, five minutes at 48 kHz would take about 110 MB more than
// five seconds.
TEST_F (RenderFiles, MemoryDoesNotGrowWithTheLengthOfTheGeneratedSignal)
{
    const auto peakFor = [this] (const char* seconds)
    {
        const auto run = render ({ "--generate", seconds, "--sample-rate", "48000", "--output", "rendered.wav" });
        EXPECT_EQ (run.exitCode, 0) << run.printed;
        return run.peakKilobytes;
    };

    const auto shortPeak = peakFor ("5");
    const auto longPeak = peakFor ("300");

    std::cout << "Peak memory: " << shortPeak << " kB for 5 s, " << longPeak << " kB for 300 s\n";
    EXPECT_LT (longPeak - shortPeak, 16 * 1024);
}
