#include "EngineFixture.h"
#include "TestSignals.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace
{
struct CurveCase
{
    float knee;
    int index;
    float value;
};

class ClipperCurve : public ::testing::TestWithParam<CurveCase>
{
};

// An engine in which only the clipper acts: no look-ahead, and a gain stage
// that never moves.
void prepareClipperOnly (ClipperEngine& engine, float knee, float thresholdDb)
{
    engine.setClipperKnee (knee);
    engine.prepare (1, 64, 44100.0);
    engine.setLookAhead (0.0f);
    engine.setThreshold (thresholdDb);
    engine.levelMatcher.gainDb[0] = 0.0f;
    engine.attackCoeff = 0.0f;
    engine.releaseCoeff = 0.0f;
}

// At a threshold of 0 dB a steady level is its own effective threshold, so
// every sample lands on the middle of the knee: 1 for a hard clip, 0.875 for
// the softest knee. Returns that gain, with the level match held at 0 dB.
float clippedMiddleOfTheKnee (ClipperEngine& engine)
{
    constexpr float input = 0.5f;
    engine.levelMatcher.gainDb[0] = 0.0f;
    engine.levelMatcher.prevGainDb[0] = 0.0f;
    auto block = TestSignals::constant (1, 64, input);
    engine.process (block, 64);
    return block.getSample (0, 63) / input;
}
} // namespace

TEST_P (ClipperCurve, HoldsTheKneeShape)
{
    ClipperEngine engine;
    engine.setClipperKnee (GetParam().knee);
    EXPECT_NEAR (engine.clipperCurve[GetParam().index].load(), GetParam().value, 1.0e-6f)
        << "knee " << GetParam().knee << " entry " << GetParam().index;
}

INSTANTIATE_TEST_SUITE_P (Entries, ClipperCurve,
                          ::testing::Values (
                              // Hard clip: straight to +-1, flat beyond.
                              CurveCase { 0.0f, 0, -1.0f }, CurveCase { 0.0f, 2000, -1.0f }, CurveCase { 0.0f, 3000, -0.5f },
                              CurveCase { 0.0f, 4000, 0.0f }, CurveCase { 0.0f, 5999, 0.9995f }, CurveCase { 0.0f, 6000, 1.0f },
                              CurveCase { 0.0f, 7999, 1.0f }, CurveCase { 0.0f, 8000, 1.0f },
                              // The softest knee spans 0.5..1.5 and passes 0.875 at 1.
                              CurveCase { 0.5f, 0, -1.0f }, CurveCase { 0.5f, 1, -1.0f }, CurveCase { 0.5f, 2000, -0.875f },
                              CurveCase { 0.5f, 4000, 0.0f }, CurveCase { 0.5f, 5000, 0.5f }, CurveCase { 0.5f, 6000, 0.875f },
                              CurveCase { 0.5f, 7000, 1.0f }, CurveCase { 0.5f, 7999, 1.0f }, CurveCase { 0.5f, 8000, 1.0f },
                              // The default softness of 28 %.
                              CurveCase { 0.14f, 6000, 0.965f }));

TEST (ClipperCurveShape, IsOddAndNeverAboveOne)
{
    for (float knee : { 0.0f, 1.0e-12f, 0.14f, 0.3f, 0.5f })
    {
        ClipperEngine engine;
        engine.setClipperKnee (knee);

        for (int i = 1; i < 4000; ++i)
        {
            ASSERT_NEAR (engine.clipperCurve[4000 - i].load(), -engine.clipperCurve[4000 + i].load(), 1.0e-6f) << knee;
            ASSERT_LE (std::abs (engine.clipperCurve[i].load()), 1.0f);
        }
    }
}

// Anything at twice the effective threshold or beyond comes out at exactly
// the threshold, however far out it lies.
TEST (ClipperLookup, FarOutsideTheTableGivesExactlyTheThreshold)
{
    for (float knee : { 0.0f, 0.14f, 0.5f })
    {
        for (float value : { 1.0f, -1.0f, 1.0e6f, -1.0e6f })
        {
            ClipperEngine engine;
            prepareClipperOnly (engine, knee, -12.0f);

            auto block = TestSignals::constant (1, 64, value);
            engine.process (block, 64);
            const float threshold = std::abs (value) * std::exp (-12.0f * 0.115129255f);
            EXPECT_NEAR (block.getSample (0, 63), std::copysign (threshold, value), threshold * 1.0e-5f) << knee << " " << value;
        }
    }
}

TEST (ClipperKneeChange, MadeBetweenBlocksIsInForceInTheNextBlock)
{
    ClipperEngine engine;
    prepareClipperOnly (engine, 0.0f, 0.0f);
    EXPECT_NEAR (clippedMiddleOfTheKnee (engine), 1.0f, 1.0e-4f);

    engine.setClipperKnee (0.5f);
    EXPECT_NEAR (clippedMiddleOfTheKnee (engine), 0.875f, 1.0e-4f);

    engine.setClipperKnee (0.0f);
    EXPECT_NEAR (clippedMiddleOfTheKnee (engine), 1.0f, 1.0e-4f);
}

// The softness control moves the knee from its own thread while the audio
// thread clips; run under the thread sanitizer this shows any curve entry
// the two share without synchronisation. Blocks that race a rebuild may
// read a mixture of the two curves, which stays between them.
TEST (ClipperKneeChange, IsPickedUpFromAnotherThread)
{
    ClipperEngine engine;
    prepareClipperOnly (engine, 0.0f, 0.0f);
    std::atomic<bool> turning { true };

    std::thread softness ([&engine, &turning] {
        for (int i = 0; i < 200; ++i)
            engine.setClipperKnee (i % 2 == 0 ? 0.5f : 0.0f);

        engine.setClipperKnee (0.5f);
        turning = false;
    });

    float lowest = 1.0f;
    float highest = 0.875f;

    do
    {
        const float clipped = clippedMiddleOfTheKnee (engine);
        lowest = std::min (lowest, clipped);
        highest = std::max (highest, clipped);
    } while (turning.load());

    softness.join();
    EXPECT_GE (lowest, 0.875f - 1.0e-4f);
    EXPECT_LE (highest, 1.0f + 1.0e-4f);
    EXPECT_NEAR (clippedMiddleOfTheKnee (engine), 0.875f, 1.0e-4f);
}

TEST (ClipperThreshold, LoweringMovesEveryChannelsMatchingGainUp)
{
    ClipperEngine engine;
    engine.prepare (2, 128, 44100.0);
    engine.setThreshold (-8.0f);
    const float before[] = { engine.levelMatcher.gainDb[0].load(), engine.levelMatcher.gainDb[1].load() };

    engine.setThreshold (-9.0f);

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR (engine.levelMatcher.gainDb[static_cast<size_t> (ch)].load() - before[ch], 0.5987f, 1.0e-4f);

    engine.setThreshold (-9.0f);
    EXPECT_NEAR (engine.levelMatcher.gainDb[0].load() - before[0], 0.5987f, 1.0e-4f);
}

TEST (ClipperThreshold, FactorFollowsTheNewThreshold)
{
    for (auto [threshold, factor] : { std::pair { -12.0f, -0.8320f }, std::pair { -8.0f, -0.5f },
                                      std::pair { -3.6f, -0.1468f }, std::pair { -3.0f, -0.1192f },
                                      std::pair { 0.0f, -0.0392f }, std::pair { 3.0f, -0.0121f } })
    {
        ClipperEngine engine;
        engine.setThreshold (threshold + 1.0f);
        const float before = engine.levelMatcher.gainDb[0].load();
        engine.setThreshold (threshold);
        EXPECT_NEAR (engine.levelMatcher.gainDb[0].load() - before, -factor, 1.0e-4f) << threshold;
        EXPECT_EQ (engine.thresholdDb.load(), threshold);
    }
}

// Moves down and up again do not cancel (each uses its new threshold's
// factor), so a burst of automation inside one block must not run the
// matching gain, and with it the output, away.
TEST (ClipperThreshold, ManyMovesWithinOneBlockStayBounded)
{
    ClipperEngine engine;
    engine.setClipperKnee (0.14f);
    engine.prepare (2, 128, 44100.0);

    for (int i = 0; i < 10000; ++i)
        engine.setThreshold (i % 2 == 0 ? -12.0f : 3.0f);

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_LE (std::abs (engine.levelMatcher.gainDb[static_cast<size_t> (ch)].load()), 20.0f);

    auto block = TestSignals::sine (2, 128, 200.0, 44100.0, 0.5f);
    engine.process (block, 128);
    EXPECT_TRUE (allFinite (block));
    EXPECT_LE (engine.levelMatcher.gainDb[0].load(), 5.0f);
}
