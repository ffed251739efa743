#include "AudioFileReader.h"
#include "HeadlessDisplay.h"
#include "OutputPath.h"
#include "ParameterIds.h"
#include "PrintableText.h"
#include "SignalLevels.h"
#include "StrictText.h"
#include "TestSignal.h"
#include "WavFileWriter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <vector>

namespace
{
constexpr auto usage = R"(Usage: tarvo-render (--input FILE | --generate SECONDS) [options]

Renders audio offline through the Tarvo VST3, loaded as a host loads it, with
its latency compensated, and writes a 32-bit float WAV file of the same length.

  --input FILE         a mono or stereo audio file (WAV, AIFF, RF64, W64,
                       FLAC and the other formats libsndfile reads), 8000 to
                       384000 Hz; it is read as it is rendered
  --generate SECONDS   a generated stereo test signal instead of a file,
                       0.001 to 600 seconds long
  --sample-rate HZ     sample rate of the generated signal, 8000 to 384000
                       (default 44100)
  --output FILE        where to write (default: next to the input file, with
                       "-tarvo" added to its name; tarvo-test-signal.wav in the
                       current folder for a generated signal); never the
                       input, and replaced only by a complete render
  --plugin BUNDLE      the VST3 bundle to load (default ~/.vst3/Tarvo.vst3)
  --param ID=VALUE     sets a parameter in its own units, for example
                       threshold=-6, mix=80, soloA=on; may be repeated:
                       threshold -9 to 0 (dB), threshA to threshH -3 to 3
                       (dB), softness and mix 0 to 100 (%), bypass and
                       soloA to soloH on or off
  --block SAMPLES      block size, 1 to 8192 (default 512)
  --help               this text
)";

// The value as the check read it, on the plug-in's own scale of 0 to 1.
struct ParameterSetting
{
    juce::String id;
    float normalisedValue;
};

struct Options
{
    juce::File plugin = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/Tarvo.vst3");
    juce::File input;
    double generatedSeconds = 0.0;
    double generatedSampleRate = 44100.0;
    juce::File output;
    int blockSize = 512;
    std::vector<ParameterSetting> parameters;
};

// What each numeric option accepts. The block size is bounded by what a host
// hands a plug-in in practice; the duration by what a test signal needs.
struct NumberRule
{
    const char* what;
    double lowest;
    double highest;
    bool whole;
    const char* unit;
};

constexpr NumberRule durationRule { "the duration", 0.001, 600.0, false, "seconds" };
constexpr NumberRule sampleRateRule { "the sample rate", 8000.0, 384000.0, true, "Hz" };
constexpr NumberRule blockSizeRule { "the block size", 1.0, 8192.0, true, "samples" };

// What each of the plug-in's parameters accepts, in its own units: checked
// here so that a bad value is refused before anything is loaded.
struct ParameterRule
{
    const char* id;
    bool isSwitch;
    double lowest;
    double highest;
    const char* unit;
};

std::vector<ParameterRule> parameterRules()
{
    std::vector<ParameterRule> rules;

    for (const char* id : ParameterIds::bandThresholds)
        rules.push_back ({ id, false, -3.0, 3.0, "dB" });

    rules.push_back ({ "threshold", false, -9.0, 0.0, "dB" });
    rules.push_back ({ "softness", false, 0.0, 100.0, "%" });
    rules.push_back ({ "mix", false, 0.0, 100.0, "%" });
    rules.push_back ({ "bypass", true, 0.0, 1.0, "" });

    for (const char* id : ParameterIds::solos)
        rules.push_back ({ id, true, 0.0, 1.0, "" });

    return rules;
}

std::optional<ParameterRule> findParameterRule (const juce::String& id)
{
    for (const auto& rule : parameterRules())
        if (id == rule.id)
            return rule;

    return std::nullopt;
}

juce::String numberText (double value)
{
    return juce::String (value, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}

juce::Result refuse (const juce::String& flag, const juce::String& value, const juce::String& accepted)
{
    return juce::Result::fail (flag + " " + value + ": " + accepted);
}

juce::Result readNumber (const juce::String& flag, const juce::String& value, const NumberRule& rule, double& result)
{
    const auto number = StrictText::readDecimal (value.toStdString());

    if (! number || *number < rule.lowest || *number > rule.highest || (rule.whole && *number != std::floor (*number)))
        return refuse (flag, value, juce::String (rule.what) + " is " + (rule.whole ? "a whole number" : "a number")
                                        + " of " + rule.unit + " from " + numberText (rule.lowest) + " to "
                                        + numberText (rule.highest));

    result = *number;
    return juce::Result::ok();
}

// A switch reads as 1 for on and 0 for off, a number in its own units.
std::optional<double> readParameterValue (const ParameterRule& rule, const juce::String& value)
{
    if (rule.isSwitch)
    {
        if (value.equalsIgnoreCase ("on"))
            return 1.0;

        if (value.equalsIgnoreCase ("off"))
            return 0.0;

        return std::nullopt;
    }

    const auto number = StrictText::readDecimal (value.toStdString());

    if (! number || *number < rule.lowest || *number > rule.highest)
        return std::nullopt;

    return number;
}

juce::String acceptedValues (const ParameterRule& rule)
{
    if (rule.isSwitch)
        return juce::String (rule.id) + " is on or off";

    return juce::String (rule.id) + " is a number from " + numberText (rule.lowest) + " to " + numberText (rule.highest)
         + " (" + rule.unit + ")";
}

// The plug-in's ranges run evenly from the lowest to the highest value the
// check accepts, so the number read here is the number the plug-in gets:
// it never reads the text again with a reader of its own.
juce::Result readParameter (Options& options, const juce::String& argument)
{
    if (! argument.containsChar ('='))
        return refuse ("--param", argument, "a parameter is set as ID=VALUE, for example threshold=-6");

    const auto id = argument.upToFirstOccurrenceOf ("=", false, false);
    const auto rule = findParameterRule (id);

    if (! rule)
        return refuse ("--param", argument, "there is no parameter \"" + id + "\"; the parameters are threshA to "
                                            "threshH, threshold, softness, mix, bypass and soloA to soloH");

    const auto value = readParameterValue (*rule, argument.fromFirstOccurrenceOf ("=", false, false));

    if (! value)
        return refuse ("--param", argument, acceptedValues (*rule));

    options.parameters.push_back ({ id, static_cast<float> ((*value - rule->lowest) / (rule->highest - rule->lowest)) });
    return juce::Result::ok();
}

// The path goes to the system as it was written, made absolute only by the
// working folder put before it: juce::File's own parsing would fold "a/.."
// away as text, where the system follows a link a to wherever it leads.
juce::File fileFromArgument (const juce::String& path)
{
    if (path.startsWithChar ('/'))
        return juce::File::createFileWithoutCheckingPath (path);

    return juce::File::createFileWithoutCheckingPath (
        OutputPath::inFolder (juce::File::getCurrentWorkingDirectory().getFullPathName(), path));
}

juce::File defaultOutputFile (const Options& options)
{
    if (options.input == juce::File())
        return fileFromArgument ("tarvo-test-signal.wav");

    return juce::File::createFileWithoutCheckingPath (
        OutputPath::inFolder (options.input.getParentDirectory().getFullPathName(),
                              options.input.getFileNameWithoutExtension() + "-tarvo.wav"));
}

// A name that ends in a slash, or in . or .., can only be a folder.
juce::Result checkFileName (const juce::String& flag, const juce::String& path, const char* accepted)
{
    const auto lastPart = path.fromLastOccurrenceOf ("/", false, false);

    if (path.isEmpty())
        return refuse (flag, path, juce::String ("the name is empty; ") + accepted);

    if (path.endsWithChar ('/') || lastPart == "." || lastPart == "..")
        return refuse (flag, path, juce::String ("names a folder; ") + accepted);

    return juce::Result::ok();
}

juce::Result readOptionValue (Options& options, const juce::String& flag, const juce::String& value)
{
    if (flag == "--generate")
        return readNumber (flag, value, durationRule, options.generatedSeconds);

    if (flag == "--sample-rate")
        return readNumber (flag, value, sampleRateRule, options.generatedSampleRate);

    if (flag == "--param")
        return readParameter (options, value);

    if (flag == "--block")
    {
        double blockSize = 0.0;
        const auto read = readNumber (flag, value, blockSizeRule, blockSize);
        options.blockSize = static_cast<int> (blockSize);
        return read;
    }

    if (flag == "--input")
    {
        options.input = fileFromArgument (value);
        return checkFileName (flag, value, "give the audio file");
    }

    if (flag == "--output")
    {
        options.output = fileFromArgument (value);
        return checkFileName (flag, value, "give the name of the file to write");
    }

    options.plugin = fileFromArgument (value);
    return juce::Result::ok();
}

juce::Result parseOptions (const juce::StringArray& arguments, Options& options)
{
    const juce::StringArray optionNames { "--input", "--generate", "--sample-rate", "--output",
                                          "--plugin", "--param", "--block" };

    for (int i = 0; i < arguments.size(); i += 2)
    {
        const auto& flag = arguments[i];

        if (! optionNames.contains (flag))
            return juce::Result::fail (flag + ": unknown option; the options are " + optionNames.joinIntoString (", ")
                                       + " and --help");

        if (i + 1 == arguments.size())
            return juce::Result::fail (flag + ": the value is missing; --help describes it");

        if (const auto result = readOptionValue (options, flag, arguments[i + 1]); result.failed())
            return result;
    }

    if ((options.input == juce::File()) == (options.generatedSeconds <= 0.0))
        return juce::Result::fail ("give either --input FILE or --generate SECONDS");

    if (options.output == juce::File())
        options.output = defaultOutputFile (options);

    juce::File resolved;

    if (const auto checked = OutputPath::resolve (options.output, options.input, resolved); checked.failed())
        return checked;

    options.output = resolved;
    return juce::Result::ok();
}

// The system hands over the arguments as bytes; names and values are read
// as the UTF-8 it uses, and bytes that are no UTF-8 are refused.
juce::Result readArguments (int argc, char* argv[], juce::StringArray& arguments)
{
    for (int i = 1; i < argc; ++i)
    {
        if (! StrictText::isValidUtf8 (argv[i]))
            return juce::Result::fail ("an argument is not valid UTF-8: " + PrintableText::fromBytes (argv[i])
                                       + "; names and values are read as UTF-8");

        arguments.add (juce::String::fromUTF8 (argv[i]));
    }

    return juce::Result::ok();
}

// Every option takes a value, so options stand at every other place: a value
// is never taken for an option, however it starts (--output -h writes -h).
bool asksForHelp (const juce::StringArray& arguments)
{
    for (int i = 0; i < arguments.size(); i += 2)
        if (arguments[i] == "--help" || arguments[i] == "-h")
            return true;

    return false;
}

// JUCE folds "a/.." out of a path as text before it looks at it, so it gets
// the bundle's path as the system resolves it.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::AudioPluginFormat& format, const juce::File& bundle,
                                                       double sampleRate, int blockSize, juce::String& error)
{
    char resolved[PATH_MAX] {};

    if (realpath (bundle.getFullPathName().toRawUTF8(), resolved) == nullptr)
    {
        error = "found no " + format.getName() + " plug-in at " + bundle.getFullPathName() + ": "
              + juce::String (std::strerror (errno));
        return {};
    }

    juce::OwnedArray<juce::PluginDescription> descriptions;
    format.findAllTypesForFile (descriptions, juce::String::fromUTF8 (resolved));

    if (descriptions.isEmpty())
    {
        error = "found no " + format.getName() + " plug-in at " + bundle.getFullPathName();
        return {};
    }

    return format.createInstanceFromDescription (*descriptions.getFirst(), sampleRate, blockSize, error);
}

juce::Result setChannelLayout (juce::AudioPluginInstance& plugin, int numChannels)
{
    const auto channels = juce::AudioChannelSet::canonicalChannelSet (numChannels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channels);
    layout.outputBuses.add (channels);

    if (! plugin.setBusesLayout (layout))
        return juce::Result::fail ("the plug-in refuses " + channels.getDescription() + " audio");

    return juce::Result::ok();
}

// A VST3 plug-in announces the latency it sets while preparing through the
// host's message thread, so the queued messages are run until it arrives.
void waitForLatencyReport (const juce::AudioPluginInstance& plugin)
{
    constexpr juce::uint32 patienceMilliseconds = 2000;
    const auto deadline = juce::Time::getMillisecondCounter() + patienceMilliseconds;

    while (plugin.getLatencySamples() == 0 && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
}

// JUCE's VST3 client publishes each parameter under a 31-bit hash of its
// string id, which is what the host sees as the parameter's id.
juce::String vst3ParameterId (const juce::String& id)
{
    return juce::String (static_cast<juce::uint32> (id.hashCode()) & 0x7fffffffu);
}

juce::HostedAudioProcessorParameter* findParameter (const juce::AudioPluginInstance& plugin, const juce::String& id)
{
    const auto hostId = vst3ParameterId (id);

    for (int i = 0; i < plugin.getParameters().size(); ++i)
        if (auto* parameter = plugin.getHostedParameter (i); parameter->getParameterID() == hostId)
            return parameter;

    return nullptr;
}

juce::Result setParameters (const juce::AudioPluginInstance& plugin, const std::vector<ParameterSetting>& settings)
{
    for (const auto& setting : settings)
    {
        auto* parameter = findParameter (plugin, setting.id);

        if (parameter == nullptr)
            return juce::Result::fail ("the plug-in has no parameter \"" + setting.id + "\"");

        parameter->setValue (setting.normalisedValue);
        std::cout << "Parameter: " << setting.id << " = " << parameter->getCurrentValueAsText() << '\n';
    }

    return juce::Result::ok();
}

// Where the audio comes from: a file or the generated test signal, both made
// as they are read. Each call fills the block from its start and says how
// many frames it filled: fewer than the block only at the end.
using BlockSource = std::function<int (juce::AudioBuffer<float>&)>;

template <typename Source>
BlockSource sourceFor (Source& source)
{
    return [&source] (juce::AudioBuffer<float>& block) { return source.read (block); };
}

struct Totals
{
    juce::int64 framesRead = 0;
    SignalLevels input;
    SignalLevels output;
};

// Streams the source and then the plug-in's latency in silence through the
// plug-in in whole blocks, and writes the output that lines up with the
// input: the output frame i is the input frame i after processing, and there
// are as many output frames as the source held. Only a block's worth of audio
// is held at any time, however long the source is.
juce::Result processInBlocks (juce::AudioPluginInstance& plugin, const BlockSource& source, WavFileWriter& writer,
                              int blockSize, Totals& totals)
{
    const juce::int64 latency = plugin.getLatencySamples();
    juce::AudioBuffer<float> block (plugin.getTotalNumInputChannels(), blockSize);
    juce::MidiBuffer midi;
    bool sourceEnded = false;

    for (juce::int64 start = 0;; start += blockSize)
    {
        block.clear();

        if (! sourceEnded)
        {
            const auto frames = source (block);
            totals.input.add (block, 0, frames);
            totals.framesRead += frames;
            sourceEnded = frames < blockSize;
        }

        // Until the source ends, every block is followed by more input.
        const auto outputEnd = sourceEnded ? totals.framesRead + latency - start : juce::int64 { blockSize };

        if (outputEnd <= 0)
            return juce::Result::ok();

        plugin.processBlock (block, midi);

        const auto first = static_cast<int> (std::clamp (latency - start, juce::int64 { 0 }, juce::int64 { blockSize }));
        const auto end = static_cast<int> (std::min (outputEnd, juce::int64 { blockSize }));

        if (first < end)
        {
            totals.output.add (block, first, end - first);

            if (const auto written = writer.write (block, first, end - first); written.failed())
                return written;
        }
    }
}

void printLevels (const char* label, const SignalLevels& levels)
{
    std::cout << label << "peak " << juce::String (levels.peakDecibels(), 1) << " dBFS, loudness "
              << juce::String (levels.meanSquareLoudness(), 1) << " LUFS (unweighted)\n";
}

// A file's own rate is held to what --sample-rate accepts, and its channels
// to what the plug-in takes. A header that announces audio the file does not
// hold is refused here when nothing at all is left of that audio.
juce::Result checkInputFile (const juce::File& file, const AudioFileReader& reader)
{
    if (reader.getNumChannels() < 1 || reader.getNumChannels() > 2)
        return juce::Result::fail ("the plug-in takes mono or stereo, " + file.getFileName() + " has "
                                   + juce::String (reader.getNumChannels()) + " channels");

    if (reader.getSampleRate() < sampleRateRule.lowest || reader.getSampleRate() > sampleRateRule.highest)
        return juce::Result::fail (file.getFileName() + " has a sample rate of " + juce::String (reader.getSampleRate())
                                   + " Hz; files from " + numberText (sampleRateRule.lowest) + " to "
                                   + numberText (sampleRateRule.highest) + " Hz are rendered");

    if (reader.getExpectedFrames() == juce::int64 { 0 } && reader.getHeaderMismatch().isNotEmpty())
        return juce::Result::fail (file.getFileName() + " holds no audio, though its header announces some ("
                                   + reader.getHeaderMismatch() + ")");

    return juce::Result::ok();
}

juce::Result refuseUnreadable (const juce::File& file, const AudioFileReader& reader)
{
    auto reason = file.getFileName() + " holds no readable audio";

    if (const auto expected = reader.getExpectedFrames(); expected.value_or (0) > 0)
        reason << ", though its header announces " << juce::String (*expected) << " frames";

    if (reader.getReadError().isNotEmpty())
        reason << " (" << reader.getReadError() << ")";

    return juce::Result::fail (reason);
}

// What was wrong with a file that was rendered all the same, or empty. Where
// decoding failed, the audio before the damage is what the file holds.
juce::Result checkWhatWasRead (const juce::File& file, const AudioFileReader& reader, juce::int64 framesRead,
                               juce::String& warning)
{
    const auto expected = reader.getExpectedFrames();

    if (framesRead == 0 && (expected.value_or (0) > 0 || reader.getReadError().isNotEmpty()))
        return refuseUnreadable (file, reader);

    juce::StringArray problems;

    if (reader.getHeaderMismatch().isNotEmpty())
        problems.add ("its header does not match the file (" + reader.getHeaderMismatch() + ")");

    if (reader.getReadError().isNotEmpty())
        problems.add ("its audio breaks off after " + juce::String (framesRead) + " frames (" + reader.getReadError() + ")");

    if (expected && framesRead < *expected)
        problems.add ("it holds " + juce::String (framesRead) + " frames where its header announces "
                      + juce::String (*expected));

    if (! expected && ! reader.isStream())
        problems.add ("its end is missing");

    if (! problems.isEmpty())
        warning = file.getFileName() + " is damaged: " + problems.joinIntoString ("; ") + "; rendered the "
                + juce::String (framesRead) + " frames it holds";

    return juce::Result::ok();
}

// A stream's length, and that of a file whose end is missing, is known only
// once it has been read.
juce::String lengthText (std::optional<juce::int64> frames, double sampleRate)
{
    if (! frames)
        return "length unknown until read";

    return juce::String (static_cast<double> (*frames) / sampleRate, 2) + " s";
}

juce::Result render (const Options& options)
{
    std::unique_ptr<AudioFileReader> file;
    std::unique_ptr<TestSignal> generated;
    auto sampleRate = options.generatedSampleRate;
    std::optional<juce::int64> expectedFrames;
    int numChannels = 0;

    if (options.input == juce::File())
    {
        generated = std::make_unique<TestSignal> (options.generatedSeconds, sampleRate);
        expectedFrames = generated->getNumFrames();
        numChannels = TestSignal::numChannels;
    }
    else
    {
        juce::String error;
        file = AudioFileReader::open (options.input, error);

        if (file == nullptr)
            return juce::Result::fail ("cannot read " + options.input.getFullPathName() + ": " + error);

        if (const auto checked = checkInputFile (options.input, *file); checked.failed())
            return checked;

        sampleRate = file->getSampleRate();
        expectedFrames = file->getExpectedFrames();
        numChannels = file->getNumChannels();
    }

    juce::String error;
    const auto writer = WavFileWriter::create (options.output, numChannels, static_cast<int> (sampleRate), error);

    if (writer == nullptr)
        return juce::Result::fail (error);

    juce::VST3PluginFormat format;
    const auto plugin = loadPlugin (format, options.plugin, sampleRate, options.blockSize, error);

    if (plugin == nullptr)
        return juce::Result::fail (error);

    std::cout << "Plug-in:   " << plugin->getName() << " (" << format.getName() << ") from "
              << options.plugin.getFullPathName() << '\n';

    if (const auto layout = setChannelLayout (*plugin, numChannels); layout.failed())
        return layout;

    plugin->setNonRealtime (true);
    plugin->prepareToPlay (sampleRate, options.blockSize);
    waitForLatencyReport (*plugin);

    if (const auto set = setParameters (*plugin, options.parameters); set.failed())
        return set;

    std::cout << "Latency:   " << plugin->getLatencySamples() << " samples, compensated\n"
              << "Source:    " << (file == nullptr ? juce::String ("generated test signal") : options.input.getFullPathName())
              << ", " << lengthText (expectedFrames, sampleRate) << ", " << numChannels << " ch, " << sampleRate << " Hz\n";

    Totals totals { 0, SignalLevels (numChannels), SignalLevels (numChannels) };
    const auto source = file == nullptr ? sourceFor (*generated) : sourceFor (*file);
    const auto processed = processInBlocks (*plugin, source, *writer, options.blockSize, totals);
    plugin->releaseResources();

    if (processed.failed())
        return processed;

    juce::String warning;

    if (file != nullptr)
        if (const auto read = checkWhatWasRead (options.input, *file, totals.framesRead, warning); read.failed())
            return read;

    if (warning.isNotEmpty())
        std::cerr << "tarvo-render: warning: " << warning << '\n';

    if (! expectedFrames)
        std::cout << "Read:      " << totals.framesRead << " frames, " << lengthText (totals.framesRead, sampleRate) << '\n';

    printLevels ("Input:     ", totals.input);
    printLevels ("Output:    ", totals.output);

    if (const auto committed = writer->commit(); committed.failed())
        return committed;

    std::cout << "Written:   " << options.output.getFullPathName() << '\n';
    return juce::Result::ok();
}
} // namespace

int main (int argc, char* argv[])
{
    // First, before any thread reads the environment: a render needs no
    // display, and one that stops answering or goes away must neither hang
    // it nor end it.
    HeadlessDisplay::leaveEveryDisplayAlone();

    juce::StringArray arguments;
    const auto read = readArguments (argc, argv, arguments);

    if (read.wasOk() && asksForHelp (arguments))
    {
        std::cout << usage;
        return 0;
    }

    Options options;

    if (const auto parsed = read.failed() ? read : parseOptions (arguments, options); parsed.failed())
    {
        std::cerr << "tarvo-render: " << parsed.getErrorMessage() << '\n';
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    if (const auto rendered = render (options); rendered.failed())
    {
        std::cerr << "tarvo-render: " << rendered.getErrorMessage() << '\n';
        return 1;
    }

    return 0;
}
