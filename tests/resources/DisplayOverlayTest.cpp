/*
 * Checks the embedded display overlay, decoded once per suite into a shared static image. Its
 * alpha must stay within a band and fade along the diagonal, and three corner blocks must average
 * to expected tints. Every test first asserts that decoding worked, because the shared image is
 * empty if it failed. blockAverage reads a 16-pixel square, so callers must keep that square
 * inside the image.
 */
#include "ResourceImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

namespace
{
constexpr int blockSize = 16;

class DisplayOverlayTest : public ::testing::Test
{
protected:
    // Decoded once for this suite and for the tint suite derived from it. Teardown drops the image
    // so it is not held after the suite ends.
    static void SetUpTestSuite() { overlay = ResourceImages::displayOverlay(); }
    static void TearDownTestSuite() { overlay = {}; }

    // Mean straight (not premultiplied) colour and alpha of a square block.
    static juce::Colour blockAverage (int left, int top)
    {
        float red = 0.0f, green = 0.0f, blue = 0.0f, alpha = 0.0f;

        for (int y = top; y < top + blockSize; ++y)
        {
            for (int x = left; x < left + blockSize; ++x)
            {
                const auto pixel = overlay.getPixelAt (x, y);
                red += pixel.getFloatRed();
                green += pixel.getFloatGreen();
                blue += pixel.getFloatBlue();
                alpha += pixel.getFloatAlpha();
            }
        }

        // Dividing by all 256 pixels weights each one equally, whatever its alpha.
        const auto count = static_cast<float> (blockSize * blockSize);
        return juce::Colour::fromFloatRGBA (red / count, green / count, blue / count, alpha / count);
    }

    static juce::Image overlay;
};

juce::Image DisplayOverlayTest::overlay;

TEST_F (DisplayOverlayTest, AlphaStaysBetweenFourAnd150)
{
    ASSERT_TRUE (overlay.isValid());
    // Starting at the opposite extremes lets the first pixel set both.
    int lowest = 255, highest = 0;

    for (int y = 0; y < overlay.getHeight(); ++y)
    {
        for (int x = 0; x < overlay.getWidth(); ++x)
        {
            const int alpha = overlay.getPixelAt (x, y).getAlpha();
            lowest = std::min (lowest, alpha);
            highest = std::max (highest, alpha);
        }
    }

    EXPECT_GE (lowest, 4);
    EXPECT_LE (highest, 150);
}

TEST_F (DisplayOverlayTest, FadesFromTopLeftToBottomRight)
{
    ASSERT_TRUE (overlay.isValid());
    // For the 341-pixel overlay this is 325, the furthest block start that still fits.
    const auto last = overlay.getWidth() - blockSize;
    // This is above any 0–255 alpha, so the first block always passes.
    int previousAlpha = 256;

    for (int step = 0; step <= 4; ++step)
    {
        SCOPED_TRACE (step);
        // Integer division places the blocks at 0, 81, 162, 243 and 325 along the diagonal, and
        // each must be strictly more transparent than the one before.
        const auto corner = last * step / 4;
        const int alpha = blockAverage (corner, corner).getAlpha();
        EXPECT_LT (alpha, previousAlpha);
        previousAlpha = alpha;
    }

    // Beyond a steady fade, the two ends must also lie near the strong and faint ends of the alpha
    // band.
    EXPECT_GT (blockAverage (0, 0).getAlpha(), 130);
    EXPECT_LT (blockAverage (last, last).getAlpha(), 12);
}

struct TintCase
{
    const char* where;
    int left, top;
    juce::uint32 expectedRgb;
};

std::ostream& operator<< (std::ostream& stream, const TintCase& tint)
{
    return stream << tint.where;
}

class DisplayOverlayTintTest : public DisplayOverlayTest,
                               public ::testing::WithParamInterface<TintCase>
{
};

// The bottom right is nearly transparent, so its colour carries no weight.
TEST_P (DisplayOverlayTintTest, ShowsItsPastelTint)
{
    ASSERT_TRUE (overlay.isValid());
    const auto tint = blockAverage (GetParam().left, GetParam().top);
    const juce::Colour expected (GetParam().expectedRgb);

    // Each channel may stray by 24 of 255 from the expected tint.
    EXPECT_NEAR (tint.getRed(), expected.getRed(), 24);
    EXPECT_NEAR (tint.getGreen(), expected.getGreen(), 24);
    EXPECT_NEAR (tint.getBlue(), expected.getBlue(), 24);
}

// Each instance is named after its where field; 325 is the last block start on a 341-pixel side.
INSTANTIATE_TEST_SUITE_P (Corners, DisplayOverlayTintTest,
                          ::testing::Values (TintCase { "PeachTopLeft", 0, 0, 0xfff0e6 },
                                             TintCase { "YellowTopRight", 325, 0, 0xfff3c3 },
                                             TintCase { "PinkBottomLeft", 0, 325, 0xffc5da }),
                          [] (const auto& instance) { return std::string (instance.param.where); });
} // namespace
