#include "CaseNames.h"
#include "RenderProcess.h"
#include "RenderedFiles.h"

#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// tarvo-render's arguments taken as the user wrote them: names in UTF-8,
// paths resolved by the system, numbers read strictly, values never taken
// for options, and no file or folder left behind that the user did not ask for.
namespace
{
using Arguments = std::vector<std::string>;
using Names = std::vector<std::string>;

// Each test works in a new folder under /tmp, where another user can be let
// in: the build's own folder may lie where only its owner can go.
class RenderArguments : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = newFolder();
    }

    void TearDown() override
    {
        folder.deleteRecursively();
    }

    static juce::File newFolder()
    {
        char pattern[] = "/tmp/tarvo-render-arguments-XXXXXX";
        char resolved[PATH_MAX] {};

        if (mkdtemp (pattern) == nullptr || realpath (pattern, resolved) == nullptr)
            ADD_FAILURE() << "cannot make a folder under /tmp";

        return juce::File (juce::String::fromUTF8 (resolved));
    }

    juce::File file (const std::string& name) const
    {
        return folder.getChildFile (juce::String (name));
    }

    // A name under the folder in bytes, which need not be UTF-8.
    std::string pathOf (const std::string& name) const
    {
        return folder.getFullPathName().toStdString() + "/" + name;
    }

    // A mono file whose length tells it apart from the others, under a name
    // of any bytes.
    void writeWav (const std::string& name, int frames) const
    {
        juce::AudioBuffer<float> ramp (1, frames);

        for (int i = 0; i < frames; ++i)
            ramp.setSample (0, i, static_cast<float> (i % 100) / 200.0f);

        auto stream = std::make_unique<juce::MemoryOutputStream>();
        auto& bytes = *stream;
        constexpr int bitsPerSample = 16;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (stream.release(), 48000.0, 1, bitsPerSample, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (ramp, 0, frames);
        writer->flush();
        std::ofstream (pathOf (name), std::ios::binary).write (static_cast<const char*> (bytes.getData()),
                                                               static_cast<std::streamsize> (bytes.getDataSize()));
    }

    juce::int64 framesIn (const std::string& name) const
    {
        std::ifstream file (pathOf (name), std::ios::binary);
        const std::string bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
        std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (
            new juce::MemoryInputStream (bytes.data(), bytes.size(), true), true));
        return reader == nullptr ? -1 : reader->lengthInSamples;
    }

    // Every name under the folder, hidden ones included, folders marked with
    // a slash and links with an @; links are not followed.
    Names listing() const
    {
        Names names;
        const std::filesystem::path root (folder.getFullPathName().toStdString());

        for (const auto& entry : std::filesystem::recursive_directory_iterator (root))
        {
            const auto mark = entry.is_symlink() ? "@" : entry.is_directory() ? "/" : "";
            names.push_back (entry.path().lexically_relative (root).string() + mark);
        }

        std::sort (names.begin(), names.end());
        return names;
    }

    // The render starts in a folder of the test's folder, which is deleted
    // once it has been entered.
    RenderConditions inAFolderThatIsDeleted() const
    {
        EXPECT_EQ (mkdir (pathOf ("gone").c_str(), 0777), 0);
        RenderConditions conditions;
        conditions.workingDirectory = pathOf ("gone");
        conditions.workingDirectoryDeleted = true;
        return conditions;
    }

    RenderRun render (const Arguments& arguments, RenderConditions conditions = {}) const
    {
        if (conditions.workingDirectory.empty())
            conditions.workingDirectory = folder.getFullPathName().toStdString();

        return runRender (arguments, conditions);
    }

    juce::File folder;
};

// A table of cases, each named by its name field.
template <typename Case>
class CaseTable : public RenderArguments, public ::testing::WithParamInterface<Case>
{
};

// A case of a table prints as its name.
template <typename Case, typename = decltype (Case::name)>
std::ostream& operator<< (std::ostream& stream, const Case& tableCase)
{
    return stream << tableCase.name;
}

bool saysOnce (const RenderRun& run, const juce::String& message)
{
    const auto messages = messagesOf (run);
    return messages.size() == 1 && messages[0].contains (message);
}

Names with (Names names, const Names& added)
{
    names.insert (names.end(), added.begin(), added.end());
    std::sort (names.begin(), names.end());
    return names;
}

// Where an output goes, given with a name of any bytes or a path through a
// link, from the test's folder or a folder in it: to the file the system
// opens for that path, printed on one line as it was given, with what is
// not printable UTF-8 escaped.
struct PathCase
{
    const char* name;
    std::string workingFolder;
    Arguments arguments;
    std::string printedAs;
    Names added;
    std::string written;
    int frames;
};

class GivenPath : public CaseTable<PathCase>
{
protected:
    // real/sub is reached as linkdir, so that linkdir/.. is real, not this
    // folder; café is named in Latin-1, as an older system may have made it.
    void SetUp() override
    {
        RenderArguments::SetUp();
        file ("real/sub").createDirectory();
        file ("Müsik").createDirectory();
        ASSERT_EQ (mkdir (pathOf (latinCafe).c_str(), 0777), 0);
        ASSERT_EQ (symlink ("real/sub", pathOf ("linkdir").c_str()), 0);
        ASSERT_EQ (symlink ((latinCafe + "/linked.wav").c_str(), pathOf ("latin.wav").c_str()), 0);
        writeWav ("real/x.wav", 4800);
        writeWav ("x.wav", 2400);
        writeWav ("Tärvö.wav", 1200);
        writeWav ("音楽.wav", 600);
        writeWav ("\xe9t\xe9.wav", 300);
        writeWav (latinCafe + "/song.wav", 150);
        writeWav (latinCafe + "/linked.wav", 100);
        writeWav (".take", 75);
        writeWav ("a.v2.wav", 50);
    }

    static inline const std::string latinCafe = "caf\xe9";
};

const std::string longestName = std::string (251, 'n') + ".wav";
const std::string longestFolderName (NAME_MAX, 'f');
const std::string forgedLine = "x\nWritten:   /elsewhere.wav";

int linesStartingWith (const juce::String& printed, const juce::String& start)
{
    int count = 0;

    for (const auto& line : juce::StringArray::fromLines (printed))
        count += line.startsWith (start) ? 1 : 0;

    return count;
}
} // namespace

TEST_P (GivenPath, IsTheFileTheSystemOpensForIt)
{
    const auto& pathCase = GetParam();
    const auto before = listing();
    RenderConditions conditions;
    conditions.workingDirectory = pathOf (pathCase.workingFolder);

    const auto run = render (pathCase.arguments, conditions);

    ASSERT_EQ (run.exitCode, 0) << run.printed;
    EXPECT_TRUE (run.printed.contains ("Written:   " + folder.getFullPathName() + "/" + juce::String (pathCase.printedAs) + "\n"))
        << run.printed;
    EXPECT_EQ (linesStartingWith (run.printed, "Written:"), 1) << run.printed;
    EXPECT_EQ (listing(), with (before, pathCase.added));
    EXPECT_EQ (framesIn (pathCase.written), pathCase.frames);
}

INSTANTIATE_TEST_SUITE_P (
    Names, GivenPath,
    ::testing::Values (
        PathCase { "InputWithUmlauts", "", { "--input", "Tärvö.wav", "--output", "out.wav" }, "out.wav", { "out.wav" },
                   "out.wav", 1200 },
        PathCase { "InputInCjkWithTheDefaultOutput", "", { "--input", "音楽.wav" }, "音楽-tarvo.wav", { "音楽-tarvo.wav" },
                   "音楽-tarvo.wav", 600 },
        PathCase { "OutputInAFolderWithAnUmlaut", "", { "--input", "x.wav", "--output", "Müsik/out.wav" },
                   "Müsik/out.wav", { "Müsik/out.wav" }, "Müsik/out.wav", 2400 },
        PathCase { "NewOutputFolderWithAccents", "", { "--input", "x.wav", "--output", "Crème/Straße é.wav" },
                   "Crème/Straße é.wav", { "Crème/Straße é.wav", "Crème/" }, "Crème/Straße é.wav", 2400 },
        PathCase { "InputThroughALinkAndItsParent", "", { "--input", "linkdir/../x.wav", "--output", "out.wav" },
                   "out.wav", { "out.wav" }, "out.wav", 4800 },
        PathCase { "OutputThroughALinkAndItsParent", "", { "--input", "x.wav", "--output", "linkdir/../out.wav" },
                   "linkdir/../out.wav", { "real/out.wav" }, "real/out.wav", 2400 },
        PathCase { "DefaultOutputBesideTheInputTheSystemOpens", "", { "--input", "linkdir/../x.wav" },
                   "linkdir/../x-tarvo.wav", { "real/x-tarvo.wav" }, "real/x-tarvo.wav", 4800 },
        PathCase { "OutputNamedLikeAnOption", "", { "--input", "x.wav", "--output", "-h" }, "-h", { "-h" }, "-h", 2400 },
        PathCase { "OutputOfTheLongestName", "", { "--input", "x.wav", "--output", longestName }, longestName,
                   { longestName }, longestName, 2400 },
        PathCase { "NewFolderOfTheLongestName", "", { "--input", "x.wav", "--output", longestFolderName + "/out.wav" },
                   longestFolderName + "/out.wav", { longestFolderName + "/", longestFolderName + "/out.wav" },
                   longestFolderName + "/out.wav", 2400 },
        PathCase { "DefaultOutputOfAnInputNamedWithALeadingDot", "", { "--input", ".take" }, ".take-tarvo.wav",
                   { ".take-tarvo.wav" }, ".take-tarvo.wav", 75 },
        PathCase { "DefaultOutputOfAnInputWithTwoExtensions", "", { "--input", "a.v2.wav" }, "a.v2-tarvo.wav",
                   { "a.v2-tarvo.wav" }, "a.v2-tarvo.wav", 50 },
        PathCase { "OutputNotInUtf8", "", { "--input", "x.wav", "--output", "\xff\xfe.wav" }, "\\xFF\\xFE.wav",
                   { "\xff\xfe.wav" }, "\xff\xfe.wav", 2400 },
        PathCase { "InputNotInUtf8WithTheDefaultOutput", "", { "--input", "\xe9t\xe9.wav" }, "\\xE9t\\xE9-tarvo.wav",
                   { "\xe9t\xe9-tarvo.wav" }, "\xe9t\xe9-tarvo.wav", 300 },
        PathCase { "DefaultOutputInAWorkingFolderNotInUtf8", "caf\xe9", { "--input", "song.wav" },
                   "caf\\xE9/song-tarvo.wav", { "caf\xe9/song-tarvo.wav" }, "caf\xe9/song-tarvo.wav", 150 },
        PathCase { "OutputInAWorkingFolderNotInUtf8", "caf\xe9", { "--input", "song.wav", "--output", "out.wav" },
                   "caf\\xE9/out.wav", { "caf\xe9/out.wav" }, "caf\xe9/out.wav", 150 },
        PathCase { "OutputThroughALinkIntoAFolderNotInUtf8", "", { "--input", "x.wav", "--output", "latin.wav" },
                   "latin.wav", {}, "caf\xe9/linked.wav", 2400 },
        PathCase { "OutputWithANewlineAndAForgedLineInItsName", "", { "--input", "x.wav", "--output", forgedLine },
                   "x\\nWritten:   /elsewhere.wav", { "x\nWritten:   /", forgedLine }, forgedLine, 2400 }),
    caseName<PathCase>);

namespace
{
// The plug-in is found as the system finds it, in a folder of any name,
// though the framework that loads it takes names as UTF-8; it names the
// library inside the bundle after the bundle, whose own name must be UTF-8.
struct PluginNameCase
{
    const char* name;
    std::string folder;
    std::string bundle;
    int exitCode;
    const char* lineStart;
    std::string lineEnd;
    juce::int64 frames;
};

using PluginNamedInBytes = CaseTable<PluginNameCase>;
} // namespace

TEST_P (PluginNamedInBytes, LoadsOrSaysWhyNot)
{
    const auto& pluginCase = GetParam();
    ASSERT_TRUE (juce::File (TARVO_VST3_BUNDLE).copyDirectoryTo (file ("copied.vst3")));
    ASSERT_EQ (mkdir (pathOf (pluginCase.folder).c_str(), 0777), 0);
    const auto bundle = pathOf (pluginCase.folder + "/" + pluginCase.bundle);
    ASSERT_EQ (rename (pathOf ("copied.vst3").c_str(), bundle.c_str()), 0);

    const auto run = render ({ "--generate", "0.1", "--output", "out.wav", "--plugin", bundle });

    EXPECT_EQ (run.exitCode, pluginCase.exitCode) << run.printed;
    EXPECT_TRUE (run.printed.contains (pluginCase.lineStart + folder.getFullPathName() + "/" + juce::String (pluginCase.lineEnd)))
        << run.printed;
    EXPECT_EQ (framesIn ("out.wav"), pluginCase.frames);
}

INSTANTIATE_TEST_SUITE_P (
    Plugins, PluginNamedInBytes,
    ::testing::Values (PluginNameCase { "InAFolderNotInUtf8", "plug-ins \xe9", "Tarvo.vst3", 0,
                                        "Plug-in:   Tarvo (VST3) from ", "plug-ins \\xE9/Tarvo.vst3\n", 4410 },
                       PluginNameCase { "WhoseOwnNameIsNotUtf8", "plug-ins", "Tarv\xf6.vst3", 1,
                                        "tarvo-render: found no VST3 plug-in at ",
                                        "plug-ins/Tarv\\xF6.vst3: the bundle's own name is not UTF-8\n", -1 }),
    caseName<PluginNameCase>);

namespace
{
// Spellings of the plug-in's path that the system takes for the bundle, as
// a shell's completion or a link may give them.
struct PluginPathCase
{
    const char* name;
    std::string plugin;
};

using GivenPluginPath = CaseTable<PluginPathCase>;
} // namespace

TEST_P (GivenPluginPath, FindsTheBundle)
{
    ASSERT_EQ (symlink ((std::string (TARVO_VST3_BUNDLE) + "/").c_str(), pathOf ("slashed.vst3").c_str()), 0);

    const auto run = render ({ "--generate", "0.1", "--output", "out.wav", "--plugin", GetParam().plugin });

    EXPECT_EQ (run.exitCode, 0) << run.printed;
    EXPECT_TRUE (run.printed.contains ("Plug-in:   Tarvo (VST3) from ")) << run.printed;
}

INSTANTIATE_TEST_SUITE_P (
    Plugins, GivenPluginPath,
    ::testing::Values (PluginPathCase { "WithATrailingSlash", std::string (TARVO_VST3_BUNDLE) + "/" },
                       PluginPathCase { "IntoTheBundleAndBack", std::string (TARVO_VST3_BUNDLE) + "/Contents/.." },
                       PluginPathCase { "ThroughALinkEndingInASlash", "slashed.vst3" }),
    caseName<PluginPathCase>);

namespace
{
// Arguments that cannot be meant as given: one line, exit code 2, nothing
// written or created.
struct RefusedCase
{
    const char* name;
    Arguments arguments;
    std::string message;
};

using RefusedArgument = CaseTable<RefusedCase>;

Arguments generating (Arguments arguments)
{
    arguments.insert (arguments.begin(), { "--generate", "1", "--output", "out.wav" });
    return arguments;
}
} // namespace

TEST_P (RefusedArgument, StopsBeforeAnythingIsWritten)
{
    writeWav ("x.wav", 2400);
    const auto before = listing();

    const auto run = render (GetParam().arguments);

    EXPECT_EQ (run.exitCode, 2) << run.printed;
    EXPECT_TRUE (run.printed.startsWith ("tarvo-render: " + juce::String (GetParam().message)))
        << run.printed;
    EXPECT_FALSE (run.printed.trimEnd().containsChar ('\n')) << run.printed;
    EXPECT_EQ (listing(), before);
}

INSTANTIATE_TEST_SUITE_P (
    Arguments, RefusedArgument,
    ::testing::Values (
        RefusedCase { "HexadecimalMix", generating ({ "--param", "mix=0x32" }),
                      "--param mix=0x32: mix is a number from 0 to 100 (%)" },
        RefusedCase { "HexadecimalBandThreshold", generating ({ "--param", "threshA=0x1" }),
                      "--param threshA=0x1: threshA is a number from -3 to 3 (dB)" },
        RefusedCase { "NegativeHexadecimalThreshold", generating ({ "--param", "threshold=-0x1" }),
                      "--param threshold=-0x1: threshold is a number from -9 to 0 (dB)" },
        RefusedCase { "HexadecimalFloatThreshold", generating ({ "--param", "threshold=-0x1p1" }),
                      "--param threshold=-0x1p1: threshold is a number from -9 to 0 (dB)" },
        RefusedCase { "HexadecimalBlockSize", generating ({ "--block", "0x40" }),
                      "--block 0x40: the block size is a whole number of samples from 1 to 8192" },
        RefusedCase { "HexadecimalSampleRate", generating ({ "--sample-rate", "0x1F40" }),
                      "--sample-rate 0x1F40: the sample rate is a whole number of Hz from 8000 to 384000" },
        RefusedCase { "HexadecimalDuration", { "--generate", "0x1", "--output", "out.wav" },
                      "--generate 0x1: the duration is a number of seconds from 0.001 to 600" },
        RefusedCase { "SpaceBeforeAParameterValue", generating ({ "--param", "mix= 50" }),
                      "--param mix= 50: mix is a number from 0 to 100 (%)" },
        RefusedCase { "SpaceAfterAParameterValue", generating ({ "--param", "mix=50 " }),
                      "--param mix=50 : mix is a number from 0 to 100 (%)" },
        RefusedCase { "TabBeforeAParameterValue", generating ({ "--param", "mix=\t50" }),
                      "--param mix=\\t50: mix is a number from 0 to 100 (%)" },
        RefusedCase { "EscapeCodeInAParameterValue", generating ({ "--param", "mix=\x1b[2J" }),
                      "--param mix=\\x1B[2J: mix is a number from 0 to 100 (%)" },
        RefusedCase { "NewlineInAParameterName", generating ({ "--param", "x\nWritten:   y=1" }),
                      "--param x\\nWritten:   y=1: there is no parameter \"x\\nWritten:   y\"" },
        RefusedCase { "DirectionMarkInAParameterName", generating ({ "--param", "\u202emix=50" }),
                      "--param \\xE2\\x80\\xAEmix=50: there is no parameter \"\\xE2\\x80\\xAEmix\"" },
        RefusedCase { "DirectionMarksInAParameterName", generating ({ "--param", "\u200e\u200fmix=50" }),
                      "--param \\xE2\\x80\\x8E\\xE2\\x80\\x8Fmix=50: there is no parameter "
                      "\"\\xE2\\x80\\x8E\\xE2\\x80\\x8Fmix\"" },
        RefusedCase { "DirectionIsolatesInAParameterName", generating ({ "--param", "\u2066mix\u2069=50" }),
                      "--param \\xE2\\x81\\xA6mix\\xE2\\x81\\xA9=50: there is no parameter "
                      "\"\\xE2\\x81\\xA6mix\\xE2\\x81\\xA9\"" },
        RefusedCase { "DeleteInAParameterValue", generating ({ "--param", "mix=\x7f" "50" }),
                      "--param mix=\\x7F50: mix is a number from 0 to 100 (%)" },
        RefusedCase { "C1EscapeCodeInAParameterValue", generating ({ "--param", "mix=\xc2\x9b" "2J" }),
                      "--param mix=\\xC2\\x9B2J: mix is a number from 0 to 100 (%)" },
        RefusedCase { "LineSeparatorInAParameterValue", generating ({ "--param", "mix=5\u20280" }),
                      "--param mix=5\\xE2\\x80\\xA80: mix is a number from 0 to 100 (%)" },
        RefusedCase { "ParagraphSeparatorInAParameterValue", generating ({ "--param", "mix=5\u20290" }),
                      "--param mix=5\\xE2\\x80\\xA90: mix is a number from 0 to 100 (%)" },
        RefusedCase { "CarriageReturnInAParameterValue", generating ({ "--param", "mix=5\r0" }),
                      "--param mix=5\\r0: mix is a number from 0 to 100 (%)" },
        RefusedCase { "BackslashInAParameterValue", generating ({ "--param", "mix=5\\0" }),
                      "--param mix=5\\\\0: mix is a number from 0 to 100 (%)" },
        RefusedCase { "SpaceAroundTheBlockSize", generating ({ "--block", " 64 " }),
                      "--block  64 : the block size is a whole number of samples from 1 to 8192" },
        RefusedCase { "SpaceAfterTheDuration", { "--generate", "1 ", "--output", "out.wav" },
                      "--generate 1 : the duration is a number of seconds from 0.001 to 600" },
        RefusedCase { "OutputEndingInASlash", { "--generate", "1", "--output", "newdir/" },
                      "--output newdir/: names a folder; give the name of the file to write" },
        RefusedCase { "ExistingFileWithASlashAsOutput", { "--generate", "1", "--output", "x.wav/" },
                      "--output x.wav/: names a folder; give the name of the file to write" },
        RefusedCase { "OutputEndingInADot", { "--generate", "1", "--output", "new/." },
                      "--output new/.: names a folder; give the name of the file to write" },
        RefusedCase { "OutputEndingInTwoDotsUnderAMissingFolder", { "--generate", "1", "--output", "new/.." },
                      "--output new/..: names a folder; give the name of the file to write" },
        RefusedCase { "InputEndingInASlash", { "--input", "x.wav/", "--output", "out.wav" },
                      "--input x.wav/: names a folder; give the audio file" }),
    caseName<RefusedCase>);

// The plug-in gets the number the check read, not its own reading of the
// text: JUCE's lenient reader takes many leading zeros for a larger number.
TEST_F (RenderArguments, ParameterValuesReachThePluginAsTheCheckReadThem)
{
    const auto zeros = std::string (360, '0');

    const auto run = render ({ "--generate", "0.01", "--output", "out.wav", "--param", "mix=0." + zeros + "5e362",
                               "--param", "threshold=-0." + zeros + "6e361" });

    ASSERT_EQ (run.exitCode, 0) << run.printed;
    EXPECT_TRUE (run.printed.contains ("mix = 50%")) << run.printed;
    EXPECT_TRUE (run.printed.contains ("threshold = -6.0dB")) << run.printed;
}

namespace
{
struct SignalCase
{
    const char* name;
    int signal;
};

using EndingSignal = CaseTable<SignalCase>;
} // namespace

// A render ended by any signal that can be caught takes its temporary file
// and the folders it made for the output with it, and still dies of the signal.
TEST_P (EndingSignal, LeavesTheFolderAsItWas)
{
    RenderConditions conditions;
    conditions.interruptWhenHiddenFileIn = file ("new/deeper");
    conditions.interruption = GetParam().signal;

    const auto run = render ({ "--generate", "120", "--output", "new/deeper/out.wav" }, conditions);

    ASSERT_FALSE (run.timedOut) << run.printed;
    EXPECT_EQ (run.exitCode, 128 + GetParam().signal) << run.printed;
    EXPECT_EQ (listing(), Names());
}

INSTANTIATE_TEST_SUITE_P (
    Signals, EndingSignal,
    ::testing::Values (SignalCase { "Interrupt", SIGINT }, SignalCase { "Terminate", SIGTERM },
                       SignalCase { "HangUp", SIGHUP }, SignalCase { "Quit", SIGQUIT }, SignalCase { "Pipe", SIGPIPE },
                       SignalCase { "User1", SIGUSR1 }, SignalCase { "User2", SIGUSR2 },
                       SignalCase { "Alarm", SIGALRM }, SignalCase { "VirtualAlarm", SIGVTALRM },
                       SignalCase { "CpuLimit", SIGXCPU }, SignalCase { "FileSizeLimit", SIGXFSZ },
                       SignalCase { "Profiling", SIGPROF }, SignalCase { "PowerFailure", SIGPWR },
                       SignalCase { "InputOutputPossible", SIGIO }, SignalCase { "StackFault", SIGSTKFLT },
                       SignalCase { "FirstRealTime", SIGRTMIN }, SignalCase { "LastRealTime", SIGRTMAX }),
    caseName<SignalCase>);

namespace
{
// Signals that must not end a render: one ignored when tarvo-render starts,
// as nohup starts it, and any that comes once the render has replaced the
// output, however soon after.
struct OutlivedSignalCase
{
    const char* name;
    int signal;
    bool ignoredAtStart;
    bool afterTheRename;
};

using OutlivedSignal = CaseTable<OutlivedSignalCase>;
} // namespace

TEST_P (OutlivedSignal, LeavesACompleteRender)
{
    const auto& signalCase = GetParam();
    writeWav ("out.wav", 2400);
    RenderConditions conditions;
    conditions.interruption = signalCase.signal;
    conditions.hangUpIgnored = signalCase.ignoredAtStart;
    (signalCase.afterTheRename ? conditions.interruptWhenRenamedInto : conditions.interruptWhenHiddenFileIn) = folder;

    const auto run = render ({ "--generate", "2", "--output", "out.wav" }, conditions);

    ASSERT_FALSE (run.timedOut) << run.printed;
    EXPECT_EQ (run.exitCode, 0) << run.printed;
    EXPECT_TRUE (run.printed.contains ("Written:")) << run.printed;
    EXPECT_EQ (framesIn ("out.wav"), 88200);
    EXPECT_EQ (listing(), Names { "out.wav" });
}

INSTANTIATE_TEST_SUITE_P (
    Signals, OutlivedSignal,
    ::testing::Values (OutlivedSignalCase { "HangUpIgnoredAtStart", SIGHUP, true, false },
                       OutlivedSignalCase { "TerminateJustAfterTheRename", SIGTERM, false, true },
                       OutlivedSignalCase { "InterruptJustAfterTheRename", SIGINT, false, true },
                       OutlivedSignalCase { "HangUpJustAfterTheRename", SIGHUP, false, true }),
    caseName<OutlivedSignalCase>);

namespace
{
// A working folder that was deleted has no name to put before a relative
// path: the system refuses to create anything there, and so does the
// render, rather than write where the folder's name used to lead.
struct DeletedFolderCase
{
    const char* name;
    Arguments arguments;
    std::string refusedAs;
};

using DeletedWorkingFolder = CaseTable<DeletedFolderCase>;
} // namespace

TEST_P (DeletedWorkingFolder, RefusesWithTheSystemsReason)
{
    const auto& deleted = GetParam();
    const auto atTheRoot = "/" + deleted.refusedAs;
    const auto wasAtTheRoot = access (atTheRoot.c_str(), F_OK) == 0;

    const auto run = render (deleted.arguments, inAFolderThatIsDeleted());

    EXPECT_EQ (run.exitCode, 1) << run.printed;
    EXPECT_TRUE (saysOnce (run, "cannot write " + deleted.refusedAs + ": No such file or directory")) << run.printed;
    EXPECT_EQ (listing(), Names());

    if (! wasAtTheRoot)
    {
        EXPECT_NE (access (atTheRoot.c_str(), F_OK), 0) << "written at the root instead";
        unlink (atTheRoot.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P (
    Folders, DeletedWorkingFolder,
    ::testing::Values (DeletedFolderCase { "NamedOutput",
                                           { "--generate", "0.1", "--output", "tarvo-render-test-deleted-folder.wav" },
                                           "tarvo-render-test-deleted-folder.wav" },
                       DeletedFolderCase { "DefaultOutput", { "--generate", "0.1" }, "tarvo-test-signal.wav" }),
    caseName<DeletedFolderCase>);

namespace
{
// A deleted working folder still leads to its parent through "..": the
// input, output and plug-in reached that way are the files the system opens
// for them, and as the folder has no name to put before them, they are
// printed as given, never after the folder the plug-in's loading goes to
// meanwhile.
struct LeftFolderCase
{
    const char* name;
    Arguments arguments;
    std::string written;
};

using ThroughADeletedWorkingFolder = CaseTable<LeftFolderCase>;
} // namespace

TEST_P (ThroughADeletedWorkingFolder, RendersAndPrintsThePathsAsGiven)
{
    writeWav ("x.wav", 2400);
    ASSERT_EQ (symlink (TARVO_VST3_BUNDLE, pathOf ("Renamed.vst3").c_str()), 0);

    const auto run = render (GetParam().arguments, inAFolderThatIsDeleted());

    ASSERT_EQ (run.exitCode, 0) << run.printed;
    EXPECT_TRUE (run.printed.contains ("Plug-in:   Tarvo (VST3) from ../Renamed.vst3\n")) << run.printed;
    EXPECT_TRUE (run.printed.contains ("Source:    ../x.wav, ")) << run.printed;
    EXPECT_TRUE (run.printed.contains ("Written:   ../" + GetParam().written + "\n")) << run.printed;
    EXPECT_EQ (framesIn (GetParam().written), 2400);
}

INSTANTIATE_TEST_SUITE_P (
    Folders, ThroughADeletedWorkingFolder,
    ::testing::Values (LeftFolderCase { "NamedOutput",
                                        { "--input", "../x.wav", "--output", "../out.wav", "--plugin", "../Renamed.vst3" },
                                        "out.wav" },
                       LeftFolderCase { "DefaultOutput", { "--input", "../x.wav", "--plugin", "../Renamed.vst3" },
                                        "x-tarvo.wav" }),
    caseName<LeftFolderCase>);

// As the shell's > does, a render works in a working folder whose path is
// longer than the system takes in one path: the paths of the input, the
// output and the plug-in (here links under other names) go to the system
// relative to it, and are printed after its name.
TEST_F (RenderArguments, WritesInAWorkingFolderDeeperThanAPathCanName)
{
    const std::string level (200, 'd');
    std::vector<int> folders { open (folder.getFullPathName().toRawUTF8(), O_PATH | O_DIRECTORY | O_CLOEXEC) };
    std::string deep = folder.getFullPathName().toStdString();

    while (deep.size() <= PATH_MAX)
    {
        ASSERT_EQ (mkdirat (folders.back(), level.c_str(), 0777), 0);
        folders.push_back (openat (folders.back(), level.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        deep += "/" + level;
    }

    writeWav ("x.wav", 2400);
    ASSERT_EQ (symlinkat (pathOf ("x.wav").c_str(), folders.back(), "in.wav"), 0);
    ASSERT_EQ (symlinkat (TARVO_VST3_BUNDLE, folders.back(), "Renamed.vst3"), 0);
    RenderConditions conditions;
    conditions.workingDirectory = deep;
    const auto run = render ({ "--input", "in.wav", "--output", "out.wav", "--plugin", "Renamed.vst3" }, conditions);

    EXPECT_EQ (run.exitCode, 0) << run.printed.substring (0, 2000);
    EXPECT_TRUE (run.printed.contains ("Plug-in:   Tarvo (VST3) from " + deep + "/Renamed.vst3\n")) << run.printed.substring (0, 2000);
    EXPECT_TRUE (run.printed.contains ("Source:    " + deep + "/in.wav, ")) << run.printed.substring (0, 2000);
    EXPECT_TRUE (run.printed.contains ("Written:   " + deep + "/out.wav\n")) << run.printed.substring (0, 2000);
    struct stat written {};
    EXPECT_EQ (fstatat (folders.back(), "out.wav", &written, 0), 0);
    unlinkat (folders.back(), "out.wav", 0);
    unlinkat (folders.back(), "in.wav", 0);
    unlinkat (folders.back(), "Renamed.vst3", 0);

    for (auto deeper = folders.size() - 1; deeper > 0; --deeper)
    {
        close (folders[deeper]);
        unlinkat (folders[deeper - 1], level.c_str(), AT_REMOVEDIR);
    }

    close (folders.front());
}

// A file is told apart by its device and its inode together: the input and
// an output with the same inode number on two file systems are two files,
// and the output is replaced as any other.
TEST_F (RenderArguments, TheSameInodeOnAnotherFileSystemIsAnotherFile)
{
    const auto mounted = [this] (const char* name)
    {
        return mkdir (pathOf (name).c_str(), 0777) == 0 && mount ("tarvo-test", pathOf (name).c_str(), "tmpfs", 0, "size=4m") == 0;
    };

    if (! mounted ("a") || ! mounted ("b"))
    {
        umount2 (pathOf ("a").c_str(), MNT_DETACH);
        GTEST_SKIP() << "only a test run as root can mount the two small file systems it needs";
    }

    writeWav ("a/input.wav", 2400);
    writeWav ("b/out.wav", 1200);
    struct stat input {}, output {};
    stat (pathOf ("a/input.wav").c_str(), &input);
    stat (pathOf ("b/out.wav").c_str(), &output);

    const auto run = render ({ "--input", "a/input.wav", "--output", "b/out.wav" });

    EXPECT_EQ (input.st_ino, output.st_ino) << "the first file on each new file system has the same number";
    EXPECT_EQ (run.exitCode, 0) << run.printed;
    EXPECT_EQ (framesIn ("b/out.wav"), 2400);
    umount2 (pathOf ("a").c_str(), MNT_DETACH);
    umount2 (pathOf ("b").c_str(), MNT_DETACH);
}

namespace
{
struct FailedRunCase
{
    const char* name;
    Arguments arguments;
    rlim_t fileSizeLimit;
    int exitCode;
    const char* message;
    std::string output = "new/deeper/out.wav";
};

using FailedRun = CaseTable<FailedRunCase>;
} // namespace

TEST_P (FailedRun, RemovesTheFoldersItMade)
{
    RenderConditions conditions;
    conditions.fileSizeLimit = GetParam().fileSizeLimit;
    auto arguments = GetParam().arguments;
    arguments.insert (arguments.end(), { "--output", GetParam().output });

    const auto run = render (arguments, conditions);

    EXPECT_EQ (run.exitCode, GetParam().exitCode) << run.printed;
    EXPECT_TRUE (saysOnce (run, GetParam().message)) << run.printed;
    EXPECT_EQ (listing(), Names());
}

INSTANTIATE_TEST_SUITE_P (
    Runs, FailedRun,
    ::testing::Values (FailedRunCase { "PluginThatDoesNotLoad", { "--generate", "1", "--plugin", "missing.vst3" },
                                       RLIM_INFINITY, 1, "missing.vst3" },
                       FailedRunCase { "WriteBeyondTheFileSizeLimit", { "--generate", "3" }, 64 * 1024, 1, "failed" },
                       FailedRunCase { "PluginThatPrints", { "--generate", "1", "--plugin", TARVO_PRINTING_VST3_BUNDLE },
                                       RLIM_INFINITY, 1, "found no VST3 plug-in at " TARVO_PRINTING_VST3_BUNDLE },
                       FailedRunCase { "PluginThatCallsExit", { "--generate", "1", "--plugin", TARVO_EXITING_VST3_BUNDLE },
                                       RLIM_INFINITY, 3, "the plug-in or a library it loaded ended the run with exit(3) before it finished" },
                       FailedRunCase { "PluginThatCallsExitWithSuccess",
                                       { "--generate", "1", "--plugin", TARVO_EXITING_WITH_SUCCESS_VST3_BUNDLE }, RLIM_INFINITY, 1,
                                       "the plug-in or a library it loaded ended the run with exit(0) before it finished" },
                       FailedRunCase { "FolderNameLongerThanTheLongest", { "--generate", "1" }, RLIM_INFINITY, 1,
                                       ": File name too long", "new/" + longestFolderName + "g/out.wav" }),
    caseName<FailedRunCase>);

namespace
{
// Missing folders on the output's path are made, each held open until the
// render is kept, up to a fixed number: a path that needs more is refused
// before any is made, with how many it needs.
struct MissingFoldersCase
{
    const char* name;
    int missing;
    int exitCode;
    std::string reason;
    juce::int64 frames;
    std::size_t namesLeft;
};

using MissingFolders = CaseTable<MissingFoldersCase>;

std::string nestedFolders (int count)
{
    std::string path;

    for (int i = 0; i < count; ++i)
        path += "m/";

    return path;
}
} // namespace

TEST_P (MissingFolders, AreMadeUpToTheLimit)
{
    const auto& missingCase = GetParam();
    const auto output = nestedFolders (missingCase.missing) + "out.wav";

    const auto run = render ({ "--generate", "0.01", "--output", output });

    EXPECT_EQ (run.exitCode, missingCase.exitCode) << run.printed;
    EXPECT_EQ (messagesOf (run).joinIntoString ("\n"),
               missingCase.reason.empty() ? juce::String() : "tarvo-render: cannot write " + pathOf (output) + ": " + missingCase.reason);
    EXPECT_EQ (framesIn (output), missingCase.frames);
    EXPECT_EQ (listing().size(), missingCase.namesLeft);
}

INSTANTIATE_TEST_SUITE_P (
    Runs, MissingFolders,
    ::testing::Values (MissingFoldersCase { "AsManyAsAreMade", 256, 0, "", 441, 257 },
                       MissingFoldersCase { "OneMoreThanAreMade", 257, 1,
                                            "its path needs 257 missing folders made, more than the 256 tarvo-render "
                                            "makes; make them first (mkdir -p)",
                                            -1, 0 }),
    caseName<MissingFoldersCase>);

namespace
{
struct Owner
{
    uid_t user;
    gid_t group;
    mode_t mode;
};

Owner ownerOf (const juce::File& file)
{
    struct stat status {};
    ::stat (file.getFullPathName().toRawUTF8(), &status);
    return { status.st_uid, status.st_gid, status.st_mode & 07777 };
}

bool operator== (const Owner& a, const Owner& b)
{
    return a.user == b.user && a.group == b.group && a.mode == b.mode;
}

void PrintTo (const Owner& owner, std::ostream* stream)
{
    *stream << owner.user << ":" << owner.group << " " << std::oct << owner.mode << std::dec;
}

// The user a test run as root renders as, so that permissions apply to it.
std::optional<std::pair<uid_t, gid_t>> unprivilegedUser()
{
    const auto* nobody = getpwnam ("nobody");

    if (geteuid() != 0 || nobody == nullptr)
        return std::nullopt;

    return std::make_pair (nobody->pw_uid, nobody->pw_gid);
}

// Run as root, the renderer is copied where the unprivileged user can run it,
// and the folder is given to that user, or, as /tmp is, made sticky and
// open to all.
class RenderAsAnotherUser : public RenderArguments
{
protected:
    void TearDown() override
    {
        RenderArguments::TearDown();

        if (programFolder != juce::File())
            programFolder.deleteRecursively();
    }

    RenderConditions asUnprivilegedUser (bool inAStickyFolder)
    {
        RenderConditions conditions;
        conditions.runAs = unprivilegedUser();

        if (conditions.runAs)
        {
            programFolder = newFolder();
            chmod (programFolder.getFullPathName().toRawUTF8(), 0755);
            const auto program = programFolder.getChildFile ("tarvo-render");
            EXPECT_TRUE (juce::File (TARVO_RENDER_PROGRAM).copyFileTo (program));
            chmod (program.getFullPathName().toRawUTF8(), 0755);
            conditions.program = program;

            if (inAStickyFolder)
                EXPECT_EQ (chmod (folder.getFullPathName().toRawUTF8(), 01777), 0);
            else
                EXPECT_EQ (chown (folder.getFullPathName().toRawUTF8(), conditions.runAs->first, conditions.runAs->second), 0);
        }

        return conditions;
    }

    juce::File programFolder;
};

// An output the unprivileged user may not replace, named directly or through
// a folder that is missing until the render makes it.
struct ProtectedCase
{
    const char* name;
    mode_t mode;
    bool ownedByRoot;
    bool inAStickyFolder;
    std::string outputName;
    const char* reason;
};

class ProtectedOutput : public RenderAsAnotherUser, public ::testing::WithParamInterface<ProtectedCase>
{
};
} // namespace

// As the shell's > and cp refuse it: a file the user may not write, or may
// not replace in a sticky folder, is not replaced, though the folder would
// let a rename try; and it is found out before the plug-in loads.
TEST_P (ProtectedOutput, IsRefusedBeforeThePluginLoads)
{
    const auto& protectedCase = GetParam();
    const auto conditions = asUnprivilegedUser (protectedCase.inAStickyFolder);

    if (protectedCase.ownedByRoot && ! conditions.runAs)
        GTEST_SKIP() << "only a test run as root can give a file to another owner than the one rendering";

    writeWav ("out.wav", 2400);
    const auto output = file ("out.wav");

    if (conditions.runAs && ! protectedCase.ownedByRoot)
    {
        ASSERT_EQ (chown (output.getFullPathName().toRawUTF8(), conditions.runAs->first, conditions.runAs->second), 0);
    }

    chmod (output.getFullPathName().toRawUTF8(), protectedCase.mode);
    const auto before = listing();
    const auto bytes = contentOf (output);
    const auto owner = ownerOf (output);

    const auto run = render ({ "--generate", "0.5", "--output", protectedCase.outputName }, conditions);

    EXPECT_EQ (run.exitCode, 1) << run.printed;
    EXPECT_TRUE (saysOnce (run, "cannot write " + juce::String (pathOf (protectedCase.outputName)) + ": "
                                    + protectedCase.reason))
        << run.printed;
    EXPECT_FALSE (run.printed.contains ("Plug-in:")) << run.printed;
    EXPECT_TRUE (contentOf (output) == bytes) << "the output is as it was";
    EXPECT_EQ (ownerOf (output), owner);
    EXPECT_EQ (listing(), before);
}

INSTANTIATE_TEST_SUITE_P (
    Files, ProtectedOutput,
    ::testing::Values (
        ProtectedCase { "WriteProtected", 0444, false, false, "out.wav", "Permission denied" },
        ProtectedCase { "OwnedByRoot", 0644, true, false, "out.wav", "Permission denied" },
        ProtectedCase { "WriteProtectedThroughAMissingFolder", 0444, false, false, "missing/../out.wav", "Permission denied" },
        ProtectedCase { "OwnedByRootThroughAMissingFolder", 0644, true, false, "missing/../out.wav", "Permission denied" },
        ProtectedCase { "AnotherUsersInAStickyFolder", 0666, true, true, "out.wav", "Operation not permitted" }),
    caseName<ProtectedCase>);

namespace
{
// A folder made read-only during the render keeps the temporary file from
// taking the output's place, and from being removed: the line that says why
// the render failed names the file it leaves behind, in the folder the
// output's path leads to, through a link if need be.
struct LeftBehindCase
{
    const char* name;
    std::string output;
    std::string outputFolder;
};

class TemporaryLeftBehind : public RenderAsAnotherUser, public ::testing::WithParamInterface<LeftBehindCase>
{
};

std::optional<std::string> temporaryIn (const Names& names)
{
    for (const auto& name : names)
        if (name.find (".tarvo-") != std::string::npos)
            return name;

    return std::nullopt;
}
} // namespace

TEST_P (TemporaryLeftBehind, IsNamedWithTheReason)
{
    auto conditions = asUnprivilegedUser (false);

    if (! conditions.runAs)
        GTEST_SKIP() << "only a test run as root can take the right to remove files from the one rendering";

    const auto [user, group] = *conditions.runAs;
    ASSERT_EQ (mkdir (pathOf ("sub").c_str(), 0755), 0);
    writeWav ("sub/target.wav", 1200);
    ASSERT_EQ (symlink ("sub/target.wav", pathOf ("link.wav").c_str()), 0);
    ASSERT_EQ (chown (pathOf ("sub").c_str(), user, group), 0);
    ASSERT_EQ (chown (pathOf ("sub/target.wav").c_str(), user, group), 0);
    const auto outputFolder = pathOf (GetParam().outputFolder);
    conditions.interruptWhenHiddenFileIn = juce::File (outputFolder);

    // The renderer is held still while the folder is made read-only, so
    // that however fast it renders, the folder is read-only at the rename.
    conditions.atHiddenFile = [outputFolder] (pid_t renderer)
    {
        kill (renderer, SIGSTOP);
        chmod (outputFolder.c_str(), 0555);
        kill (renderer, SIGCONT);
    };

    const auto run = render ({ "--generate", "2", "--output", GetParam().output }, conditions);

    const auto left = temporaryIn (listing());
    ASSERT_TRUE (left.has_value()) << run.printed;
    EXPECT_EQ (run.exitCode, 1) << run.printed;
    EXPECT_TRUE (saysOnce (run, "cannot replace " + pathOf (GetParam().output) + ": Permission denied; the temporary file "
                                    + pathOf (*left) + " stays behind, as it cannot be removed: Permission denied"))
        << run.printed;
}

INSTANTIATE_TEST_SUITE_P (Files, TemporaryLeftBehind,
                          ::testing::Values (LeftBehindCase { "InTheOutputsFolder", "out.wav", "" },
                                             LeftBehindCase { "InTheFolderALinkLeadsTo", "link.wav", "sub" }),
                          caseName<LeftBehindCase>);

TEST_F (RenderArguments, AReplacedOutputKeepsItsOwnerAndPermissions)
{
    const auto user = unprivilegedUser();

    if (! user)
        GTEST_SKIP() << "only a test run as root can give a file to another owner than the one rendering";

    writeWav ("out.wav", 2400);
    const auto output = file ("out.wav");
    ASSERT_EQ (chown (output.getFullPathName().toRawUTF8(), user->first, user->second), 0);
    chmod (output.getFullPathName().toRawUTF8(), 0640);

    const auto run = render ({ "--generate", "0.5", "--output", "out.wav" });

    ASSERT_EQ (run.exitCode, 0) << run.printed;
    EXPECT_EQ (ownerOf (output), (Owner { user->first, user->second, 0640 }));
    EXPECT_EQ (framesIn ("out.wav"), 22050);
}

namespace
{
// The access ACL of a file, as getfacl shows it, or why it cannot be read.
std::string aclOf (const juce::File& file)
{
    const auto acl = acl_get_file (file.getFullPathName().toRawUTF8(), ACL_TYPE_ACCESS);

    if (acl == nullptr)
        return std::string ("unreadable: ") + std::strerror (errno);

    auto* text = acl_to_any_text (acl, nullptr, ',', 0);
    const std::string shown (text);
    acl_free (text);
    acl_free (acl);
    return shown;
}

// Gives 0 or the system's error.
int setAcl (const juce::File& file, acl_type_t type, const char* text)
{
    const auto acl = acl_from_text (text);

    if (acl == nullptr)
        return errno;

    const auto set = acl_set_file (file.getFullPathName().toRawUTF8(), type, acl) == 0 ? 0 : errno;
    acl_free (acl);
    return set;
}

// An output's own ACL, or its mode alone where that is null, and the
// default ACL, if any, that its folder gives a new file.
struct AclCase
{
    const char* name;
    const char* outputAcl;
    const char* folderDefaultAcl;
};

using ReplacedOutputAcl = CaseTable<AclCase>;
} // namespace

// As the shell's > keeps it: the output's ACL stays exactly as it was, and
// so does its mode, whose group bits show the ACL's mask and not what its
// owning group may do; and what the folder's default ACL gives a new file
// does not reach a replaced one.
TEST_P (ReplacedOutputAcl, IsKeptExactly)
{
    const auto& aclCase = GetParam();
    writeWav ("out.wav", 2400);
    const auto output = file ("out.wav");
    chmod (output.getFullPathName().toRawUTF8(), 0640);
    auto reason = aclCase.outputAcl == nullptr ? 0 : setAcl (output, ACL_TYPE_ACCESS, aclCase.outputAcl);

    if (reason == 0 && aclCase.folderDefaultAcl != nullptr)
        reason = setAcl (folder, ACL_TYPE_DEFAULT, aclCase.folderDefaultAcl);

    if (reason == ENOTSUP)
        GTEST_SKIP() << "the file system under /tmp does not support ACLs";

    ASSERT_EQ (reason, 0) << std::strerror (reason);
    const auto acl = aclOf (output);
    const auto owner = ownerOf (output);

    const auto run = render ({ "--generate", "0.5", "--output", "out.wav" });

    ASSERT_EQ (run.exitCode, 0) << run.printed;
    EXPECT_EQ (aclOf (output), acl);
    EXPECT_EQ (ownerOf (output), owner);
    EXPECT_EQ (framesIn ("out.wav"), 22050);
}

INSTANTIATE_TEST_SUITE_P (
    Files, ReplacedOutputAcl,
    ::testing::Values (
        AclCase { "AnotherUserMayWrite", "u::rw-,g::r--,o::---,u:nobody:rw-,m::rw-", nullptr },
        AclCase { "AnotherGroupLimitedByTheMask", "u::rw-,g::r--,o::---,g:nogroup:rwx,m::r--", nullptr },
        AclCase { "NoExtendedEntriesInAFolderWhoseDefaultLetsAnotherUserWrite", nullptr,
                  "u::rwx,g::r-x,o::r-x,u:nobody:rw-,m::rwx" }),
    caseName<AclCase>);

// A file system that keeps no ACLs (ramfs) has the mode alone, whose group
// bits are what the owning group may do, and the mode is kept.
TEST_F (RenderArguments, AReplacedOutputOnAFileSystemWithoutAclsKeepsItsMode)
{
    const auto mounted = file ("ramfs");

    if (mkdir (mounted.getFullPathName().toRawUTF8(), 0777) != 0
        || mount ("tarvo-test", mounted.getFullPathName().toRawUTF8(), "ramfs", 0, nullptr) != 0)
        GTEST_SKIP() << "only a test run as root can mount the file system without ACLs it needs";

    writeWav ("ramfs/out.wav", 2400);
    const auto output = file ("ramfs/out.wav");
    chmod (output.getFullPathName().toRawUTF8(), 0664);
    const auto owner = ownerOf (output);

    const auto run = render ({ "--generate", "0.5", "--output", "ramfs/out.wav" });

    EXPECT_EQ (run.exitCode, 0) << run.printed;
    EXPECT_EQ (ownerOf (output), owner);
    EXPECT_EQ (framesIn ("ramfs/out.wav"), 22050);
    umount2 (mounted.getFullPathName().toRawUTF8(), MNT_DETACH);
}

namespace
{
// A new output and the folders made for it get what the user's file-creation
// mask leaves of the permissions, as the shell's > and mkdir -p give them.
struct CreationMaskCase
{
    const char* name;
    mode_t mask;
    mode_t fileMode;
    mode_t folderMode;
};

using FileCreationMask = CaseTable<CreationMaskCase>;

Owner theRenderingUserWith (mode_t mode)
{
    return { geteuid(), getegid(), mode };
}
} // namespace

TEST_P (FileCreationMask, GivesTheNewOutputAndItsFoldersTheirPermissions)
{
    const auto& maskCase = GetParam();
    RenderConditions conditions;
    conditions.fileCreationMask = maskCase.mask;

    const auto run = render ({ "--generate", "0.1", "--output", "new/deeper/out.wav" }, conditions);

    ASSERT_EQ (run.exitCode, 0) << run.printed;
    EXPECT_EQ (ownerOf (file ("new")), theRenderingUserWith (maskCase.folderMode));
    EXPECT_EQ (ownerOf (file ("new/deeper")), theRenderingUserWith (maskCase.folderMode));
    EXPECT_EQ (ownerOf (file ("new/deeper/out.wav")), theRenderingUserWith (maskCase.fileMode));
}

INSTANTIATE_TEST_SUITE_P (
    Masks, FileCreationMask,
    ::testing::Values (CreationMaskCase { "GroupReadsOthersNothing", 027, 0640, 0750 },
                       CreationMaskCase { "OwnerOnly", 077, 0600, 0700 },
                       CreationMaskCase { "GroupWrites", 002, 0664, 0775 }),
    caseName<CreationMaskCase>);
