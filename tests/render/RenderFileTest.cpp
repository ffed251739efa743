/*
 * Builds WAV and RF64 files byte by byte from a WavBytes description whose optional fields
 * overwrite the true header values. It renders each of them with the plug-in bypassed and requires
 * a given exit code and at most one message. The output must hold exactly the frames the file
 * holds, or nothing may be written. A second group gives output paths that reach the input or
 * something that is not a regular file; these must exit with 2 before the plug-in loads, with
 * nothing changed. The last tests swap the output for the input during a render, make the write
 * fail or interrupt it, replace the output through a link, and compare peak memory for a short and
 * a long file.
 */
#include "AudioChecks.h"
#include "CaseNames.h"
#include "RenderFiles.h"
#include "RenderProcess.h"
#include "RenderedFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <optional>

// Damaged, odd and misused files and paths given to tarvo-render. Every file
// is built here byte by byte, so that any field of its header can lie.
namespace
{
// A WAV (or RF64) file of 16-bit samples. The fields left empty hold the
// truth about the audio that follows; the others say what they are set to.
struct WavBytes
{
    int channels = 1;
    juce::uint32 sampleRate = 48000;
    int frames = 4800;
    // When set, written as the data chunk's length instead of the audio's true byte count.
    std::optional<juce::uint32> dataLength;
    // When set, written as the RIFF length instead of the true size of what follows it.
    std::optional<juce::uint32> riffLength;
    bool formatAfterData = false;
    // When set, adds a bext chunk of 602 zero bytes whose header claims this length.
    std::optional<juce::uint32> bextLength;
    // Bytes dropped from the end of the finished file, which shortens the audio.
    int bytesCutFromTheEnd = 0;
    // When set, the file is RF64 and this is the data length its ds64 chunk gives.
    std::optional<juce::uint64> rf64DataLength;
};

// Values run from −20000 to 19980, so every one fits in 16 bits.
juce::int16 sampleAt (int frame, int channel)
{
    return static_cast<juce::int16> (((frame * 37 + channel * 11) % 2000 - 1000) * 20);
}

// The length is written as given and never checked against the body, which is how a header here
// can lie. JUCE writes the integer little-endian, as WAV needs.
void appendChunk (juce::MemoryOutputStream& out, const char* id, juce::uint32 length, const juce::MemoryBlock& body)
{
    out.write (id, 4);
    out.writeInt (static_cast<int> (length));
    out << body;
}

// PCM (tag 1) at 16 bits per sample. Block align is channels × 2, and the byte rate is the rate
// times that: stereo at 48000 gives 4 and 192000.
juce::MemoryBlock formatChunkBody (const WavBytes& wav)
{
    const auto blockAlign = static_cast<short> (wav.channels * 2);
    juce::MemoryOutputStream out;
    out.writeShort (1);
    out.writeShort (static_cast<short> (wav.channels));
    out.writeInt (static_cast<int> (wav.sampleRate));
    out.writeInt (static_cast<int> (wav.sampleRate * static_cast<juce::uint32> (blockAlign)));
    out.writeShort (blockAlign);
    out.writeShort (16);
    return out.getMemoryBlock();
}

juce::MemoryBlock audioBytes (const WavBytes& wav)
{
    juce::MemoryOutputStream out;

    for (int frame = 0; frame < wav.frames; ++frame)
        for (int channel = 0; channel < wav.channels; ++channel)
            out.writeShort (sampleAt (frame, channel));

    return out.getMemoryBlock();
}

// Chunks come in the order ds64, fmt, bext, data. With formatAfterData set, fmt comes after data
// instead.
juce::MemoryBlock build (const WavBytes& wav)
{
    const auto audio = audioBytes (wav);
    const auto trueDataLength = static_cast<juce::uint32> (audio.getSize());
    const auto isRf64 = wav.rf64DataLength.has_value();

    juce::MemoryOutputStream chunks;
    chunks.write ("WAVE", 4);

    if (isRf64)
    {
        juce::MemoryOutputStream sizes;
        sizes.writeInt64 (0); // the RIFF length, set once the whole is known
        sizes.writeInt64 (static_cast<juce::int64> (*wav.rf64DataLength));
        // The frame count in ds64 is always the true one; only the data length in it can lie.
        sizes.writeInt64 (wav.frames);
        sizes.writeInt (0);
        // 28 bytes: three 8-byte fields and a 4-byte table count of 0.
        appendChunk (chunks, "ds64", 28, sizes.getMemoryBlock());
    }

    const auto format = formatChunkBody (wav);
    // RF64 puts 0xffffffff in the data chunk and the real length in ds64. Otherwise, the default
    // mono 4800 frames give 9600.
    const auto dataLength = isRf64 ? 0xffffffffu : wav.dataLength.value_or (trueDataLength);

    if (! wav.formatAfterData)
        appendChunk (chunks, "fmt ", static_cast<juce::uint32> (format.getSize()), format);

    if (wav.bextLength)
        appendChunk (chunks, "bext", *wav.bextLength, juce::MemoryBlock (602, true));

    appendChunk (chunks, "data", dataLength, audio);

    if (wav.formatAfterData)
        appendChunk (chunks, "fmt ", static_cast<juce::uint32> (format.getSize()), format);

    auto body = chunks.getMemoryBlock();

    if (isRf64)
    {
        // The body starts with "WAVE", "ds64" and its 4-byte length, so the first ds64 field is at
        // offset 12. It gets the body's size, which leaves out "RF64" and its own length field.
        const auto riffLength = static_cast<juce::uint64> (body.getSize());
        constexpr size_t riffLengthInDs64 = 12;
        body.copyFrom (&riffLength, riffLengthInDs64, sizeof (riffLength));
    }

    juce::MemoryOutputStream file;
    file.write (isRf64 ? "RF64" : "RIFF", 4);
    // For the default file the body is 4 + (8 + 16) + (8 + 9600) = 9636 bytes, and that is written
    // unless riffLength is set.
    file.writeInt (static_cast<int> (isRf64 ? 0xffffffffu : wav.riffLength.value_or (static_cast<juce::uint32> (body.getSize()))));
    file << body;

    auto bytes = file.getMemoryBlock();
    // Cutting 4000 bytes from the default file leaves 9600 − 4000 = 5600 bytes of audio, or 2800
    // frames, which is what CutShort expects.
    bytes.setSize (bytes.getSize() - static_cast<size_t> (wav.bytesCutFromTheEnd));
    return bytes;
}

// The audio of the first frames, as tarvo-render reads it.
juce::AudioBuffer<float> audioOf (const WavBytes& wav, int frames)
{
    juce::AudioBuffer<float> audio (wav.channels, frames);

    for (int channel = 0; channel < wav.channels; ++channel)
        for (int frame = 0; frame < frames; ++frame)
            audio.setSample (channel, frame, sampleAt (frame, channel) / 32768.0f);

    return audio;
}

struct DamagedFileCase
{
    const char* name;
    WavBytes wav;
    // The exit code the render must give. A null message means nothing may be printed; otherwise
    // exactly one message must contain it.
    int exitCode;
    const char* message;
    // The frames written: those the file really holds; none when refused.
    std::optional<int> framesWritten;
};

void PrintTo (const DamagedFileCase& damaged, std::ostream* stream)
{
    *stream << damaged.name;
}

class DamagedFile : public RenderFiles, public ::testing::WithParamInterface<DamagedFileCase>
{
};

// Starts from the default valid file and applies one change, so each case shows only the fields it
// damages.
WavBytes with (std::function<void (WavBytes&)> change)
{
    WavBytes wav;
    change (wav);
    return wav;
}
} // namespace

// Bypassed, the plug-in passes its input through, so the output must be
// exactly the audio the file holds: not a frame more of silence, not less.
TEST_P (DamagedFile, RendersExactlyWhatTheFileHoldsOrRefusesIt)
{
    const auto& damaged = GetParam();
    const auto input = write ("input.wav", build (damaged.wav));
    const auto output = folder.getChildFile ("output.wav");

    const auto run = render ({ "--input", input.getFileName(), "--output", output.getFileName(), "--param", "bypass=on" });

    ASSERT_FALSE (run.timedOut) << run.printed;
    EXPECT_EQ (run.exitCode, damaged.exitCode) << run.printed;
    const auto messages = messagesOf (run);

    if (damaged.message == nullptr)
        EXPECT_TRUE (messages.isEmpty()) << run.printed;
    else
        EXPECT_TRUE (messages.size() == 1 && messages[0].contains (damaged.message)) << run.printed;

    // 4294967295 is 0xffffffff in decimal, the length build writes for RF64, so that placeholder
    // must not show in any printed line.
    EXPECT_FALSE (run.printed.contains ("4294967295")) << run.printed;

    // A refused file must leave the folder holding the input alone.
    if (! damaged.framesWritten)
    {
        EXPECT_EQ (namesInFolder(), juce::StringArray { "input.wav" }) << "nothing written, nothing left behind";
        return;
    }

    EXPECT_EQ (namesInFolder(), (juce::StringArray { "input.wav", "output.wav" }));
    const auto reader = readWav (output);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, damaged.wav.sampleRate);
    ASSERT_EQ (reader->lengthInSamples, *damaged.framesWritten);
    const auto rendered = readSamples (*reader);
    ASSERT_EQ (rendered.getNumChannels(), damaged.wav.channels);
    // The tolerance allows only float rounding, so a single frame shifted, added or lost fails.
    EXPECT_LT (largestDifference (rendered, audioOf (damaged.wav, *damaged.framesWritten)), 1.0e-6f);
}

// In HeaderWithoutItsAudio, 9600 bytes of mono 16-bit make the 4800 frames announced. In
// Rf64LengthOfFourGigabytes, 4000000000 bytes at 4 bytes a stereo frame make 1000000000 frames.
INSTANTIATE_TEST_SUITE_P (
    Files, DamagedFile,
    ::testing::Values (
        DamagedFileCase { "ValidFile", {}, 0, nullptr, 4800 },
        DamagedFileCase { "ValidFileOfNoSamples", with ([] (WavBytes& w) { w.frames = 0; }), 0, nullptr, 0 },
        DamagedFileCase { "ValidFileOfOneSample", with ([] (WavBytes& w) { w.frames = 1; }), 0, nullptr, 1 },
        DamagedFileCase { "HeaderWithoutItsAudio",
                          with ([] (WavBytes& w) { w.frames = 0; w.dataLength = 9600; }),
                          1, "input.wav holds no audio, though its header announces 4800 frames", std::nullopt },
        DamagedFileCase { "HeaderClaimingTwiceTheLength", with ([] (WavBytes& w) { w.dataLength = 19200; }),
                          0, "warning: input.wav is damaged: its header does not match the file", 4800 },
        DamagedFileCase { "CutShort", with ([] (WavBytes& w) { w.bytesCutFromTheEnd = 4000; }),
                          0, "warning: input.wav is damaged", 2800 },
        DamagedFileCase { "DataLengthFarBeyondTheFile",
                          with ([] (WavBytes& w) { w.frames = 9500; w.dataLength = 0x7ffffff0; }),
                          0, "warning: input.wav is damaged", 9500 },
        DamagedFileCase { "Rf64LengthOfFourGigabytes",
                          with ([] (WavBytes& w) { w.channels = 2; w.rf64DataLength = 4000000000; }), 0,
                          "warning: input.wav is damaged: it holds 4800 frames where its header announces 1000000000", 4800 },
        DamagedFileCase { "Rf64LengthBeyondAnyFile",
                          with ([] (WavBytes& w) { w.channels = 2; w.rf64DataLength = 0xfffffffffffffff0; }),
                          1, "cannot read", std::nullopt },
        DamagedFileCase { "FormatAfterTheData", with ([] (WavBytes& w) { w.formatAfterData = true; }),
                          1, "cannot read", std::nullopt },
        DamagedFileCase { "RiffLengthOfTen", with ([] (WavBytes& w) { w.riffLength = 10; }), 0, nullptr, 4800 },
        DamagedFileCase { "OversizedBroadcastChunk", with ([] (WavBytes& w) { w.bextLength = 0x7ffffff0; }),
                          1, "cannot read", std::nullopt },
        DamagedFileCase { "SampleRateOfOneHertz", with ([] (WavBytes& w) { w.sampleRate = 1; }),
                          1, "input.wav has a sample rate of 1 Hz; files from 8000 to 384000 Hz are rendered", std::nullopt },
        DamagedFileCase { "SampleRateJustBelowTheRange", with ([] (WavBytes& w) { w.sampleRate = 7999; }),
                          1, "has a sample rate of 7999 Hz", std::nullopt },
        DamagedFileCase { "SampleRateJustAboveTheRange", with ([] (WavBytes& w) { w.sampleRate = 384001; }),
                          1, "has a sample rate of 384001 Hz", std::nullopt },
        DamagedFileCase { "LargestSampleRate", with ([] (WavBytes& w) { w.sampleRate = 2147483647; }),
                          1, "has a sample rate of 2147483647 Hz", std::nullopt },
        DamagedFileCase { "LowestSampleRateRendered", with ([] (WavBytes& w) { w.sampleRate = 8000; }), 0, nullptr, 4800 },
        DamagedFileCase { "HighestSampleRateRendered", with ([] (WavBytes& w) { w.sampleRate = 384000; }), 0, nullptr, 4800 },
        DamagedFileCase { "ThreeChannels", with ([] (WavBytes& w) { w.channels = 3; }),
                          1, "the plug-in takes mono or stereo, input.wav has 3 channels", std::nullopt },
        DamagedFileCase { "ChannelsOfTheLargestCount", with ([] (WavBytes& w) { w.channels = 65535; w.frames = 1; }),
                          1, "cannot read", std::nullopt }),
    caseName<DamagedFileCase>);

namespace
{
// Output paths that name the input, or something that is no file to replace.
struct MisusedPathCase
{
    const char* name;
    // Prepares whatever the case needs in the folder and returns the output path exactly as it is
    // passed to the render.
    std::function<juce::String (const juce::File& folder)> prepareOutput;
    const char* message;
};

void PrintTo (const MisusedPathCase& misused, std::ostream* stream)
{
    *stream << misused.name;
}

class MisusedOutputPath : public RenderFiles, public ::testing::WithParamInterface<MisusedPathCase>
{
};

// The target is stored as given, so a relative one is resolved from the link's folder. The EXPECT
// records a failure but lets the case carry on.
juce::String linkTo (const juce::File& folder, const char* target, const char* name)
{
    EXPECT_EQ (symlink (target, folder.getChildFile (name).getFullPathName().toRawUTF8()), 0);
    return name;
}
} // namespace

TEST_P (MisusedOutputPath, IsRefusedAndTouchesNothing)
{
    const auto bytes = build ({});
    write ("input.wav", bytes);
    const auto output = GetParam().prepareOutput (folder);
    const auto namesBefore = namesInFolder();

    const auto run = render ({ "--input", "input.wav", "--output", output });

    // Exit code 2 is expected for each misused path, unlike the exit code 1 of a file that cannot
    // be read.
    EXPECT_EQ (run.exitCode, 2) << run.printed;
    const auto messages = messagesOf (run);
    EXPECT_TRUE (messages.size() == 1 && messages[0].contains (GetParam().message)) << run.printed;
    // The plug-in's line is the sign that loading began, so the refusal must come before it.
    EXPECT_FALSE (run.printed.contains ("Plug-in:")) << "refused only after the plug-in loaded: " << run.printed;
    juce::MemoryBlock after;
    folder.getChildFile ("input.wav").loadFileAsData (after);
    EXPECT_EQ (after, bytes) << "the input is as it was";
    // namesBefore was taken after prepareOutput ran, so links, folders and pipes it made count as
    // already there.
    EXPECT_EQ (namesInFolder(), namesBefore);
}

// The "missing/../" paths name a folder that does not exist, so the kernel will not resolve them.
// They must still be recognised as the input or a non-regular file.
INSTANTIATE_TEST_SUITE_P (
    Paths, MisusedOutputPath,
    ::testing::Values (
        MisusedPathCase { "TheInputItself", [] (const juce::File&) { return juce::String ("input.wav"); },
                          "is the input file; tarvo-render never writes over its input" },
        MisusedPathCase { "TheInputThroughDotSlash", [] (const juce::File&) { return juce::String ("./input.wav"); },
                          "is the input file" },
        MisusedPathCase { "TheInputThroughItsParentFolder",
                          [] (const juce::File& folder) { return "../" + folder.getFileName() + "/input.wav"; },
                          "is the input file" },
        MisusedPathCase { "TheInputByItsFullPath",
                          [] (const juce::File& folder) { return folder.getChildFile ("input.wav").getFullPathName(); },
                          "is the input file" },
        MisusedPathCase { "ALinkToTheInput", [] (const juce::File& folder) { return linkTo (folder, "input.wav", "link.wav"); },
                          "is the input file" },
        MisusedPathCase { "AHardLinkToTheInput",
                          [] (const juce::File& folder) {
                              EXPECT_EQ (link (folder.getChildFile ("input.wav").getFullPathName().toRawUTF8(),
                                               folder.getChildFile ("same.wav").getFullPathName().toRawUTF8()),
                                         0);
                              return juce::String ("same.wav");
                          },
                          "is the input file" },
        MisusedPathCase { "AnEmptyFolder",
                          [] (const juce::File& folder) {
                              folder.getChildFile ("empty").createDirectory();
                              return juce::String ("empty");
                          },
                          "is a folder" },
        MisusedPathCase { "APipe",
                          [] (const juce::File& folder) {
                              EXPECT_EQ (mkfifo (folder.getChildFile ("pipe").getFullPathName().toRawUTF8(), 0600), 0);
                              return juce::String ("pipe");
                          },
                          "is not a regular file" },
        MisusedPathCase { "TheInputThroughAFolderThatIsMissing",
                          [] (const juce::File&) { return juce::String ("missing/../input.wav"); }, "is the input file" },
        MisusedPathCase { "APipeThroughAFolderThatIsMissing",
                          [] (const juce::File& folder) {
                              EXPECT_EQ (mkfifo (folder.getChildFile ("pipe").getFullPathName().toRawUTF8(), 0600), 0);
                              return juce::String ("missing/../pipe");
                          },
                          "is not a regular file" },
        MisusedPathCase { "ADeviceThroughAFolderThatIsMissing",
                          [] (const juce::File& folder) {
                              linkTo (folder, "/dev/null", "device");
                              return juce::String ("missing/../device");
                          },
                          "is not a regular file" },
        MisusedPathCase { "StandardOutputThatIsAPipe", [] (const juce::File&) { return juce::String ("/dev/stdout"); },
                          "is not a regular file" },
        MisusedPathCase { "ALinkToNothing", [] (const juce::File& folder) { return linkTo (folder, "gone.wav", "dangling.wav"); },
                          "is a link to a file that does not exist" }),
    caseName<MisusedPathCase>);

// The output becomes the input while the render is under way: the last
// look before the rename still refuses it. The input is long enough that
// the render is far from done when its temporary file appears.
TEST_F (RenderFiles, AnOutputThatBecomesTheInputDuringTheRenderIsRefused)
{
    const auto input = write ("input.wav", build ({}));
    const auto bytes = contentOf (input);
    write ("out.wav", build ({}));
    RenderConditions conditions;
    conditions.interruptWhenHiddenFileIn = folder;

    // The renderer is held still while the output's name is swapped, so that
    // however fast it renders, the swap comes before the rename.
    conditions.atHiddenFile = [this, &input] (pid_t renderer)
    {
        // Stopped first so that however fast it renders, the swap finishes before its rename.
        kill (renderer, SIGSTOP);
        const auto swapped = folder.getChildFile ("swapped.wav");
        EXPECT_EQ (link (input.getFullPathName().toRawUTF8(), swapped.getFullPathName().toRawUTF8()), 0);
        // A hard link renamed over out.wav replaces it in one step, so out.wav becomes the input's
        // own file.
        EXPECT_EQ (rename (swapped.getFullPathName().toRawUTF8(), folder.getChildFile ("out.wav").getFullPathName().toRawUTF8()), 0);
        kill (renderer, SIGCONT);
    };

    const auto run = render ({ "--input", "input.wav", "--output", "out.wav" }, conditions);

    ASSERT_FALSE (run.timedOut) << run.printed;
    EXPECT_EQ (run.exitCode, 2) << run.printed;
    const auto messages = messagesOf (run);
    EXPECT_TRUE (messages.size() == 1 && messages[0].contains ("is the input file; tarvo-render never writes over its input"))
        << run.printed;
    EXPECT_TRUE (contentOf (input) == bytes) << "the input is as it was";
    // Only the two names are left: swapped.wav was renamed away, and the render must remove its
    // own file when it refuses.
    EXPECT_EQ (namesInFolder(), (juce::StringArray { "input.wav", "out.wav" }));
}

namespace
{
int permissionsOf (const juce::File& file)
{
    struct stat status {};
    ::stat (file.getFullPathName().toRawUTF8(), &status);
    // Keeps the permission bits plus setuid, setgid and sticky. The stat result is unchecked, so a
    // failed call gives 0.
    return static_cast<int> (status.st_mode & 07777);
}
} // namespace

// A write that fails (here at a file-size limit, as on a full disk) or an
// interrupted render leaves the existing output exactly as it was and no
// partial file anywhere.
TEST_F (RenderFiles, AFailedOrInterruptedWriteLeavesTheExistingOutputAsItWas)
{
    const auto existing = write ("output.wav", build ({}));
    const auto before = contentOf (existing);

    RenderConditions smallFileLimit;
    // Three seconds of generated audio at 22050 frames per half second is 132300 frames, more than
    // 64 KiB even at one byte a frame.
    smallFileLimit.fileSizeLimit = 64 * 1024;
    const auto failed = render ({ "--generate", "3", "--output", "output.wav" }, smallFileLimit);

    EXPECT_EQ (failed.exitCode, 1) << failed.printed;
    const auto messages = messagesOf (failed);
    EXPECT_TRUE (messages.size() == 1 && messages[0].contains ("writing " + existing.getFullPathName() + " failed"))
        << failed.printed;
    EXPECT_EQ (contentOf (existing), before);
    EXPECT_EQ (namesInFolder(), juce::StringArray { "output.wav" });

    RenderConditions interruptWhenWriting;
    interruptWhenWriting.interruptWhenHiddenFileIn = folder;
    // 120 seconds is long enough that the render is still writing when its hidden file appears and
    // the run is interrupted.
    const auto interrupted = render ({ "--generate", "120", "--output", "output.wav" }, interruptWhenWriting);

    // The status a shell reports for a process ended by SIGINT.
    EXPECT_EQ (interrupted.exitCode, 128 + SIGINT) << interrupted.printed;
    EXPECT_EQ (contentOf (existing), before);
    EXPECT_EQ (namesInFolder(), juce::StringArray { "output.wav" });
}

// A complete render takes the existing output's place with its permissions,
// and a link given as the output keeps pointing at the file it names.
TEST_F (RenderFiles, ACompleteRenderReplacesTheOutputThroughALink)
{
    const auto target = write ("target.wav", build ({}));
    chmod (target.getFullPathName().toRawUTF8(), 0640);
    linkTo (folder, "target.wav", "link.wav");

    const auto run = render ({ "--generate", "0.5", "--output", "link.wav" });

    ASSERT_EQ (run.exitCode, 0) << run.printed;
    EXPECT_TRUE (folder.getChildFile ("link.wav").isSymbolicLink());
    // The listing marks the symbolic link with a trailing @, so the link itself was not replaced
    // by a plain file.
    EXPECT_EQ (namesInFolder(), (juce::StringArray { "link.wav@", "target.wav" }));
    EXPECT_EQ (permissionsOf (target), 0640);
    const auto reader = readWav (target);
    ASSERT_NE (reader, nullptr);
    // Half a second gives 22050 frames, so the generated audio is at 44100 Hz.
    EXPECT_EQ (reader->lengthInSamples, 22050);
}

// Streaming keeps memory the same whatever the file's length. Held whole, a
// three-minute stereo file and its render would take about 140 MB more than a
// five-second one.
TEST_F (RenderFiles, MemoryDoesNotGrowWithTheLengthOfTheFile)
{
    const auto peakFor = [this] (int seconds)
    {
        WavBytes wav;
        wav.channels = 2;
        // 5 s gives 240000 frames and 180 s gives 8640000 stereo frames, 34560000 bytes of 16-bit
        // audio in the long file alone.
        wav.frames = seconds * 48000;
        const auto name = juce::String (seconds) + "s.wav";
        write (name, build (wav));
        const auto run = render ({ "--input", name, "--output", "rendered.wav" });
        EXPECT_EQ (run.exitCode, 0) << run.printed;
        return run.peakKilobytes;
    };

    const auto shortPeak = peakFor (5);
    const auto longPeak = peakFor (180);

    std::cout << "Peak memory: " << shortPeak << " kB for 5 s, " << longPeak << " kB for 180 s\n";
    // peakKilobytes is in kB, so the long render may use under 16 MiB more than the short one.
    EXPECT_LT (longPeak - shortPeak, 16 * 1024);
}
