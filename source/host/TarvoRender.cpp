#include "AudioFileReader.h"
#include "HeadlessDisplay.h"
#include "OutputPlace.h"
#include "OwnOutput.h"
#include "ParameterIds.h"
#include "PathWalk.h"
#include "PendingOutput.h"
#include "PrintableText.h"
#include "Refusal.h"
#include "SignalLevels.h"
#include "StrictText.h"
#include "TestSignal.h"
#include "WavFileWriter.h"
#include "WorkingFolder.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr auto usage = R"(Usage: tarvo-render (--input FILE | --generate SECONDS) [options]

Renders audio offline through the Tarvo VST3, loaded as a host loads it, with
its latency compensated, and writes a 32-bit float WAV file of the same length.

  --input FILE         a mono or stereo audio file (WAV, RF64, W64, AIFF,
                       AU, CAF, FLAC, Ogg, MP3, NIST, VOC, MAT4 or MAT5),
                       8000 to 384000 Hz; it is read as it is rendered, and
                       a pipe or FIFO is read as a stream, which needs
                       --output and one of the formats read front to back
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

std::string homeFolder()
{
    if (const char* home = std::getenv ("HOME"))
        return home;

    if (const auto* user = getpwuid (getuid()))
        return user->pw_dir;

    return {};
}

std::string defaultPluginBundle()
{
    return homeFolder() + "/.vst3/Tarvo.vst3";
}

// The value as the check read it, on the plug-in's own scale of 0 to 1.
struct ParameterSetting
{
    juce::String id;
    float normalisedValue;
};

// Paths are the bytes the system was given, whatever they are.
struct Options
{
    std::string plugin = defaultPluginBundle();
    std::optional<std::string> input;
    double generatedSeconds = 0.0;
    double generatedSampleRate = 44100.0;
    std::optional<std::string> output;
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

std::optional<ParameterRule> findParameterRule (const std::string& id)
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

juce::Result refuse (const std::string& flag, const std::string& value, const juce::String& accepted)
{
    return juce::Result::fail (PrintableText::escaped (flag) + " " + PrintableText::escaped (value) + ": " + accepted);
}

juce::Result readNumber (const std::string& flag, const std::string& value, const NumberRule& rule, double& result)
{
    const auto number = StrictText::readDecimal (value);

    if (! number || *number < rule.lowest || *number > rule.highest || (rule.whole && *number != std::floor (*number)))
        return refuse (flag, value, juce::String (rule.what) + " is " + (rule.whole ? "a whole number" : "a number")
                                        + " of " + rule.unit + " from " + numberText (rule.lowest) + " to "
                                        + numberText (rule.highest));

    result = *number;
    return juce::Result::ok();
}

bool equalsIgnoringCase (const std::string& text, const char* word)
{
    return std::equal (text.begin(), text.end(), word, word + std::strlen (word),
                       [] (char a, char b) { return std::tolower (static_cast<unsigned char> (a)) == b; });
}

// A switch reads as 1 for on and 0 for off, a number in its own units.
std::optional<double> readParameterValue (const ParameterRule& rule, const std::string& value)
{
    if (rule.isSwitch)
    {
        if (equalsIgnoringCase (value, "on"))
            return 1.0;

        if (equalsIgnoringCase (value, "off"))
            return 0.0;

        return std::nullopt;
    }

    const auto number = StrictText::readDecimal (value);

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
juce::Result readParameter (Options& options, const std::string& argument)
{
    const auto equals = argument.find ('=');

    if (equals == std::string::npos)
        return refuse ("--param", argument, "a parameter is set as ID=VALUE, for example threshold=-6");

    const auto id = argument.substr (0, equals);
    const auto rule = findParameterRule (id);

    if (! rule)
        return refuse ("--param", argument, "there is no parameter \"" + PrintableText::escaped (id)
                                            + "\"; the parameters are threshA to threshH, threshold, softness, "
                                              "mix, bypass and soloA to soloH");

    const auto value = readParameterValue (*rule, argument.substr (equals + 1));

    if (! value)
        return refuse ("--param", argument, acceptedValues (*rule));

    options.parameters.push_back ({ rule->id, static_cast<float> ((*value - rule->lowest) / (rule->highest - rule->lowest)) });
    return juce::Result::ok();
}

// Beside the input, in the folder its path names, with -tarvo added to its
// name: the path's own bytes, so that the system takes the folder as it
// took the input's.
std::string defaultOutput (const Options& options)
{
    if (! options.input)
        return "tarvo-test-signal.wav";

    const auto [folder, name] = PathWalk::splitAtLastSlash (*options.input);
    const auto dot = name.rfind ('.');
    const auto stem = dot == std::string::npos || dot == 0 ? name : name.substr (0, dot);
    return folder + stem + "-tarvo.wav";
}

// A name that ends in a slash, or in . or .., can only be a folder.
juce::Result checkFileName (const std::string& flag, const std::string& path, const char* accepted)
{
    const auto name = PathWalk::splitAtLastSlash (path).second;

    if (path.empty())
        return refuse (flag, path, juce::String ("the name is empty; ") + accepted);

    if (name == "." || name == "..")
        return refuse (flag, path, juce::String ("names a folder; ") + accepted);

    return juce::Result::ok();
}

juce::Result readOptionValue (Options& options, const std::string& flag, const std::string& value)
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
        options.input = value;
        return checkFileName (flag, value, "give the audio file");
    }

    if (flag == "--output")
    {
        options.output = value;
        return checkFileName (flag, value, "give the name of the file to write");
    }

    options.plugin = value;
    return juce::Result::ok();
}

const char* const optionNames[] { "--input", "--generate", "--sample-rate", "--output", "--plugin", "--param", "--block" };

bool isOption (const std::string& word)
{
    return std::find (std::begin (optionNames), std::end (optionNames), word) != std::end (optionNames);
}

juce::String optionList()
{
    juce::StringArray names;

    for (const auto* name : optionNames)
        names.add (name);

    return names.joinIntoString (", ") + " and --help";
}

juce::Result parseOptions (const std::vector<std::string>& arguments, Options& options)
{
    for (std::size_t i = 0; i < arguments.size(); i += 2)
    {
        const auto& flag = arguments[i];

        if (! isOption (flag))
            return juce::Result::fail (PrintableText::escaped (flag) + ": unknown option; the options are " + optionList());

        if (i + 1 == arguments.size())
            return juce::Result::fail (flag + ": the value is missing; --help describes it");

        if (const auto result = readOptionValue (options, flag, arguments[i + 1]); result.failed())
            return result;
    }

    if (options.input.has_value() == (options.generatedSeconds > 0.0))
        return juce::Result::fail ("give either --input FILE or --generate SECONDS");

    return juce::Result::ok();
}

// Every option takes a value, so options stand at every other place: a value
// is never taken for an option, however it starts (--output -h writes -h).
bool asksForHelp (const std::vector<std::string>& arguments)
{
    for (std::size_t i = 0; i < arguments.size(); i += 2)
        if (arguments[i] == "--help" || arguments[i] == "-h")
            return true;

    return false;
}

// The bundle's own name, as the system knows the open folder.
std::optional<std::string> ownName (int bundle)
{
    char path[PATH_MAX];
    const auto length = readlink (("/proc/self/fd/" + std::to_string (bundle)).c_str(), path, sizeof (path));

    if (length <= 0 || static_cast<std::size_t> (length) == sizeof (path))
        return std::nullopt;

    return PathWalk::splitAtLastSlash (std::string (path, static_cast<std::size_t> (length))).second;
}

// JUCE takes paths as UTF-8 text, joins a relative one onto the working
// folder's name and folds "a/.." out of it before it looks. So the system
// opens the bundle, by the path as given and with its own rules on links,
// and JUCE reaches it through the folder that holds it, held open for the
// whole run, under the name the system gives an open folder
// (/proc/self/fd/N). The bundle's own name must be UTF-8 all the same: JUCE
// names the library inside the bundle after it.
std::optional<juce::String> pathForJuce (const std::string& bundle, juce::String& reason)
{
    const auto opened = ::open (bundle.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);

    if (opened < 0)
    {
        reason = std::strerror (errno);
        return std::nullopt;
    }

    const auto folder = openat (opened, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    const auto name = ownName (opened);
    struct stat found {}, named {};
    const auto isNamed = folder >= 0 && name && fstat (opened, &found) == 0
                      && fstatat (folder, name->c_str(), &named, 0) == 0 && FileIdentity::of (found) == FileIdentity::of (named);
    ::close (opened);

    if (isNamed && StrictText::isValidUtf8 (*name))
        return "/proc/self/fd/" + juce::String (folder) + "/" + juce::String::fromUTF8 (name->c_str());

    reason = isNamed ? "the bundle's own name is not UTF-8" : "the folder that holds it cannot be found";

    if (folder >= 0)
        ::close (folder);

    return std::nullopt;
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::AudioPluginFormat& format, const std::string& bundle,
                                                       double sampleRate, int blockSize, juce::String& error)
{
    const auto notFound = "found no " + format.getName() + " plug-in at " + PrintableText::path (bundle);
    juce::String reason;
    const auto path = pathForJuce (bundle, reason);

    if (! path)
    {
        error = notFound + ": " + reason;
        return {};
    }

    juce::OwnedArray<juce::PluginDescription> descriptions;
    format.findAllTypesForFile (descriptions, *path);

    if (descriptions.isEmpty())
    {
        error = notFound;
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

// What the plug-in says is printed as any other outside text.
juce::String printable (const juce::String& text)
{
    return PrintableText::escaped (text.toStdString());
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
        OwnOutput::report() << "Parameter: " << setting.id << " = " << printable (parameter->getCurrentValueAsText()) << '\n';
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
    OwnOutput::report() << label << "peak " << juce::String (levels.peakDecibels(), 1) << " dBFS, loudness "
              << juce::String (levels.meanSquareLoudness(), 1) << " LUFS (unweighted)\n";
}

// A file's own rate is held to what --sample-rate accepts, and its channels
// to what the plug-in takes. A file that holds no audio though its header
// announces some is refused here, before the plug-in loads.
juce::Result checkInputFile (const juce::String& name, const AudioFileReader& reader)
{
    if (reader.getNumChannels() < 1 || reader.getNumChannels() > 2)
        return juce::Result::fail ("the plug-in takes mono or stereo, " + name + " has "
                                   + juce::String (reader.getNumChannels()) + " channels");

    if (reader.getSampleRate() < sampleRateRule.lowest || reader.getSampleRate() > sampleRateRule.highest)
        return juce::Result::fail (name + " has a sample rate of " + juce::String (reader.getSampleRate())
                                   + " Hz; files from " + numberText (sampleRateRule.lowest) + " to "
                                   + numberText (sampleRateRule.highest) + " Hz are rendered");

    return reader.checkHoldsAudio (name);
}

// A stream's length, and that of a file whose end is missing, is known only
// once it has been read.
juce::String lengthText (std::optional<juce::int64> frames, double sampleRate)
{
    if (! frames)
        return "length unknown until read";

    return juce::String (static_cast<double> (*frames) / sampleRate, 2) + " s";
}

// Whatever stops a render once it has begun stops it with exit code 1.
Refusal failure (const juce::String& message)
{
    return { 1, message };
}

std::optional<Refusal> render (const Options& options, const OutputPlace& output)
{
    std::unique_ptr<AudioFileReader> file;
    std::unique_ptr<TestSignal> generated;
    auto sampleRate = options.generatedSampleRate;
    std::optional<juce::int64> expectedFrames;
    int numChannels = 0;
    const auto inputName = PrintableText::escaped (PathWalk::splitAtLastSlash (options.input.value_or ("")).second);

    // Named before the plug-in loads, as the user can find them again.
    const auto printedSource = options.input ? PrintableText::path (*options.input) : juce::String ("generated test signal");
    const auto printedPlugin = PrintableText::path (options.plugin);

    if (! options.input)
    {
        generated = std::make_unique<TestSignal> (options.generatedSeconds, sampleRate);
        expectedFrames = generated->getNumFrames();
        numChannels = TestSignal::numChannels;
    }
    else
    {
        juce::String error;
        file = AudioFileReader::open (*options.input, error);

        if (file == nullptr)
            return failure ("cannot read " + PrintableText::path (*options.input) + ": " + error);

        if (const auto checked = checkInputFile (inputName, *file); checked.failed())
            return failure (checked.getErrorMessage());

        sampleRate = file->getSampleRate();
        expectedFrames = file->getExpectedFrames();
        numChannels = file->getNumChannels();
    }

    juce::String error;
    const auto writer = WavFileWriter::create (output, numChannels, static_cast<int> (sampleRate), error);

    if (writer == nullptr)
        return failure (error);

    juce::VST3PluginFormat format;
    auto plugin = loadPlugin (format, options.plugin, sampleRate, options.blockSize, error);
    WorkingFolder::returnTo();

    if (plugin == nullptr)
        return failure (error);

    OwnOutput::report() << "Plug-in:   " << printable (plugin->getName()) << " (" << format.getName() << ") from "
              << printedPlugin << '\n';

    if (const auto layout = setChannelLayout (*plugin, numChannels); layout.failed())
        return failure (layout.getErrorMessage());

    plugin->setNonRealtime (true);
    plugin->prepareToPlay (sampleRate, options.blockSize);
    waitForLatencyReport (*plugin);

    if (const auto set = setParameters (*plugin, options.parameters); set.failed())
        return failure (set.getErrorMessage());

    OwnOutput::report() << "Latency:   " << plugin->getLatencySamples() << " samples, compensated\n"
              << "Source:    " << printedSource << ", " << lengthText (expectedFrames, sampleRate) << ", " << numChannels
              << " ch, " << sampleRate << " Hz\n";

    Totals totals { 0, SignalLevels (numChannels), SignalLevels (numChannels) };
    const auto source = file == nullptr ? sourceFor (*generated) : sourceFor (*file);
    const auto processed = processInBlocks (*plugin, source, *writer, options.blockSize, totals);
    plugin->releaseResources();

    // Closed before the output is replaced: from then on the ending signals
    // are held off, and a plug-in slow to close would hold up the run past
    // Ctrl-C.
    plugin.reset();

    if (processed.failed())
        return failure (processed.getErrorMessage());

    juce::String warning;

    if (file != nullptr)
        if (const auto read = file->checkWhatWasRead (inputName, warning); read.failed())
            return failure (read.getErrorMessage());

    if (warning.isNotEmpty())
        OwnOutput::messages() << "tarvo-render: warning: " << warning << '\n';

    if (! expectedFrames)
        OwnOutput::report() << "Read:      " << totals.framesRead << " frames, " << lengthText (totals.framesRead, sampleRate) << '\n';

    printLevels ("Input:     ", totals.input);
    printLevels ("Output:    ", totals.output);

    const auto input = file == nullptr ? std::nullopt : std::optional<FileIdentity> (file->getIdentity());

    if (auto refused = writer->commit (input))
        return refused;

    OwnOutput::report() << "Written:   " << output.getPrintedPath() << '\n';
    return std::nullopt;
}

// The input is looked at before anything is made for the output: one that
// is not there stops the run at once, and a stream has no folder of its own
// for an output to go beside. What it is, by device and inode, keeps the
// output from being written over it.
std::optional<Refusal> inspectInput (const Options& options, std::optional<FileIdentity>& identity)
{
    if (! options.input)
        return std::nullopt;

    struct stat status {};

    const auto cannotRead = "cannot read " + PrintableText::path (*options.input) + ": ";

    if (::stat (options.input->c_str(), &status) != 0)
        return Refusal { 1, cannotRead + juce::String (std::strerror (errno)) };

    // A device is refused before it is opened: opening one may wait, or do
    // something of its own.
    if (const auto refused = AudioFileReader::refusalOf (status); refused.isNotEmpty())
        return Refusal { 1, cannotRead + refused };

    if (AudioFileReader::readsAsStream (status) && ! options.output)
        return Refusal { 2, "--input " + PrintableText::escaped (*options.input)
                                + ": is a pipe or a FIFO, read as a stream, which has no folder to write beside; "
                                  "give the file to write with --output FILE" };

    identity = FileIdentity::of (status);
    return std::nullopt;
}

int stop (const juce::String& message, int exitCode)
{
    OwnOutput::messages() << "tarvo-render: " << message << '\n';
    return exitCode;
}

// Everything but the start, which comes first in main, and the mark that the
// run is finished, which follows whatever way this returns.
int run (const std::vector<std::string>& arguments)
{
    if (asksForHelp (arguments))
    {
        OwnOutput::report() << usage;
        return 0;
    }

    Options options;

    if (const auto parsed = parseOptions (arguments, options); parsed.failed())
        return stop (parsed.getErrorMessage(), 2);

    PendingOutput::removeOnSignalsAndExit();
    std::optional<FileIdentity> input;

    if (const auto refused = inspectInput (options, input))
        return stop (refused->message, refused->exitCode);

    Refusal refusal;
    const auto output = OutputPlace::prepare (options.output.value_or (defaultOutput (options)), input, refusal);

    if (output == nullptr)
        return stop (refusal.message, refusal.exitCode);

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    if (const auto refused = render (options, *output))
    {
        PendingOutput::remove();
        return stop (refused->message + output->describeWhatIsLeftBehind(), refused->exitCode);
    }

    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    OwnOutput::takeOverStandardStreams();
    WorkingFolder::hold();

    // Before any thread reads the environment: a render needs no display,
    // and one that stops answering or goes away must neither hang it nor
    // end it.
    HeadlessDisplay::leaveEveryDisplayAlone();

    const auto exitCode = run ({ argv + 1, argv + argc });
    PendingOutput::markRunFinished();
    return exitCode;
}
