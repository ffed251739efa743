#include "CaseNames.h"
#include "RenderProcess.h"
#include "RenderedFiles.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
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

    // A mono file whose length tells it apart from the others.
    void writeWav (const std::string& name, int frames) const
    {
        juce::AudioBuffer<float> ramp (1, frames);

        for (int i = 0; i < frames; ++i)
            ramp.setSample (0, i, static_cast<float> (i % 100) / 200.0f);

        auto stream = file (name).createOutputStream();
        constexpr int bitsPerSample = 16;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (stream.get(), 48000.0, 1, bitsPerSample, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        writer->writeFromAudioSampleBuffer (ramp, 0, frames);
    }

    juce::int64 framesIn (const std::string& name) const
    {
        const auto reader = readWav (file (name));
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

    RenderRun render (const Arguments& arguments, RenderConditions conditions = {}) const
    {
        conditions.workingDirectory = folder;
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

// Where an output goes, given with a name in UTF-8 or a path through a link:
// to the file the system opens for that path, printed as it was given.
struct PathCase
{
    const char* name;
    Arguments arguments;
    std::string printedAs;
    Names added;
    int frames;
};

class GivenPath : public CaseTable<PathCase>
{
protected:
    // real/sub is reached as linkdir, so that linkdir/.. is real, not this folder.
    void SetUp() override
    {
        RenderArguments::SetUp();
        file ("real/sub").createDirectory();
        file ("Müsik").createDirectory();
        ASSERT_EQ (symlink ("real/sub", file ("linkdir").getFullPathName().toRawUTF8()), 0);
        writeWav ("real/x.wav", 4800);
        writeWav ("x.wav", 2400);
        writeWav ("Tärvö.wav", 1200);
        writeWav ("音楽.wav", 600);
    }
};

const std::string longestName = std::string (251, 'n') + ".wav";
} // namespace

TEST_P (GivenPath, IsTheFileTheSystemOpensForIt)
{
    const auto& pathCase = GetParam();
    const auto before = listing();

    const auto run = render (pathCase.arguments);

    ASSERT_EQ (run.exitCode, 0) << run.printed;
    EXPECT_TRUE (run.printed.contains ("Written:   " + folder.getFullPathName() + "/" + juce::String (pathCase.printedAs) + "\n"))
        << run.printed;
    EXPECT_EQ (listing(), with (before, pathCase.added));
    EXPECT_EQ (framesIn (pathCase.added[0]), pathCase.frames);
}

INSTANTIATE_TEST_SUITE_P (
    Names, GivenPath,
    ::testing::Values (
        PathCase { "InputWithUmlauts", { "--input", "Tärvö.wav", "--output", "out.wav" }, "out.wav", { "out.wav" }, 1200 },
        PathCase { "InputInCjkWithTheDefaultOutput", { "--input", "音楽.wav" }, "音楽-tarvo.wav", { "音楽-tarvo.wav" }, 600 },
        PathCase { "OutputInAFolderWithAnUmlaut", { "--input", "x.wav", "--output", "Müsik/out.wav" },
                   "Müsik/out.wav", { "Müsik/out.wav" }, 2400 },
        PathCase { "NewOutputFolderWithAccents", { "--input", "x.wav", "--output", "Crème/Straße é.wav" },
                   "Crème/Straße é.wav", { "Crème/Straße é.wav", "Crème/" }, 2400 },
        PathCase { "InputThroughALinkAndItsParent", { "--input", "linkdir/../x.wav", "--output", "out.wav" },
                   "out.wav", { "out.wav" }, 4800 },
        PathCase { "OutputThroughALinkAndItsParent", { "--input", "x.wav", "--output", "linkdir/../out.wav" },
                   "linkdir/../out.wav", { "real/out.wav" }, 2400 },
        PathCase { "DefaultOutputBesideTheInputTheSystemOpens", { "--input", "linkdir/../x.wav" },
                   "linkdir/../x-tarvo.wav", { "real/x-tarvo.wav" }, 4800 },
        PathCase { "OutputNamedLikeAnOption", { "--input", "x.wav", "--output", "-h" }, "-h", { "-h" }, 2400 },
        PathCase { "OutputOfTheLongestName", { "--input", "x.wav", "--output", longestName },
                   longestName, { longestName }, 2400 }),
    caseName<PathCase>);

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
                      "--param mix=\t50: mix is a number from 0 to 100 (%)" },
        RefusedCase { "SpaceAroundTheBlockSize", generating ({ "--block", " 64 " }),
                      "--block  64 : the block size is a whole number of samples from 1 to 8192" },
        RefusedCase { "SpaceAfterTheDuration", { "--generate", "1 ", "--output", "out.wav" },
                      "--generate 1 : the duration is a number of seconds from 0.001 to 600" },
        RefusedCase { "OutputNameNotInUtf8", { "--generate", "1", "--output", "\xff\xfe.wav" },
                      "an argument is not valid UTF-8: ??.wav" },
        RefusedCase { "OutputEndingInASlash", { "--generate", "1", "--output", "newdir/" },
                      "--output newdir/: names a folder; give the name of the file to write" },
        RefusedCase { "ExistingFileWithASlashAsOutput", { "--generate", "1", "--output", "x.wav/" },
                      "--output x.wav/: names a folder; give the name of the file to write" },
        RefusedCase { "OutputEndingInADot", { "--generate", "1", "--output", "new/." },
                      "--output new/.: names a folder; give the name of the file to write" },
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
                       SignalCase { "Profiling", SIGPROF }),
    caseName<SignalCase>);

namespace
{
// A run ended by the plug-in itself says nothing: its message is null.
struct FailedRunCase
{
    const char* name;
    Arguments arguments;
    rlim_t fileSizeLimit;
    int exitCode;
    const char* message;
};

using FailedRun = CaseTable<FailedRunCase>;

bool saysWhatFailed (const RenderRun& run, const char* message)
{
    return message == nullptr ? messagesOf (run).isEmpty() : saysOnce (run, message);
}
} // namespace

TEST_P (FailedRun, RemovesTheFoldersItMade)
{
    RenderConditions conditions;
    conditions.fileSizeLimit = GetParam().fileSizeLimit;
    auto arguments = GetParam().arguments;
    arguments.insert (arguments.end(), { "--output", "new/deeper/out.wav" });

    const auto run = render (arguments, conditions);

    EXPECT_EQ (run.exitCode, GetParam().exitCode) << run.printed;
    EXPECT_TRUE (saysWhatFailed (run, GetParam().message)) << run.printed;
    EXPECT_EQ (listing(), Names());
}

INSTANTIATE_TEST_SUITE_P (
    Runs, FailedRun,
    ::testing::Values (FailedRunCase { "PluginThatDoesNotLoad", { "--generate", "1", "--plugin", "missing.vst3" },
                                       RLIM_INFINITY, 1, "missing.vst3" },
                       FailedRunCase { "WriteBeyondTheFileSizeLimit", { "--generate", "3" }, 64 * 1024, 1, "failed" },
                       FailedRunCase { "PluginThatCallsExit", { "--generate", "1", "--plugin", TARVO_EXITING_VST3_BUNDLE },
                                       RLIM_INFINITY, 3, nullptr }),
    caseName<FailedRunCase>);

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

struct ProtectedCase
{
    const char* name;
    mode_t mode;
    bool ownedByRoot;
};

// Run as root, the renderer is copied where the unprivileged user can run it.
class ProtectedOutput : public CaseTable<ProtectedCase>
{
protected:
    void TearDown() override
    {
        RenderArguments::TearDown();

        if (programFolder != juce::File())
            programFolder.deleteRecursively();
    }

    RenderConditions asUnprivilegedUser()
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
            EXPECT_EQ (chown (folder.getFullPathName().toRawUTF8(), conditions.runAs->first, conditions.runAs->second), 0);
        }

        return conditions;
    }

    juce::File programFolder;
};
} // namespace

// As the shell's > and cp refuse it: a file the user may not write is not
// replaced, though the folder would let a rename do it.
TEST_P (ProtectedOutput, IsRefusedBeforeThePluginLoads)
{
    const auto& protectedCase = GetParam();
    const auto conditions = asUnprivilegedUser();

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

    const auto run = render ({ "--generate", "0.5", "--output", "out.wav" }, conditions);

    EXPECT_EQ (run.exitCode, 1) << run.printed;
    EXPECT_TRUE (saysOnce (run, "cannot write " + output.getFullPathName() + ": Permission denied")) << run.printed;
    EXPECT_FALSE (run.printed.contains ("Plug-in:")) << run.printed;
    EXPECT_TRUE (contentOf (output) == bytes) << "the output is as it was";
    EXPECT_EQ (ownerOf (output), owner);
    EXPECT_EQ (listing(), before);
}

INSTANTIATE_TEST_SUITE_P (Files, ProtectedOutput,
                          ::testing::Values (ProtectedCase { "WriteProtected", 0444, false },
                                             ProtectedCase { "OwnedByRoot", 0644, true }),
                          caseName<ProtectedCase>);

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
