/*
 * Lists every major format libsndfile reports and makes two cases of each, one given as a file and
 * one streamed through standard input. For each case, writeSource writes 12000 frames in the first
 * layout libsndfile accepts, and the test then renders copies of it cut at each of cutPoints over
 * an output.wav that holds a marker. A render that succeeds goes to checkRender for its length,
 * its warning and, when lossless, its exact samples. A refusal must exit with 1 and leave the
 * marker and the folder's names untouched; a whole file may only be refused for its format.
 */
#include "CaseNames.h"
#include "RenderFiles.h"
#include "RenderedFiles.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Every format libsndfile writes here, cut short at several points, given
// as a file and through a pipe, over an existing output. Each run ends in
// time and prints only tarvo-render's own lines. A render holds exactly the
// first frames written, and says so in a warning whenever it holds fewer
// than were written; a refusal leaves the output as it was.
namespace
{
// Every source holds this many frames, so no render of a cut copy may hold more.
constexpr int framesWritten = 12000;

struct FormatCase
{
    std::string name;
    int major;
    bool throughAPipe;
};

void PrintTo (const FormatCase& formatCase, std::ostream* stream)
{
    *stream << formatCase.name;
}

// "AIFF (Apple/SGI)" becomes AIFFAppleSGI.
std::string lettersAndDigitsOf (const char* text)
{
    std::string kept;

    for (const auto* character = text; *character != '\0'; ++character)
        if (std::isalnum (static_cast<unsigned char> (*character)))
            kept += *character;

    return kept;
}

// Gives 2 × count cases. Each index is passed in info.format, and SFC_GET_FORMAT_MAJOR replaces it
// with that format's major code and fills in its name.
std::vector<FormatCase> everyFormatWritten()
{
    int count = 0;
    sf_command (nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof (count));
    std::vector<FormatCase> cases;

    for (int i = 0; i < count; ++i)
    {
        SF_FORMAT_INFO info {};
        info.format = i;
        sf_command (nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof (info));
        const auto name = lettersAndDigitsOf (info.name);
        cases.push_back ({ name + "AsAFile", info.format, false });
        cases.push_back ({ name + "ThroughAPipe", info.format, true });
    }

    return cases;
}

// What was written, in 16-bit samples with no two neighbours alike.
struct Source
{
    // The whole file as libsndfile wrote it, including its header, since the cuts are taken from
    // these bytes.
    juce::MemoryBlock bytes;
    int channels;
    // True only for PCM_16 outside MPEG, where a rendered sample must equal sampleAt exactly;
    // other encodings are checked for length and warning only.
    bool lossless;

    // The float form of the shorts writeSource writes: frame 0, channel 0 gives (0 − 1000) × 20 =
    // −20000, so −20000 / 32768 ≈ −0.6104. Values run from −20000 to 19980, and the frame changes
    // the value by 37 steps of 20.
    float sampleAt (int frame, int channel) const
    {
        return static_cast<float> (((frame * 37 + channel * 11) % 2000 - 1000) * 20) / 32768.0f;
    }
};

std::vector<int> subtypesToTry()
{
    // PCM_16 is placed first so it is tried before every subtype libsndfile lists. It appears
    // again in that list, which only costs a second failed try.
    std::vector<int> subtypes { SF_FORMAT_PCM_16 };
    int count = 0;
    sf_command (nullptr, SFC_GET_FORMAT_SUBTYPE_COUNT, &count, sizeof (count));

    for (int i = 0; i < count; ++i)
    {
        SF_FORMAT_INFO info {};
        info.format = i;
        sf_command (nullptr, SFC_GET_FORMAT_SUBTYPE, &info, sizeof (info));
        subtypes.push_back (info.format);
    }

    return subtypes;
}

// The first layout the format takes, stereo before mono, 16-bit before any
// other encoding, at a rate it accepts. It is written in a folder of its own,
// as a format may write a second file beside the first.
std::optional<Source> writeSource (const juce::File& folder, int major)
{
    folder.createDirectory();
    const auto file = folder.getChildFile ("source");

    // Channels form the outer loop, so stereo at any accepted rate wins over mono, and within a
    // channel count the highest accepted rate wins over any subtype at a lower one.
    for (const auto channels : { 2, 1 })
        for (const auto rate : { 48000, 44100, 22050, 16000, 8000 })
            for (const auto subtype : subtypesToTry())
            {
                SF_INFO info {};
                info.samplerate = rate;
                info.channels = channels;
                info.format = major | subtype;

                // Skips combinations libsndfile reports it cannot write before any file is opened.
                if (! sf_format_check (&info))
                    continue;

                auto* handle = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);

                if (handle == nullptr)
                    continue;

                Source source { {}, channels, subtype == SF_FORMAT_PCM_16 && major != SF_FORMAT_MPEG };
                std::vector<short> samples;

                for (int frame = 0; frame < framesWritten; ++frame)
                    for (int channel = 0; channel < channels; ++channel)
                        samples.push_back (static_cast<short> (((frame * 37 + channel * 11) % 2000 - 1000) * 20));

                sf_writef_short (handle, samples.data(), framesWritten);
                sf_close (handle);
                source.bytes = contentOf (file);
                // Deletes the folder with anything the format wrote beside the file, so only the
                // bytes in memory remain and renders start from a folder holding nothing else.
                folder.deleteRecursively();
                return source;
            }

    return std::nullopt;
}

std::vector<size_t> cutPoints (size_t size)
{
    // The set removes duplicates and sorts the points. For a 100-byte source the fixed points 200
    // and 1024 are dropped, which leaves 0, 4, 12, 24, 33, 42, 50, 64, 99 and 100; for size 0,
    // size − 1 wraps around and is dropped by the same filter.
    std::set<size_t> points { 0, 4, 12, 24, 42, 64, 200, 1024, size / 3, size / 2, size - 1, size };
    std::vector<size_t> kept;
    std::copy_if (points.begin(), points.end(), std::back_inserter (kept), [size] (size_t point) { return point <= size; });
    return kept;
}

// Refusals of a whole file in a format that is not read, or not read from
// a pipe.
bool refusesTheFormat (const juce::String& message)
{
    // Any one of the four phrasings counts as a refusal of the format.
    return message.contains ("which is not read") || message.contains ("no format read from a pipe")
        || message.contains ("is read from a file only") || message.contains ("Format not recognised");
}

class EveryFormat : public RenderFiles, public ::testing::WithParamInterface<FormatCase>
{
protected:
    // Written as output.wav before every run: a refusal is recognised by the output still holding
    // exactly these 17 bytes.
    const juce::MemoryBlock earlierRender { "an earlier render", 17 };

    // namesBefore is taken after the input and the marker are written, so a refusal must leave
    // exactly that set of names. Through a pipe, the cut bytes are streamed to /dev/stdin and no
    // input file is written.
    RenderRun renderCut (const Source& source, size_t bytesKept, const juce::String& inputName, juce::StringArray& namesBefore) const
    {
        juce::MemoryBlock cut (source.bytes.getData(), bytesKept);
        RenderConditions conditions;
        conditions.timeoutSeconds = 30;
        auto input = inputName;

        if (GetParam().throughAPipe)
        {
            conditions.streamedInput = cut;
            input = "/dev/stdin";
        }
        else
        {
            write (inputName, cut);
        }

        write ("output.wav", earlierRender);
        namesBefore = namesInFolder();
        return render ({ "--input", input, "--output", "output.wav", "--param", "bypass=on" }, conditions);
    }

    // Requires between 1 and 12000 frames. A whole file must give all of them with no message; a
    // shorter render must give one warning that names its frame count, except for Ogg through a
    // pipe.
    void checkRender (const Source& source, const RenderRun& run, bool whole) const
    {
        const auto reader = readWav (folder.getChildFile ("output.wav"));
        ASSERT_NE (reader, nullptr);
        const auto frames = static_cast<int> (reader->lengthInSamples);
        const auto messages = messagesOf (run);
        ASSERT_GT (frames, 0) << run.printed;
        ASSERT_LE (frames, framesWritten) << run.printed;

        if (whole)
        {
            EXPECT_TRUE (frames == framesWritten && messages.isEmpty()) << run.printed;
        }

        // An Ogg stream says nothing of its length before its end.
        const auto lengthKnown = ! (GetParam().throughAPipe && GetParam().major == SF_FORMAT_OGG);

        if (frames < framesWritten && lengthKnown)
        {
            EXPECT_TRUE (messages.size() == 1 && messages[0].contains ("warning:")
                         && messages[0].contains ("rendered the " + juce::String (frames) + " frames it holds"))
                << run.printed;
        }

        const auto rendered = readSamples (*reader);
        ASSERT_EQ (rendered.getNumChannels(), source.channels);

        // The loop's condition includes lossless, so lossy sources skip the sample comparison
        // entirely.
        for (int channel = 0; channel < source.channels && source.lossless; ++channel)
            for (int frame = 0; frame < frames; ++frame)
                ASSERT_EQ (rendered.getSample (channel, frame), source.sampleAt (frame, channel)) << "frame " << frame;
    }
};
} // namespace

TEST_P (EveryFormat, CutShortRendersWhatItHoldsOrLeavesTheOutputAlone)
{
    // The extension is the major code in hex, so it gives the reader no usual format suffix; a
    // major code of 0x10000, for example, gives input.10000.
    const auto inputName = "input." + juce::String::toHexString (GetParam().major);
    const auto source = writeSource (folder.getChildFile ("written"), GetParam().major);

    if (! source)
        GTEST_SKIP() << "libsndfile writes this format in no layout tried here";

    for (const auto bytesKept : cutPoints (source->bytes.getSize()))
    {
        SCOPED_TRACE ("cut to " + std::to_string (bytesKept) + " of " + std::to_string (source->bytes.getSize()) + " bytes");
        juce::StringArray namesBefore;
        const auto run = renderCut (*source, bytesKept, inputName, namesBefore);

        ASSERT_FALSE (run.timedOut) << run.printed;
        EXPECT_TRUE (strayLinesOf (run).isEmpty()) << run.printed;
        const auto whole = bytesKept == source->bytes.getSize();

        // A render that succeeded is checked for length, warning and samples, and the loop moves
        // on to the next cut.
        if (run.exitCode == 0)
        {
            checkRender (*source, run, whole);
            continue;
        }

        EXPECT_EQ (run.exitCode, 1) << run.printed;
        EXPECT_TRUE (contentOf (folder.getChildFile ("output.wav")) == earlierRender) << "the output is as it was";
        EXPECT_EQ (namesInFolder(), namesBefore) << "nothing left behind";

        // Only a whole file must be refused for its format, because a cut copy can also be refused
        // for its damage.
        if (whole)
        {
            EXPECT_TRUE (refusesTheFormat (messagesOf (run).joinIntoString ("\n"))) << run.printed;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, EveryFormat, ::testing::ValuesIn (everyFormatWritten()), caseName<FormatCase>);
