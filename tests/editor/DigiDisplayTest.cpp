/*
 * Paints a DigiDisplay into an image, mostly at 51 by 16, and checks its pixels. The left and
 * right edge columns have fixed greys, the field is black, and a grey glint fills a square near
 * the top-left corner and fades along the diagonal. For several readings, the text must be a
 * single centred line in a given cyan. The last test resizes the display before painting, to show
 * that the layout follows the current size.
 */
#include "DigiDisplay.h"
#include "PixelChecks.h"

#include <gtest/gtest.h>

#include <ostream>

namespace
{
// Pixels are compared with these colours exactly.
const juce::Colour black (0xFF000000);
const juce::Colour leftEdge (0xFF808080);
const juce::Colour rightEdge (0xFFB2B2B2);
// 0xE633FFFF laid over the black field.
const juce::Colour cyanOnBlack (0xFF2EE6E6);

// Green and blue must each exceed red by more than 40. This picks out anti-aliased ink but rejects
// the grey glint, where all three are equal, and the black field.
bool isCyan (juce::Colour pixel)
{
    return pixel.getGreen() > pixel.getRed() + 40 && pixel.getBlue() > pixel.getRed() + 40;
}

class DigiDisplayTest : public ::testing::Test
{
protected:
    // The same 51 by 16 size the editor gives its loudness displays.
    void SetUp() override { display.setSize (51, 16); }

    juce::Image snapshot() { return display.createComponentSnapshot (display.getLocalBounds()); }

    // Pixels the glint leaves alone: those outside its square (2, 1, h - 2, h - 2),
    // and those whose centre lies on or beyond the line x + y = h, where its
    // gradient has faded to nothing.
    static bool outsideGlint (int x, int y, int height)
    {
        const auto insideSquare = x >= 2 && x < height && y >= 1 && y < height - 1;
        // With height 16, pixel (2, 1) gives 2 + 1 + 1 = 4, which is inside the glint. Pixel (7,
        // 8) gives 16, which is outside and so must be black.
        return ! insideSquare || x + y + 1 >= height;
    }

    DigiDisplay display;
};

TEST_F (DigiDisplayTest, EmptyTextDrawsOnlyTheFieldTheGlintAndTheEdges)
{
    const auto image = snapshot();

    for (int y = 0; y < 16; ++y)
    {
        SCOPED_TRACE (y);
        EXPECT_EQ (image.getPixelAt (0, y), leftEdge);
        EXPECT_EQ (image.getPixelAt (50, y), rightEdge);

        for (int x = 1; x < 50; ++x)
        {
            if (outsideGlint (x, y, 16))
            {
                EXPECT_EQ (image.getPixelAt (x, y), black) << "at x " << x;
            }
        }
    }
}

TEST_F (DigiDisplayTest, GlintIsBrightestInTheTopLeftCornerAndFadesAlongTheDiagonal)
{
    const auto image = snapshot();
    // Starts above any 8-bit channel, so the first step always passes.
    auto previous = 256;

    for (int step = 0; step < 7; ++step)
    {
        // Walks down the diagonal from the glint's corner pixel. Each step must be grey and darker
        // than the one before.
        const auto pixel = image.getPixelAt (2 + step, 1 + step);
        SCOPED_TRACE (step);
        EXPECT_EQ (pixel.getRed(), pixel.getGreen());
        EXPECT_EQ (pixel.getRed(), pixel.getBlue());
        EXPECT_LT (pixel.getRed(), previous);
        previous = pixel.getRed();
    }

    // The corner pixel lies a quarter of the way along the gradient.
    EXPECT_NEAR (image.getPixelAt (2, 1).getRed(), 57, 6);
    EXPECT_EQ (image.getPixelAt (7, 8), black);
}

struct TextCase
{
    const char* text;
};

std::ostream& operator<< (std::ostream& stream, const TextCase& c)
{
    return stream << '"' << c.text << '"';
}

class DigiDisplayText : public DigiDisplayTest,
                        public ::testing::WithParamInterface<TextCase>
{
};

TEST_P (DigiDisplayText, ShowsTheTextCentredOnOneLineInCyan)
{
    display.text = GetParam().text;
    const auto image = snapshot();
    // Searches only the field between the two edge columns. The centre of this rectangle is (25.5,
    // 8).
    const auto inked = PixelChecks::boundsWhere (image, { 1, 0, 49, 16 }, isCyan);
    juce::Colour brightest;

    for (int y = 0; y < 16; ++y)
    {
        for (int x = 1; x < 50; ++x)
        {
            const auto pixel = image.getPixelAt (x, y);

            // Glint pixels are skipped because the grey would brighten the ink. What remains is
            // the plain colour of the text.
            if (isCyan (pixel) && outsideGlint (x, y, 16) && pixel.getGreen() > brightest.getGreen())
                brightest = pixel;
        }
    }

    ASSERT_FALSE (inked.isEmpty());
    EXPECT_NEAR (inked.toFloat().getCentreX(), 25.5f, 1.5f);
    EXPECT_NEAR (inked.toFloat().getCentreY(), 8.0f, 2.5f);
    EXPECT_LE (inked.getHeight(), 13) << "one line of characters at height 16";
    EXPECT_TRUE (PixelChecks::closeColours (brightest, cyanOnBlack, 3)) << brightest.toDisplayString (true);
}

INSTANTIATE_TEST_SUITE_P (Readings,
                          DigiDisplayText,
                          ::testing::Values (TextCase { "-14.2" }, TextCase { "N/A" }, TextCase { "-200.0" }));

TEST_F (DigiDisplayTest, LaysOutForTheSizeItHasWhenItPaints)
{
    // Resized after SetUp has already run, so only a layout made at paint time could match the
    // checks below.
    display.setSize (80, 20);
    const auto image = snapshot();

    EXPECT_EQ (image.getPixelAt (0, 19), leftEdge);
    EXPECT_EQ (image.getPixelAt (79, 19), rightEdge);
    EXPECT_EQ (image.getPixelAt (50, 10), black);
    // The glint square now reaches to x 19 and y 18 and fades out at x + y = 20.
    EXPECT_GT (image.getPixelAt (2, 1).getRed(), 0);
    EXPECT_GT (image.getPixelAt (8, 8).getRed(), 0);
    // 10 + 10 + 1 = 21, which is at or beyond the height of 20, so the glint leaves this pixel
    // black.
    EXPECT_EQ (image.getPixelAt (10, 10), black);
}
} // namespace
