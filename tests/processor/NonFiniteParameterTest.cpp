#include "ProcessorFixture.h"

#include "AudioChecks.h"
#include "ParameterIds.h"

#include <limits>
#include <utility>

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

// Everything a parameter value can change: the engines' thresholds, clipper
// tables and mix, the bypass and solo flags.
struct Settings
{
    float thresholds[TarvoAudioProcessor::numEngines];
    float mixes[TarvoAudioProcessor::numEngines];
    float clipperKneePoints[TarvoAudioProcessor::numEngines];
    int bypass;
    int solo[TarvoAudioProcessor::numBands];
};

Settings readSettings (const TarvoAudioProcessor& processor)
{
    Settings settings {};

    for (int e = 0; e < TarvoAudioProcessor::numEngines; ++e)
    {
        settings.thresholds[e] = processor.engines[e].thresholdDb.load();
        settings.mixes[e] = processor.engines[e].mix.load();
        settings.clipperKneePoints[e] = processor.engines[e].clipperCurve[6000].load();
    }

    settings.bypass = processor.bypass.load();

    for (int band = 0; band < TarvoAudioProcessor::numBands; ++band)
        settings.solo[band] = processor.solo[band].load();

    return settings;
}

void expectSameSettings (const Settings& actual, const Settings& expected)
{
    for (int e = 0; e < TarvoAudioProcessor::numEngines; ++e)
    {
        EXPECT_EQ (actual.thresholds[e], expected.thresholds[e]) << "engine " << e;
        EXPECT_EQ (actual.mixes[e], expected.mixes[e]) << "engine " << e;
        EXPECT_EQ (actual.clipperKneePoints[e], expected.clipperKneePoints[e]) << "engine " << e;
    }

    EXPECT_EQ (actual.bypass, expected.bypass);

    for (int band = 0; band < TarvoAudioProcessor::numBands; ++band)
        EXPECT_EQ (actual.solo[band], expected.solo[band]) << "band " << band;
}

// A band offset moved while the master threshold holds no number adds to
// the master threshold that is still in force.
TEST_F (ProcessorFixture, ABandOffsetMovedWhileTheThresholdIsNotANumberUsesTheOneInForce)
{
    prepare();
    setParameter ("threshold", -6.0f);
    processor->parameters.getParameter ("threshold")->setValueNotifyingHost (notANumber);

    setParameter ("threshA", 2.0f);

    EXPECT_FLOAT_EQ (processor->engines[0].thresholdDb.load(), -6.0f + 2.0f);
    EXPECT_FLOAT_EQ (processor->engines[8].thresholdDb.load(), -6.0f * 0.67f);
}

// A host may send any float as a normalised value; one that is not a number
// goes through the parameter's range unchanged and reaches the tree.
class NonFiniteParameterTest : public ProcessorFixture, public testing::WithParamInterface<const char*>
{
protected:
    void sendNormalised (float value)
    {
        processor->parameters.getParameter (GetParam())->setValueNotifyingHost (value);
    }
};

TEST_P (NonFiniteParameterTest, NotANumberLeavesEverySettingAsItWas)
{
    prepare();
    const auto before = readSettings (*processor);

    sendNormalised (notANumber);
    expectSameSettings (readSettings (*processor), before);

    // The full read of the first block meets the value in the tree.
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    block.setSample (0, 100, 0.9f);
    process (block);
    expectSameSettings (readSettings (*processor), before);
    EXPECT_TRUE (allFinite (block));
}

// After a value that is not a number, a real one is followed again, whether
// it is the value from before or a new one.
TEST_P (NonFiniteParameterTest, ARealValueAfterwardsIsFollowed)
{
    prepare();
    const auto before = readSettings (*processor);
    const auto defaultValue = processor->parameters.getParameter (GetParam())->getDefaultValue();

    sendNormalised (notANumber);
    sendNormalised (defaultValue);
    expectSameSettings (readSettings (*processor), before);

    sendNormalised (notANumber);
    sendNormalised (1.0f);
    processor->updateParameters();

    TarvoAudioProcessor reference;
    reference.prepareToPlay (44100.0, 512);
    reference.parameters.getParameter (GetParam())->setValueNotifyingHost (1.0f);
    expectSameSettings (readSettings (*processor), readSettings (reference));
}

// The parameter's range turns an infinite normalised value into the end it
// points to, for every parameter, and the engines follow that end. (A switch
// keeps the infinite normalised value itself, but reads, and reaches the
// tree, as on or off.)
TEST_P (NonFiniteParameterTest, InfinityIsTheEndOfTheRange)
{
    prepare();

    for (const auto& [value, rangeEnd] : { std::pair { std::numeric_limits<float>::infinity(), 1.0f },
                                          std::pair { -std::numeric_limits<float>::infinity(), 0.0f } })
    {
        SCOPED_TRACE (value);
        auto* parameter = processor->parameters.getParameter (GetParam());

        sendNormalised (value);

        EXPECT_EQ (processor->parameters.getRawParameterValue (GetParam())->load(), parameter->convertFrom0to1 (rangeEnd));
        EXPECT_EQ (parameter->getCurrentValueAsText(), parameter->getText (rangeEnd, 64));
        TarvoAudioProcessor reference;
        reference.prepareToPlay (44100.0, 512);
        reference.parameters.getParameter (GetParam())->setValueNotifyingHost (rangeEnd);
        expectSameSettings (readSettings (*processor), readSettings (reference));
    }
}

std::string idName (const testing::TestParamInfo<const char*>& info)
{
    return info.param;
}

INSTANTIATE_TEST_SUITE_P (EveryParameter, NonFiniteParameterTest, testing::ValuesIn (ParameterIds::all), idName);
} // namespace
