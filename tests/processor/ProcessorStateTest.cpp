#include "ParameterIds.h"
#include "ProcessorFixture.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
// A setting of all twenty parameters, each away from its default.
struct Setting
{
    const char* id;
    float value;
};

const Setting awaySettings[] = {
    { "threshA", 2.5f },   { "threshB", -2.2f },   { "threshC", -3.0f }, { "threshD", 1.1f }, { "threshE", 3.0f },
    { "threshF", -0.4f },  { "threshG", 0.0f },    { "threshH", -1.7f }, { "threshold", -7.3f },
    { "softness", 91.0f }, { "mix", 63.0f },       { "bypass", 1.0f },   { "soloA", 1.0f },   { "soloB", 1.0f },
    { "soloC", 1.0f },     { "soloD", 1.0f },      { "soloE", 1.0f },    { "soloF", 1.0f },   { "soloG", 1.0f },
    { "soloH", 1.0f },
};

float valueOf (const TarvoAudioProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

std::vector<float> settingsOf (const TarvoAudioProcessor& processor)
{
    std::vector<float> values;

    for (const char* id : ParameterIds::all)
        values.push_back (valueOf (processor, id));

    return values;
}

template <typename Case>
std::string caseName (const ::testing::TestParamInfo<Case>& caseInfo)
{
    return caseInfo.param.name;
}

void set (TarvoAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

juce::MemoryBlock savedAwayState()
{
    TarvoAudioProcessor source;

    for (const auto& setting : awaySettings)
        set (source, setting.id, setting.value);

    juce::MemoryBlock state;
    source.getStateInformation (state);
    return state;
}

// The saved state as the XML inside it, for cases that edit it.
std::unique_ptr<juce::XmlElement> savedAwayXml()
{
    const auto state = savedAwayState();
    return juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
}

juce::MemoryBlock wrapped (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

juce::MemoryBlock withValue (const char* id, const char* text)
{
    auto xml = savedAwayXml();

    for (auto* element : xml->getChildWithTagNameIterator ("PARAM"))
        if (element->getStringAttribute ("id") == id)
            element->setAttribute ("value", text);

    return wrapped (*xml);
}
} // namespace

TEST (ProcessorState, SavedStateBringsBackAllTwentyParameters)
{
    const auto state = savedAwayState();
    TarvoAudioProcessor restored;
    restored.setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    for (const auto& setting : awaySettings)
        EXPECT_NEAR (valueOf (restored, setting.id), setting.value, 1.0e-5f) << setting.id;

    EXPECT_FLOAT_EQ (restored.engines[0].thresholdDb.load(), -7.3f + 2.5f) << "the engines follow the restored values";
    EXPECT_EQ (restored.bypass.load(), 1);
    EXPECT_EQ (restored.settingsTouched.load(), 1);
}

TEST (ProcessorState, RestoringItsOwnStateAgainChangesNothing)
{
    TarvoAudioProcessor processor;
    set (processor, "mix", 40.0f);
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto before = settingsOf (processor);

    processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    EXPECT_EQ (settingsOf (processor), before);
}

namespace
{
// A state from another version of the plug-in: what it holds is taken, what
// it lacks keeps the value it had.
struct VersionCase
{
    const char* name;
    std::function<void (juce::XmlElement&)> edit;
    std::vector<const char*> keptIds;
};

void PrintTo (const VersionCase& versionCase, std::ostream* stream)
{
    *stream << versionCase.name;
}

class StateFromAnotherVersion : public ::testing::TestWithParam<VersionCase>
{
};
} // namespace

TEST_P (StateFromAnotherVersion, TakesWhatItKnowsAndKeepsTheRest)
{
    auto xml = savedAwayXml();
    GetParam().edit (*xml);
    const auto state = wrapped (*xml);

    TarvoAudioProcessor processor;
    set (processor, "mix", 40.0f);
    const auto before = settingsOf (processor);
    processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    for (size_t index = 0; index < std::size (awaySettings); ++index)
    {
        const auto& setting = awaySettings[index];
        const bool kept = std::find_if (GetParam().keptIds.begin(), GetParam().keptIds.end(),
                                        [&setting] (const char* id) { return std::strcmp (id, setting.id) == 0; })
                       != GetParam().keptIds.end();
        EXPECT_NEAR (valueOf (processor, setting.id), kept ? before[index] : setting.value, 1.0e-5f) << setting.id;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Versions, StateFromAnotherVersion,
    ::testing::Values (
        VersionCase { "NewerWithAParameterItDoesNotKnow",
                      [] (juce::XmlElement& xml) {
                          xml.setAttribute ("stateVersion", 7);
                          auto* extra = xml.createNewChildElement ("PARAM");
                          extra->setAttribute ("id", "ceiling");
                          extra->setAttribute ("value", 12345.0);
                          xml.createNewChildElement ("METERS")->setAttribute ("scale", "wide");
                      },
                      {} },
        VersionCase { "OlderWithoutSomeParameters",
                      [] (juce::XmlElement& xml) {
                          for (const char* id : { "mix", "soloH" })
                              xml.removeChildElement (xml.getChildByAttribute ("id", id), true);
                      },
                      { "mix", "soloH" } }),
    caseName<VersionCase>);

namespace
{
// Anything that is not a state of this plug-in, or one it cannot trust.
struct BadStateCase
{
    const char* name;
    std::function<juce::MemoryBlock()> bytes;
};

void PrintTo (const BadStateCase& badCase, std::ostream* stream)
{
    *stream << badCase.name;
}

class BadState : public ::testing::TestWithParam<BadStateCase>
{
};

juce::MemoryBlock randomBytes (int size, bool withHeader)
{
    juce::MemoryBlock block (static_cast<size_t> (size));
    juce::Random random (99);
    random.fillBitsRandomly (block.getData(), block.getSize());

    if (withHeader)
    {
        const auto valid = savedAwayState();
        block.copyFrom (valid.getData(), 0, 8);
    }

    return block;
}
} // namespace

TEST_P (BadState, IsRefusedAndLeavesEverySettingAsItWas)
{
    TarvoAudioProcessor processor;
    const auto before = settingsOf (processor);
    const auto block = GetParam().bytes();

    processor.setStateInformation (block.getSize() > 0 ? block.getData() : nullptr, static_cast<int> (block.getSize()));

    EXPECT_EQ (settingsOf (processor), before);
    EXPECT_EQ (processor.settingsTouched.load(), 0);
}

TEST (ProcessorState, NoDataAtAllIsRefused)
{
    TarvoAudioProcessor processor;
    const auto valid = savedAwayState();

    processor.setStateInformation (nullptr, 0);
    processor.setStateInformation (nullptr, 100);
    processor.setStateInformation (valid.getData(), 0);
    processor.setStateInformation (valid.getData(), -5);

    EXPECT_FLOAT_EQ (valueOf (processor, "threshold"), -3.6f);
    EXPECT_EQ (processor.settingsTouched.load(), 0);
}

INSTANTIATE_TEST_SUITE_P (
    States, BadState,
    ::testing::Values (
        BadStateCase { "Empty", [] { return juce::MemoryBlock(); } },
        BadStateCase { "Truncated",
                       [] {
                           auto state = savedAwayState();
                           state.setSize (state.getSize() / 2);
                           return state;
                       } },
        BadStateCase { "CutBeforeTheLastParameter",
                       [] {
                           auto state = savedAwayState();
                           state.setSize (state.getSize() - 40);
                           return state;
                       } },
        BadStateCase { "RandomBytes", [] { return randomBytes (4096, false); } },
        BadStateCase { "RandomBytesBehindAValidHeader", [] { return randomBytes (4096, true); } },
        BadStateCase { "HeaderPromisingMoreThanFollows", [] {
                           auto state = savedAwayState();
                           state.setSize (16);
                           return state;
                       } },
        BadStateCase { "PlainXmlWithoutTheWrapper",
                       [] {
                           const auto text = savedAwayXml()->toString();
                           return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
                       } },
        BadStateCase { "AnotherPluginsXml",
                       [] {
                           juce::XmlElement other ("OtherPluginSettings");
                           auto* mix = other.createNewChildElement ("PARAM");
                           mix->setAttribute ("id", "mix");
                           mix->setAttribute ("value", 80.0);
                           return wrapped (other);
                       } },
        BadStateCase { "AnotherParameterTreeWithoutOurVersion",
                       [] {
                           auto xml = savedAwayXml();
                           xml->removeAttribute ("stateVersion");
                           return wrapped (*xml);
                       } },
        BadStateCase { "HugeValue", [] { return withValue ("threshold", "1e30"); } },
        BadStateCase { "BeyondSinglePrecision", [] { return withValue ("mix", "1e300"); } },
        BadStateCase { "NaNValue", [] { return withValue ("softness", "nan"); } },
        BadStateCase { "InfiniteValue", [] { return withValue ("threshA", "-inf"); } },
        BadStateCase { "ValueOutsideItsRange", [] { return withValue ("mix", "150"); } },
        BadStateCase { "ValueThatIsNoNumber", [] { return withValue ("bypass", "on"); } },
        BadStateCase { "ValueWithTrailingText", [] { return withValue ("threshB", "-1.5dB"); } },
        BadStateCase { "EmptyValue", [] { return withValue ("soloC", ""); } }),
    caseName<BadStateCase>);

TEST_F (ProcessorFixture, OnlyAValueAwayFromItsDefaultCountsAsTouched)
{
    prepare();
    auto block = juce::AudioBuffer<float> (2, 512);
    block.clear();
    process (block);
    processor->prepareToPlay (48000.0, 256);
    EXPECT_EQ (processor->settingsTouched.load(), 0) << "preparing and processing touch nothing";

    setParameter ("mix", 25.0f);
    setParameter ("threshold", -3.6f);
    EXPECT_EQ (processor->settingsTouched.load(), 0) << "a host setting the values already in force";

    juce::MemoryBlock defaults;
    TarvoAudioProcessor().getStateInformation (defaults);
    processor->setStateInformation (defaults.getData(), static_cast<int> (defaults.getSize()));
    EXPECT_EQ (processor->settingsTouched.load(), 0) << "a host re-creating an untouched instance hands it its defaults";

    setParameter ("soloD", 1.0f);
    setParameter ("soloD", 0.0f);
    EXPECT_EQ (processor->settingsTouched.load(), 1) << "a change stays a change when undone";
}
