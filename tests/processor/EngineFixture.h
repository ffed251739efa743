#pragma once

#include "ClipperEngine.h"

#include <gtest/gtest.h>

// An engine tuned the way the plug-in tunes its band engines, without
// oversampling unless a test asks for it.
class EngineFixture : public ::testing::Test
{
protected:
    static constexpr int blockSize = 256;
    static constexpr double sampleRate = 44100.0;

    void prepareEngine (int numChannels, bool oversample = false, double rate = sampleRate)
    {
        engine.attackRatio = 1.3f;
        engine.osRequested = oversample ? 1 : 0;
        engine.peakFallPerSample = 650.0f / static_cast<float> (rate);
        engine.kneeWidthDb = 0.52f;
        engine.kneeHalfWidthDb = 0.26f;
        engine.setClipperKnee (0.14f);
        engine.prepare (numChannels, blockSize, rate);
        engine.setLookAhead (10.0f);
    }

    ClipperEngine engine;
};
