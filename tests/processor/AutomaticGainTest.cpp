/*
 * Checks nextAutomaticGainDb, which turns the current gain in dB, two level readings in dB and a
 * block duration in seconds into the next gain. The tests show equal readings leaving the gain as
 * it is, a ceiling of 9 dB, and a zero-length block returning the gain unchanged.
 */
#include "AutomaticGain.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// 512 samples at 48 kHz, about 0.0107 s per block.
constexpr float blockAt48k = 512.0f / 48000.0f;
} // namespace

TEST (AutomaticGain, WorkedExampleAt48k)
{
    EXPECT_NEAR (nextAutomaticGainDb (0.0f, -14.0f, -20.0f, blockAt48k), 0.00595f, 1.0e-5f);
}

TEST (AutomaticGain, EqualReadingsHoldTheGain)
{
    EXPECT_EQ (nextAutomaticGainDb (1.5f, -18.0f, -18.0f, blockAt48k), 1.5f);
}

TEST (AutomaticGain, StaysWithinItsLimits)
{
    EXPECT_EQ (nextAutomaticGainDb (9.0f, -10.0f, -30.0f, blockAt48k), 9.0f);
    EXPECT_EQ (nextAutomaticGainDb (-3.0f, -30.0f, -10.0f, blockAt48k), -3.0f);

    float gain = 0.0f;

    // 100000 blocks is about 1067 seconds, long enough for the gain to settle within 0.001 dB of
    // the ceiling.
    for (int block = 0; block < 100000; ++block)
    {
        gain = nextAutomaticGainDb (gain, -10.0f, -200.0f, blockAt48k);
        ASSERT_LE (gain, 9.0f);
    }

    EXPECT_NEAR (gain, 9.0f, 1.0e-3f);
}

TEST (AutomaticGain, QuietInputOnlyLetsTheGainFallBackTowardsZero)
{
    EXPECT_EQ (nextAutomaticGainDb (2.0f, -60.0f, -70.0f, blockAt48k), 2.0f);
    EXPECT_LT (nextAutomaticGainDb (2.0f, -60.0f, -50.0f, blockAt48k), 2.0f);
    EXPECT_GT (nextAutomaticGainDb (0.0f, -60.0f, -70.0f, blockAt48k), 0.0f) << "0 dB itself may be left";
}

TEST (AutomaticGain, EmptyBlockKeepsAFiniteGain)
{
    for (float gain : { -3.0f, 0.0f, 4.0f, 9.0f })
    {
        const float next = nextAutomaticGainDb (gain, -10.0f, -40.0f, 0.0f);
        EXPECT_TRUE (std::isfinite (next));
        EXPECT_EQ (next, gain);
    }
}
