// Tarvo's CPU cost beside three open-source plug-ins doing related jobs, each
// loaded through JUCE's hosting as a host loads it, at its default settings,
// fed the same noise in blocks on one thread. The plug-ins take turns within
// every round, so a busy machine slows them alike, and the median of the
// rounds is reported as a table ready to paste.
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <iostream>
#include <iterator>
#include <sstream>
#include <vector>

namespace
{
constexpr auto usage = R"(Usage: tarvo_peer_bench [options]

Loads the Tarvo VST3 and three open-source peers from Debian's packages
(ZaMaximX2, LSP Multiband Compressor Stereo and Calf Multiband Limiter, as LV2)
into this process, feeds each the same stereo noise in blocks on one thread at
its default settings, and prints each one's share of one core (the thread's CPU
time inside processBlock over the audio's duration, median of the rounds) and
Tarvo's ratio to the cheapest peer, at 48 kHz / 512 and 44.1 kHz / 64.

  --tarvo BUNDLE   the Tarvo VST3 bundle (default: the one this build made)
  --seconds S      length of the noise (default 20)
  --rounds N       passes over all plug-ins, taking turns (default 5)
  --help           this text
)";

enum class Format
{
    vst3,
    lv2
};

struct Contender
{
    juce::String name;
    Format format;
    // What the format's findAllTypesForFile takes: a bundle path or a URI.
    juce::String identifier;
};

struct Setting
{
    double sampleRate;
    int blockSize;
};

constexpr Setting settings[] { { 48000.0, 512 }, { 44100.0, 64 } };

struct Options
{
    juce::File tarvo { TARVO_VST3_BUNDLE };
    double seconds = 20.0;
    int rounds = 5;
};

// Tarvo comes first; every other entry is a peer.
std::vector<Contender> contendersFor (const Options& options)
{
    return {
        { "Tarvo (VST3)", Format::vst3, options.tarvo.getFullPathName() },
        { "ZaMaximX2 (LV2)", Format::lv2, "urn:zamaudio:ZaMaximX2" },
        { "LSP Multiband Compressor Stereo (LV2)", Format::lv2, "http://lsp-plug.in/plugins/lv2/mb_compressor_stereo" },
        { "Calf Multiband Limiter (LV2)", Format::lv2, "http://calf.sourceforge.net/plugins/MultibandLimiter" },
    };
}

juce::Result readOptionValue (Options& options, const juce::String& flag, const juce::String& value)
{
    if (flag == "--tarvo")
        options.tarvo = juce::File::getCurrentWorkingDirectory().getChildFile (value);
    else if (flag == "--seconds")
        options.seconds = value.getDoubleValue();
    else if (flag == "--rounds")
        options.rounds = value.getIntValue();
    else
        return juce::Result::fail ("unknown option " + flag);

    return juce::Result::ok();
}

juce::Result parseOptions (const juce::StringArray& arguments, Options& options)
{
    for (int i = 0; i < arguments.size(); i += 2)
    {
        if (i + 1 == arguments.size())
            return juce::Result::fail ("missing value after " + arguments[i]);

        if (const auto result = readOptionValue (options, arguments[i], arguments[i + 1]); result.failed())
            return result;
    }

    if (options.seconds < 1.0 || options.seconds > 600.0)
        return juce::Result::fail ("--seconds must lie between 1 and 600");

    if (options.rounds < 1 || options.rounds > 99)
        return juce::Result::fail ("--rounds must lie between 1 and 99");

    return juce::Result::ok();
}

// A fixed seed: the same noise for every plug-in and every run.
juce::AudioBuffer<float> stereoNoise (double seconds, double sampleRate)
{
    constexpr float peak = 0.5f;
    juce::AudioBuffer<float> noise (2, juce::roundToInt (seconds * sampleRate));
    juce::Random random (9);

    for (int channel = 0; channel < noise.getNumChannels(); ++channel)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (channel, i, peak * (2.0f * random.nextFloat() - 1.0f));

    return noise;
}

std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormat& format, const Contender& contender,
                                                 const Setting& setting, juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> descriptions;
    format.findAllTypesForFile (descriptions, contender.identifier);

    if (descriptions.isEmpty())
    {
        error = "found no " + format.getName() + " plug-in " + contender.identifier;
        return {};
    }

    return format.createInstanceFromDescription (*descriptions.getFirst(), setting.sampleRate, setting.blockSize,
                                                 error);
}

bool hasTwoChannelsInAndOut (const juce::AudioPluginInstance& plugin)
{
    return plugin.getTotalNumInputChannels() == 2 && plugin.getTotalNumOutputChannels() == 2;
}

// Some LV2 plug-ins declare their two ports as two discrete channels rather
// than a stereo pair and accept no other layout: two channels in and out is
// what counts.
bool useStereo (juce::AudioPluginInstance& plugin)
{
    if (hasTwoChannelsInAndOut (plugin))
        return true;

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    return plugin.setBusesLayout (layout) && hasTwoChannelsInAndOut (plugin);
}

juce::Result prepareStereo (juce::AudioPluginInstance& plugin, const Setting& setting)
{
    if (! useStereo (plugin))
        return juce::Result::fail (plugin.getName() + " takes no stereo in and out");

    plugin.prepareToPlay (setting.sampleRate, setting.blockSize);

    // A VST3 plug-in reports what it changed while preparing, its latency
    // among it, through the host's message queue: those messages run now
    // rather than linger while it is timed.
    constexpr int settleMilliseconds = 50;
    juce::MessageManager::getInstance()->runDispatchLoopUntil (settleMilliseconds);
    return juce::Result::ok();
}

std::int64_t threadCpuNanoseconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::int64_t> (now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Feeds a copy of the signal through in whole blocks, processed in place, with
// denormals flushed to zero as a host's audio callback does, and returns the
// share of one core spent inside processBlock: this thread's CPU time over the
// duration of the audio. The clock is read once around the whole pass, since
// a reading can cost a system call of a microsecond or more, which per block
// would weigh on the cheapest plug-ins at small blocks; between the readings
// there is nothing but processBlock and pointing the block at the next slice.
double shareOfCore (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& signal, const Setting& setting)
{
    juce::AudioBuffer<float> audio (signal);
    const auto numBlocks = audio.getNumSamples() / setting.blockSize;
    juce::MidiBuffer midi;
    const juce::ScopedNoDenormals noDenormals;
    const auto before = threadCpuNanoseconds();

    for (int blockIndex = 0; blockIndex < numBlocks; ++blockIndex)
    {
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(),
                                        blockIndex * setting.blockSize, setting.blockSize);
        midi.clear();
        plugin.processBlock (block, midi);
    }

    const auto processingSeconds = 1.0e-9 * static_cast<double> (threadCpuNanoseconds() - before);
    const auto audioSeconds = numBlocks * setting.blockSize / setting.sampleRate;
    return processingSeconds / audioSeconds;
}

double median (std::vector<double> values)
{
    const auto middle = values.begin() + static_cast<std::ptrdiff_t> (values.size() / 2);
    std::nth_element (values.begin(), middle, values.end());
    return *middle;
}

juce::String settingLabel (const Setting& setting)
{
    std::ostringstream label;
    label << setting.sampleRate / 1000.0 << " kHz / " << setting.blockSize;
    return label.str();
}

struct Hosting
{
    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;

    juce::AudioPluginFormat& formatOf (const Contender& contender)
    {
        return contender.format == Format::vst3 ? static_cast<juce::AudioPluginFormat&> (vst3) : lv2;
    }
};

juce::String percent (double share)
{
    return juce::String (100.0 * share, 1);
}

// Progress, with each round's figures in the table's order: their spread shows
// how steady the machine was.
void printRound (const Setting& setting, int round, const Options& options,
                 const std::vector<std::vector<double>>& shares)
{
    std::cerr << settingLabel (setting) << ", round " << round + 1 << " of " << options.rounds << ", % of one core:";

    for (const auto& contenderShares : shares)
        std::cerr << ' ' << percent (contenderShares.back());

    std::cerr << '\n';
}

// Every contender's median share of one core at one setting, in the order given.
juce::Result measureSetting (Hosting& hosting, const std::vector<Contender>& contenders, const Setting& setting,
                             const Options& options, std::vector<double>& medians)
{
    const auto signal = stereoNoise (options.seconds, setting.sampleRate);
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;

    for (const auto& contender : contenders)
    {
        juce::String error;
        plugins.push_back (load (hosting.formatOf (contender), contender, setting, error));

        if (plugins.back() == nullptr)
            return juce::Result::fail (contender.name + ": " + error);

        if (const auto prepared = prepareStereo (*plugins.back(), setting); prepared.failed())
            return prepared;
    }

    const auto count = contenders.size();
    std::vector<std::vector<double>> shares (count);

    for (int round = 0; round < options.rounds; ++round)
    {
        // Each round starts with the next plug-in, so none always goes first.
        for (std::size_t turn = 0; turn < count; ++turn)
        {
            const auto index = (static_cast<std::size_t> (round) + turn) % count;
            shares[index].push_back (shareOfCore (*plugins[index], signal, setting));
        }

        printRound (setting, round, options, shares);
    }

    for (auto& plugin : plugins)
        plugin->releaseResources();

    for (const auto& contenderShares : shares)
        medians.push_back (median (contenderShares));

    return juce::Result::ok();
}

void printTable (const std::vector<Contender>& contenders, const std::vector<std::vector<double>>& mediansBySetting,
                 const Options& options)
{
    std::cout << "| per instance, % of one core |";

    for (const auto& setting : settings)
        std::cout << ' ' << settingLabel (setting) << " |";

    std::cout << "\n|---|";

    for (std::size_t column = 0; column < std::size (settings); ++column)
        std::cout << "---|";

    std::cout << '\n';

    for (std::size_t row = 0; row < contenders.size(); ++row)
    {
        std::cout << "| " << contenders[row].name << " |";

        for (const auto& medians : mediansBySetting)
            std::cout << ' ' << percent (medians[row]) << " |";

        std::cout << '\n';
    }

    std::cout << "| Tarvo / cheapest peer |";

    for (const auto& medians : mediansBySetting)
    {
        const auto cheapestPeer = *std::min_element (medians.begin() + 1, medians.end());
        std::cout << ' ' << juce::String (medians.front() / cheapestPeer, 2) << "x |";
    }

    std::cout << "\n\nOne stereo instance each at its default settings, " << options.seconds
              << " s of stereo noise per pass, CPU time of the processing thread; median of " << options.rounds
              << " rounds.\n";
}

juce::Result run (const Options& options)
{
    Hosting hosting;
    const auto contenders = contendersFor (options);
    std::vector<std::vector<double>> mediansBySetting;

    for (const auto& setting : settings)
    {
        mediansBySetting.emplace_back();

        if (const auto measured = measureSetting (hosting, contenders, setting, options, mediansBySetting.back());
            measured.failed())
            return measured;
    }

    printTable (contenders, mediansBySetting, options);
    return juce::Result::ok();
}
} // namespace

int main (int argc, char* argv[])
{
    const juce::StringArray arguments (argv + 1, argc - 1);

    if (arguments.contains ("--help") || arguments.contains ("-h"))
    {
        std::cout << usage;
        return 0;
    }

    Options options;

    if (const auto parsed = parseOptions (arguments, options); parsed.failed())
    {
        std::cerr << "tarvo_peer_bench: " << parsed.getErrorMessage() << "\n\n" << usage;
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    if (const auto result = run (options); result.failed())
    {
        std::cerr << "tarvo_peer_bench: " << result.getErrorMessage() << '\n';
        return 1;
    }

    return 0;
}
