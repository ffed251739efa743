#include "AudioChecks.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

// Steinberg's interface headers do not meet our warning flags.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#pragma GCC diagnostic ignored "-Wshadow"
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
constexpr double defaultSampleRate = 44100.0;
constexpr int blockSize = 512;

// How each format presents the plug-in to a host.
struct FormatCase
{
    const char* name;
    std::function<std::unique_ptr<juce::AudioPluginFormat>()> createFormat;
    // What the format's findAllTypesForFile takes: a bundle path or a URI.
    juce::String identifier;
    // The folder to search first, for formats that find plug-ins by URI.
    juce::String searchPath;
    std::function<juce::String (const juce::String&)> hostParameterId;
    // LV2 carries no value-to-text function: its hosts format values themselves.
    bool showsOwnParameterTexts;
    // JUCE's LV2 hosting lists the parameters sorted by their URIs.
    bool keepsParameterOrder;
    // An LV2 bundle declares one fixed set of ports, the default stereo layout.
    bool acceptsMono;
};

void PrintTo (const FormatCase& formatCase, std::ostream* stream)
{
    *stream << formatCase.name;
}

const FormatCase vst3Case {
    "VST3",
    [] { return std::make_unique<juce::VST3PluginFormat>(); },
    TARVO_VST3_BUNDLE,
    {},
    // JUCE's VST3 client publishes each parameter under a 31-bit hash of its id.
    [] (const juce::String& id) { return juce::String (static_cast<juce::uint32> (id.hashCode()) & 0x7fffffffu); },
    true,
    true,
    true
};

const FormatCase lv2Case {
    "LV2",
    [] { return std::make_unique<juce::LV2PluginFormat>(); },
    TARVO_LV2_URI,
    juce::File (TARVO_LV2_BUNDLE).getParentDirectory().getFullPathName(),
    [] (const juce::String& id) { return "des:" TARVO_LV2_URI ":" + id; },
    false,
    false,
    false
};

struct ParameterRow
{
    const char* id;
    const char* name;
    float defaultValue;
    const char* defaultText;
};

const ParameterRow parameterRows[] {
    { "threshA", "Threshold A", -1.6f, "-1.6dB" },
    { "threshB", "Threshold B", -1.0f, "-1.0dB" },
    { "threshC", "Threshold C", 0.8f, "0.8dB" },
    { "threshD", "Threshold D", -0.5f, "-0.5dB" },
    { "threshE", "Threshold E", 0.0f, "0.0dB" },
    { "threshF", "Threshold F", 0.8f, "0.8dB" },
    { "threshG", "Threshold G", 1.8f, "1.8dB" },
    { "threshH", "Threshold H", 1.8f, "1.8dB" },
    { "threshold", "Threshold", -3.6f, "-3.6dB" },
    { "softness", "Softness", 28.0f, "28%" },
    { "mix", "Mix", 25.0f, "25%" },
    { "bypass", "Bypass", 0.0f, "Off" },
    { "soloA", "Solo A", 0.0f, "Off" },
    { "soloB", "Solo B", 0.0f, "Off" },
    { "soloC", "Solo C", 0.0f, "Off" },
    { "soloD", "Solo D", 0.0f, "Off" },
    { "soloE", "Solo E", 0.0f, "Off" },
    { "soloF", "Solo F", 0.0f, "Off" },
    { "soloG", "Solo G", 0.0f, "Off" },
    { "soloH", "Solo H", 0.0f, "Off" },
};

juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    return layout;
}

// A loud sweep from 40 Hz to 12 kHz with noise bursts: enough to drive every
// band into its clipper.
juce::AudioBuffer<float> loudTestSignal (double sampleRate, double seconds)
{
    const auto numSamples = static_cast<int> (seconds * sampleRate);
    juce::AudioBuffer<float> signal (2, numSamples);
    juce::Random random (17);
    double phase = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto progress = static_cast<double> (i) / numSamples;
        phase += juce::MathConstants<double>::twoPi * 40.0 * std::pow (300.0, progress) / sampleRate;
        const auto burst = (i / 4410) % 5 == 0 ? 0.5f * (2.0f * random.nextFloat() - 1.0f) : 0.0f;
        signal.setSample (0, i, 1.2f * static_cast<float> (std::sin (phase)) + burst);
        signal.setSample (1, i, 0.9f * static_cast<float> (std::sin (1.5 * phase)) - burst);
    }

    return signal;
}

class HostedPluginTest : public testing::TestWithParam<FormatCase>
{
protected:
    void SetUp() override
    {
        format = GetParam().createFormat();

        if (GetParam().searchPath.isNotEmpty())
            format->searchPathsForPlugins (juce::FileSearchPath (GetParam().searchPath), false, false);

        juce::OwnedArray<juce::PluginDescription> descriptions;
        format->findAllTypesForFile (descriptions, GetParam().identifier);
        ASSERT_EQ (descriptions.size(), 1) << "plug-ins found for " << GetParam().identifier;
        description = *descriptions.getFirst();

        plugin = createInstance();
        ASSERT_NE (plugin, nullptr);
    }

    std::unique_ptr<juce::AudioPluginInstance> createInstance()
    {
        juce::String error;
        auto instance = format->createInstanceFromDescription (description, defaultSampleRate, blockSize, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    void prepareStereo (double sampleRate)
    {
        ASSERT_TRUE (plugin->setBusesLayout (layoutOf (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo())));
        plugin->prepareToPlay (sampleRate, blockSize);
    }

    // LV2 reports latency through a port written while processing, VST3
    // through the host's message thread: a host learns it after one block and
    // a pass of its message loop.
    int reportedLatency()
    {
        juce::AudioBuffer<float> silence (2, blockSize);
        silence.clear();
        juce::MidiBuffer midi;
        plugin->processBlock (silence, midi);

        const auto deadline = juce::Time::getMillisecondCounter() + 2000;

        while (plugin->getLatencySamples() == 0 && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        return plugin->getLatencySamples();
    }

    const juce::HostedAudioProcessorParameter* findParameter (const juce::String& hostId) const
    {
        return findParameterOf (*plugin, hostId);
    }

    static juce::HostedAudioProcessorParameter* findParameterOf (juce::AudioPluginInstance& instance, const juce::String& hostId)
    {
        for (int index = 0; index < instance.getParameters().size(); ++index)
            if (auto* parameter = instance.getHostedParameter (index); parameter->getParameterID() == hostId)
                return parameter;

        return nullptr;
    }

    // The normalised values of the twenty parameters, as the host sees them.
    std::vector<float> settingsOf (juce::AudioPluginInstance& instance) const
    {
        std::vector<float> values;

        for (const auto& row : parameterRows)
        {
            const auto* parameter = findParameterOf (instance, GetParam().hostParameterId (row.id));
            values.push_back (parameter != nullptr ? parameter->getValue() : -1.0f);
        }

        return values;
    }

    // The settings a new instance shows once it has restored the state, as a
    // host reopening a project finds them.
    std::vector<float> settingsRestoredFrom (const juce::MemoryBlock& state)
    {
        auto reopened = createInstance();

        if (reopened == nullptr)
            return {};

        reopened->setStateInformation (state.getData(), static_cast<int> (state.getSize()));

        // An LV2 host learns the restored values from the plug-in's next run.
        EXPECT_TRUE (reopened->setBusesLayout (layoutOf (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo())));
        reopened->prepareToPlay (defaultSampleRate, blockSize);
        processSomeBlocks (*reopened, defaultSampleRate);
        return settingsOf (*reopened);
    }

    // Every parameter well away from its default, as a user leaves them.
    void setAwayFromDefaults (juce::AudioPluginInstance& instance) const
    {
        for (const auto& row : parameterRows)
        {
            auto* parameter = findParameterOf (instance, GetParam().hostParameterId (row.id));
            ASSERT_NE (parameter, nullptr) << row.id;
            const bool isSwitch = juce::String (row.defaultText) == "Off";
            const float high = isSwitch ? 1.0f : 0.9f;
            parameter->setValueNotifyingHost (parameter->getDefaultValue() < 0.5f ? high : 0.1f);
        }
    }

    // Opens the plug-in's window as a host does and lets the host's message
    // loop run while it is open.
    static void withEditorOpen (juce::AudioPluginInstance& instance, const std::function<void()>& whileOpen)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        runMessageLoop (300);
        whileOpen();
        runMessageLoop (300);
        instance.editorBeingDeleted (editor.get());
        editor.reset();
        runMessageLoop (100);
    }

    static void runMessageLoop (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    // A loaded machine may take longer than a few timer ticks to deliver what
    // the editor did, so a change that must come is waited for, up to a bound.
    static void runMessageLoopUntil (const std::function<bool()>& condition)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;

        while (! condition() && juce::Time::getMillisecondCounter() < deadline)
            runMessageLoop (20);
    }

    static void processSomeBlocks (juce::AudioPluginInstance& instance, double sampleRate)
    {
        auto signal = loudTestSignal (sampleRate, 0.2);
        juce::MidiBuffer midi;

        for (int start = 0; start + blockSize <= signal.getNumSamples(); start += blockSize)
        {
            juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), signal.getNumChannels(), start, blockSize);
            instance.processBlock (block, midi);
        }
    }

    juce::AudioBuffer<float> processInBlocks (const juce::AudioBuffer<float>& input)
    {
        juce::AudioBuffer<float> output (input);
        juce::MidiBuffer midi;

        for (int start = 0; start + blockSize <= output.getNumSamples(); start += blockSize)
        {
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), start, blockSize);
            plugin->processBlock (block, midi);
        }

        return output;
    }

    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

void expectSameSettings (const std::vector<float>& actual, const std::vector<float>& expected)
{
    ASSERT_EQ (actual.size(), expected.size());

    for (size_t index = 0; index < expected.size(); ++index)
        EXPECT_NEAR (actual[index], expected[index], 1.0e-4f) << parameterRows[index].id;
}

// Every format adds a bypass switch of its own for the host, next to ours.
TEST_P (HostedPluginTest, ShowsItsTwentyParametersWithNamesAndDefaults)
{
    auto parameters = plugin->getParameters();
    parameters.removeFirstMatchingValue (plugin->getBypassParameter());
    ASSERT_EQ (parameters.size(), static_cast<int> (std::size (parameterRows)));

    for (int index = 0; index < parameters.size(); ++index)
    {
        const auto& row = parameterRows[index];
        SCOPED_TRACE (row.id);
        const auto* parameter = findParameter (GetParam().hostParameterId (row.id));
        ASSERT_NE (parameter, nullptr);

        if (GetParam().keepsParameterOrder)
        {
            EXPECT_EQ (parameter, parameters[index]);
        }

        EXPECT_EQ (parameter->getName (64), row.name);
        const auto defaultText = parameter->getText (parameter->getDefaultValue(), 64);

        if (GetParam().showsOwnParameterTexts || parameter->isBoolean())
        {
            EXPECT_EQ (defaultText, row.defaultText);
        }
        else
        {
            EXPECT_NEAR (defaultText.getFloatValue(), row.defaultValue, 1.0e-4f);
        }
    }
}

TEST_P (HostedPluginTest, ReportsItsLatencyAfterPreparing)
{
    prepareStereo (defaultSampleRate);

    EXPECT_EQ (reportedLatency(), 2414);
}

TEST_P (HostedPluginTest, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto surround = juce::AudioChannelSet::create5point1();

    struct LayoutCase
    {
        const char* name;
        juce::AudioProcessor::BusesLayout layout;
        bool accepted;
    };

    const LayoutCase cases[] {
        { "mono to mono", layoutOf (mono, mono), GetParam().acceptsMono },
        { "stereo to stereo", layoutOf (stereo, stereo), true },
        { "mono to stereo", layoutOf (mono, stereo), false },
        { "stereo to mono", layoutOf (stereo, mono), false },
        { "5.1 to 5.1", layoutOf (surround, surround), false },
    };

    for (const auto& layoutCase : cases)
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layoutCase.layout), layoutCase.accepted) << layoutCase.name;
}

TEST_P (HostedPluginTest, ProcessesTenSecondsToFiniteOutputAtCommonRates)
{
    for (const auto sampleRate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (sampleRate);
        prepareStereo (sampleRate);

        const auto output = processInBlocks (loudTestSignal (sampleRate, 10.0));

        EXPECT_TRUE (allFinite (output));
        EXPECT_GT (output.getMagnitude (0, output.getNumSamples()), 0.01f);
        plugin->releaseResources();
    }
}

// A host may send any float as a parameter's normalised value. One that is
// not a number must leave the sound as it was; an infinite one is taken as
// the end of the range it points to.
class NonFiniteParameterTest : public HostedPluginTest
{
protected:
    struct Send
    {
        const char* id;
        float normalisedValue;
    };

    juce::AudioProcessorParameter& hostParameter (const char* id)
    {
        const auto hostId = GetParam().hostParameterId (id);

        for (int index = 0; index < plugin->getParameters().size(); ++index)
            if (auto* parameter = plugin->getHostedParameter (index); parameter->getParameterID() == hostId)
                return *parameter;

        throw std::runtime_error (std::string ("the plug-in shows no parameter ") + id);
    }

    // Ten seconds of the loud test signal through a fresh instance, with the
    // first sends delivered before the first block and the others halfway.
    juce::AudioBuffer<float> renderTenSeconds (const std::vector<Send>& atStart, const std::vector<Send>& halfway = {})
    {
        HostedPluginTest::SetUp();
        prepareStereo (defaultSampleRate);
        auto audio = loudTestSignal (defaultSampleRate, 10.0);
        const int numBlocks = audio.getNumSamples() / blockSize;
        juce::MidiBuffer midi;

        for (int index = 0; index < numBlocks; ++index)
        {
            if (index == 0 || index == numBlocks / 2)
                for (const auto& send : index == 0 ? atStart : halfway)
                    hostParameter (send.id).setValue (send.normalisedValue);

            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), index * blockSize, blockSize);
            plugin->processBlock (block, midi);
        }

        return audio;
    }

    static std::vector<Send> sendToAll (const std::vector<const char*>& ids, float normalisedValue)
    {
        std::vector<Send> sends;

        for (const char* id : ids)
            sends.push_back ({ id, normalisedValue });

        return sends;
    }
};

const std::vector<const char*> everyParameterButBypass {
    "threshA", "threshB", "threshC", "threshD", "threshE", "threshF", "threshG", "threshH", "threshold",
    "softness", "mix", "soloA", "soloB", "soloC", "soloD", "soloE", "soloF", "soloG", "soloH"
};

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// Bypass goes separately: switched on, it would hide what the others do.
TEST_P (NonFiniteParameterTest, NotANumberLeavesTheSoundAsItWas)
{
    const auto untouched = renderTenSeconds ({});

    for (const auto& ids : { std::vector<const char*> { "threshold", "softness", "mix", "threshC" },
                             std::vector<const char*> { "bypass", "soloB" } })
    {
        SCOPED_TRACE (ids.front());
        const auto nanSends = sendToAll (ids, notANumber);

        const auto output = renderTenSeconds (nanSends, nanSends);

        EXPECT_TRUE (allFinite (output));
        EXPECT_EQ (largestDifference (output, untouched), 0.0f);
    }
}

// Once a real value arrives again the sound follows it, the value it had
// before (mix at its default) as well as a new one.
TEST_P (NonFiniteParameterTest, ARealValueAfterwardsIsFollowed)
{
    const std::vector<Send> realValues { { "threshold", 0.2f }, { "softness", 0.9f }, { "mix", 0.25f }, { "threshC", 0.75f } };
    const auto expected = renderTenSeconds ({}, realValues);

    const auto output = renderTenSeconds (sendToAll ({ "threshold", "softness", "mix", "threshC" }, notANumber), realValues);

    EXPECT_TRUE (allFinite (output));
    EXPECT_EQ (largestDifference (output, expected), 0.0f);
}

TEST_P (NonFiniteParameterTest, InfiniteValuesGiveFiniteOutput)
{
    auto everyParameter = everyParameterButBypass;
    everyParameter.push_back ("bypass");

    EXPECT_TRUE (allFinite (renderTenSeconds (sendToAll (everyParameterButBypass, infinity))));
    EXPECT_TRUE (allFinite (renderTenSeconds (sendToAll (everyParameter, -infinity))));
}

// JUCE's hosting lists a VST3's programs only when there is more than one;
// hosts and Steinberg's validator read them from the unit information.
juce::StringArray vst3ProgramNames (juce::AudioPluginInstance& instance)
{
    struct ComponentFinder : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }

        Steinberg::FUnknown* component = nullptr;
    };

    ComponentFinder finder;
    instance.getExtensions (finder);
    auto* component = finder.component;
    juce::StringArray names;
    Steinberg::Vst::IUnitInfo* unitInfo = nullptr;

    if (component == nullptr
        || component->queryInterface (Steinberg::Vst::IUnitInfo::iid, reinterpret_cast<void**> (&unitInfo)) != Steinberg::kResultOk)
        return names;

    for (Steinberg::int32 list = 0; list < unitInfo->getProgramListCount(); ++list)
    {
        Steinberg::Vst::ProgramListInfo info {};
        unitInfo->getProgramListInfo (list, info);

        for (Steinberg::int32 program = 0; program < info.programCount; ++program)
        {
            Steinberg::Vst::String128 name {};
            unitInfo->getProgramName (info.id, program, name);
            names.add (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<juce::CharPointer_UTF16::CharType*> (name))));
        }
    }

    unitInfo->release();
    return names;
}

TEST_P (HostedPluginTest, ProgramHasAName)
{
    const auto names = juce::String (GetParam().name) == "VST3" ? vst3ProgramNames (*plugin)
                                                                 : juce::StringArray { plugin->getProgramName (0) };
    ASSERT_EQ (names.size(), 1);
    EXPECT_EQ (names[0], "Default");
}

TEST_P (HostedPluginTest, SavedStateBringsBackAllTwentySettingsInANewInstance)
{
    prepareStereo (defaultSampleRate);
    setAwayFromDefaults (*plugin);
    processSomeBlocks (*plugin, defaultSampleRate);
    const auto saved = settingsOf (*plugin);

    for (size_t index = 0; index < saved.size(); ++index)
        ASSERT_GT (std::abs (saved[index] - findParameter (GetParam().hostParameterId (parameterRows[index].id))->getDefaultValue()), 0.05f)
            << parameterRows[index].id;

    juce::MemoryBlock state;
    plugin->getStateInformation (state);

    expectSameSettings (settingsRestoredFrom (state), saved);
}

// Automation can send a parameter a value that is not a number. The sound
// keeps the parameter's last real value; the saved project must keep it too,
// and every other setting with it.
TEST_P (HostedPluginTest, SavedStateAfterNotANumberBringsBackWhatTheSoundUsed)
{
    for (const char* id : { "threshC", "mix", "soloD" })
    {
        SCOPED_TRACE (id);
        plugin = createInstance();
        ASSERT_NE (plugin, nullptr);
        prepareStereo (defaultSampleRate);
        setAwayFromDefaults (*plugin);
        processSomeBlocks (*plugin, defaultSampleRate);
        const auto soundsSettings = settingsOf (*plugin);

        auto* parameter = findParameterOf (*plugin, GetParam().hostParameterId (id));
        ASSERT_NE (parameter, nullptr);
        parameter->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
        processSomeBlocks (*plugin, defaultSampleRate);
        juce::MemoryBlock state;
        plugin->getStateInformation (state);

        expectSameSettings (settingsRestoredFrom (state), soundsSettings);
    }
}

// A host reopening a project restores the state, prepares, plays, and the
// user opens the window; later the host changes its rate with the window open.
TEST_P (HostedPluginTest, ProjectReloadAndANewRateWithTheWindowOpenKeepEverySetting)
{
    prepareStereo (defaultSampleRate);
    setAwayFromDefaults (*plugin);
    processSomeBlocks (*plugin, defaultSampleRate);
    const auto saved = settingsOf (*plugin);
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    plugin.reset();

    plugin = createInstance();
    ASSERT_NE (plugin, nullptr);
    plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    prepareStereo (defaultSampleRate);
    processSomeBlocks (*plugin, defaultSampleRate);

    withEditorOpen (*plugin, [this] {
        plugin->releaseResources();
        prepareStereo (48000.0);
        processSomeBlocks (*plugin, 48000.0);
    });

    processSomeBlocks (*plugin, 48000.0);
    expectSameSettings (settingsOf (*plugin), saved);
}

TEST_P (HostedPluginTest, FreshInstanceGetsTheMasterThresholdAtMinusThreeWhenItsWindowOpens)
{
    prepareStereo (defaultSampleRate);
    processSomeBlocks (*plugin, defaultSampleRate);

    const auto* threshold = findParameter (GetParam().hostParameterId ("threshold"));
    ASSERT_NE (threshold, nullptr);
    const auto atMinusThree = [threshold] { return std::abs (threshold->getValue() - 6.0f / 9.0f) < 1.0e-4f; };

    withEditorOpen (*plugin, [this, &atMinusThree] {
        runMessageLoopUntil ([this, &atMinusThree] {
            processSomeBlocks (*plugin, defaultSampleRate);
            return atMinusThree();
        });
    });

    EXPECT_TRUE (atMinusThree()) << threshold->getValue();
}

// Value-to-text functions reach hosts through VST3 only.
class ParameterTextTest : public HostedPluginTest
{
};

TEST_P (ParameterTextTest, ShowsValuesAcrossTheRangesInItsOwnTexts)
{
    struct TextCase
    {
        const char* id;
        float normalisedValue;
        const char* text;
    };

    const TextCase cases[] {
        { "threshold", 0.0f, "-9.0dB" }, { "threshold", 1.0f, "0.0dB" }, { "threshC", 1.0f, "3.0dB" },
        { "threshA", 0.0f, "-3.0dB" },   { "mix", 0.0f, "0%" },          { "mix", 1.0f, "100%" },
        { "softness", 1.0f, "100%" },    { "bypass", 1.0f, "On" },       { "soloH", 1.0f, "On" },
    };

    for (const auto& textCase : cases)
    {
        const auto* parameter = findParameter (GetParam().hostParameterId (textCase.id));
        ASSERT_NE (parameter, nullptr) << textCase.id;
        EXPECT_EQ (parameter->getText (textCase.normalisedValue, 64), textCase.text)
            << textCase.id << " at " << textCase.normalisedValue;
    }
}

std::string formatName (const testing::TestParamInfo<FormatCase>& formatInfo)
{
    return formatInfo.param.name;
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedPluginTest, testing::Values (vst3Case, lv2Case), formatName);
INSTANTIATE_TEST_SUITE_P (Formats, ParameterTextTest, testing::Values (vst3Case), formatName);
INSTANTIATE_TEST_SUITE_P (Formats, NonFiniteParameterTest, testing::Values (vst3Case), formatName);
} // namespace
