/*
 * Checks the knob filmstrip: its shape as 129 stacked 65-pixel frames, transparent corners and a
 * dark opaque face in every frame, and a pointer that sweeps evenly across five sample frames. The
 * image is decoded once per suite into a shared static. pointerDegrees finds the pointer as the
 * brightest alpha-weighted pixel in a ring around the face centre.
 */
#include "ResourceImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace
{
constexpr int frameSize = 65;
constexpr int frameCount = 129;
constexpr float faceCentreX = 32.5f;
constexpr float faceCentreY = 32.0f;

class KnobFilmstripTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { filmstrip = ResourceImages::knobFilmstrip(); }
    static void TearDownTestSuite() { filmstrip = {}; }

    static juce::Colour pixelInFrame (int frame, int x, int y)
    {
        // Frame n fills rows n*65 to n*65+64, so row 10 of frame 2 is image row 140.
        return filmstrip.getPixelAt (x, frame * frameSize + y);
    }

    // Clockwise from straight up, in degrees, of the brightest pixel in a ring
    // inside the rim: where the pointer line runs.
    static float pointerDegrees (int frame)
    {
        float brightest = -1.0f;
        float degrees = 0.0f;

        for (int y = 0; y < frameSize; ++y)
        {
            for (int x = 0; x < frameSize; ++x)
            {
                // Offsets are measured from pixel centres, hence the added half pixel.
                const auto dx = static_cast<float> (x) + 0.5f - faceCentreX;
                const auto dy = static_cast<float> (y) + 0.5f - faceCentreY;
                const auto radius = std::hypot (dx, dy);

                if (radius < 13.0f || radius > 20.0f)
                    continue;

                const auto colour = pixelInFrame (frame, x, y);
                // Scaling by alpha stops faint, near-transparent pixels from winning.
                const auto brightness = colour.getPerceivedBrightness() * colour.getFloatAlpha();

                // The comparison is strictly greater, so on a tie the first pixel in row order
                // keeps the angle.
                if (brightness > brightest)
                {
                    brightest = brightness;
                    // Image y grows downward, so -dy points up. Straight up gives 0, a pixel due
                    // right (dx 10, dy 0) gives 90, and due left gives -90.
                    degrees = juce::radiansToDegrees (std::atan2 (dx, -dy));
                }
            }
        }

        return degrees;
    }

    static juce::Image filmstrip;
};

juce::Image KnobFilmstripTest::filmstrip;

TEST_F (KnobFilmstripTest, HoldsSquareFramesStackedVertically)
{
    ASSERT_TRUE (filmstrip.isValid());
    EXPECT_EQ (filmstrip.getWidth(), frameSize);
    EXPECT_EQ (filmstrip.getHeight(), frameCount * filmstrip.getWidth());
}

TEST_F (KnobFilmstripTest, EveryFrameHasTransparentCornersAndAnOpaqueDarkFace)
{
    ASSERT_TRUE (filmstrip.isValid());

    for (int frame = 0; frame < frameCount; ++frame)
    {
        SCOPED_TRACE (frame);

        for (const auto& corner : { juce::Point<int> (0, 0), { frameSize - 1, 0 }, { 0, frameSize - 1 }, { frameSize - 1, frameSize - 1 } })
            EXPECT_EQ (pixelInFrame (frame, corner.x, corner.y).getAlpha(), 0);

        // Pixel (32, 32) lies at the face centre.
        const auto face = pixelInFrame (frame, 32, 32);
        EXPECT_EQ (face.getAlpha(), 255);
        EXPECT_LT (face.getPerceivedBrightness(), 0.25f);
    }
}

struct PointerCase
{
    int frame;
    float degrees;
};

std::ostream& operator<< (std::ostream& stream, const PointerCase& pointer)
{
    return stream << "frame " << pointer.frame << " at " << pointer.degrees << " degrees";
}

class KnobPointerTest : public KnobFilmstripTest,
                        public ::testing::WithParamInterface<PointerCase>
{
};

TEST_P (KnobPointerTest, PointsWhereItsFrameSays)
{
    ASSERT_TRUE (filmstrip.isValid());
    EXPECT_NEAR (pointerDegrees (GetParam().frame), GetParam().degrees, 6.0f);
}

// Frame 0 at half past seven, frame 64 straight up, frame 128 at half past
// four, in equal clockwise steps.
INSTANTIATE_TEST_SUITE_P (Sweep, KnobPointerTest,
                          ::testing::Values (PointerCase { 0, -135.0f },
                                             PointerCase { 32, -67.5f },
                                             PointerCase { 64, 0.0f },
                                             PointerCase { 96, 67.5f },
                                             PointerCase { 128, 135.0f }),
                          [] (const auto& instance) { return "Frame" + std::to_string (instance.param.frame); });
} // namespace
