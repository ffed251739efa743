/*
 * Exercises TVDisplay through its public state. Each test sets gain reductions, solo and bypass
 * flags or trace rings, paints through a juce::Graphics onto a native image, and then reads back
 * either the painted image or renderImage, the picture rendered before the texture is laid over
 * it. The static helpers alphaByte, triggerOffset and traceColumn are checked against hand-worked
 * numbers, and the mouse handlers against the hover and change-message results they should give.
 * Most tests need a size set first, because a display with no size renders nothing; the fixture
 * sets one in SetUp.
 */
#include "TVDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace
{
// The size the editor-sized tests use; the marker, column and baseline numbers worked out below
// all assume 510 by 120.
constexpr int displayWidth = 510;
constexpr int displayHeight = 120;

// The processor's trace rings, as the editor's timer hands them over.
struct TraceRings
{
    // Rows of atomics, which the display reads in place; std::atomic cannot be copied, so connect
    // hands over the rows themselves.
    std::atomic<float> maxima[TVDisplay::numBands][TVDisplay::traceSlots] {};
    std::atomic<float> minima[TVDisplay::numBands][TVDisplay::traceSlots] {};

    // A few periods of a sine per band, a different amplitude for each.
    void fillWithWaves()
    {
        for (int band = 0; band < TVDisplay::numBands; ++band)
        {
            // Band 0 swings by ±0.2 and each band above adds 0.07, so no two bands draw the same
            // wave.
            const float amplitude = 0.2f + 0.07f * static_cast<float> (band);

            for (int slot = 0; slot < TVDisplay::traceSlots; ++slot)
            {
                // Band b advances 0.05 (b + 1) radians per slot, so band 0 repeats about every 126
                // slots and each higher band repeats faster.
                const float value = amplitude * std::sin (static_cast<float> (slot) * 0.05f * static_cast<float> (band + 1));
                // Maxima sit 0.05 above the wave and minima 0.05 below, so every slot spans 0.1,
                // even at a zero crossing.
                maxima[band][slot] = value + 0.05f;
                minima[band][slot] = value - 0.05f;
            }
        }
    }

    void connect (TVDisplay& display, int band)
    {
        // The display reads this band from the rings directly, so the rings must stay alive for as
        // long as the display paints from them.
        display.maxTrace[band] = maxima[band];
        display.minTrace[band] = minima[band];
    }

    void connectAll (TVDisplay& display)
    {
        for (int band = 0; band < TVDisplay::numBands; ++band)
            connect (display, band);
    }
};

// Value-initialised by the braces, so every slot reads 0.0.
std::unique_ptr<TraceRings> makeSilentRings()
{
    // Heap allocation keeps the two per-band arrays of traceSlots atomics off the test's stack.
    return std::make_unique<TraceRings>();
}

std::unique_ptr<TraceRings> makeWaveRings()
{
    auto rings = std::make_unique<TraceRings>();
    rings->fillWithWaves();
    return rings;
}

void setAllGainReductions (TVDisplay& display, float gainReductionDb)
{
    for (auto& value : display.gainReduction)
        value = gainReductionDb;
}

// Paints the display into a native image, as the framework would, and returns it.
juce::Image paintIntoImage (TVDisplay& display, juce::Colour background = juce::Colours::transparentBlack)
{
    // juce::Image needs a positive size, so a display that was never resized paints into a 1 by 1
    // image instead.
    juce::Image target (juce::Image::ARGB, std::max (display.getWidth(), 1), std::max (display.getHeight(), 1), true,
                        juce::NativeImageType());
    // Filling with the caller's background lets a test see whether paint touched any pixel at all.
    target.clear (target.getBounds(), background);
    juce::Graphics g (target);
    display.paint (g);
    return target;
}

// The picture Blend2D rendered, before the texture was laid over it.
juce::Image renderedPicture (TVDisplay& display)
{
    paintIntoImage (display);
    // Copies of a juce::Image share pixel data, so without createCopy the next paint would
    // overwrite a picture that was already taken.
    return display.renderImage.createCopy();
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    // Walks the size of a only; callers pass two pictures of the same display size.
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

// An ARGB colour composited over opaque black, as it shows on the display's ground.
juce::Colour overBlack (std::uint32_t argb)
{
    const auto colour = juce::Colour (argb);
    // The stored colours carry an alpha, so a colour is compared as it blends onto black, not as
    // its raw value.
    return juce::Colours::black.overlaidWith (colour);
}

::testing::AssertionResult colourNear (juce::Colour actual, juce::Colour expected, int tolerance = 3)
{
    // Every channel, alpha included, may differ by up to the tolerance, which allows for
    // antialiasing and rounding in the blend.
    const auto near = [tolerance] (juce::uint8 a, juce::uint8 b) { return std::abs (a - b) <= tolerance; };

    if (near (actual.getRed(), expected.getRed()) && near (actual.getGreen(), expected.getGreen())
        && near (actual.getBlue(), expected.getBlue()) && near (actual.getAlpha(), expected.getAlpha()))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "got " << actual.toString() << ", expected " << expected.toString();
}

juce::MouseEvent mouseEventAt (TVDisplay& display, int x, int y, juce::ModifierKeys modifiers = {})
{
    const auto position = juce::Point<int> (x, y).toFloat();
    const auto now = juce::Time::getCurrentTime();
    // The display is both the event component and the originator, with a click count of 1 and no
    // drag, so the handlers see positions in the display's own coordinates.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &display, &display, now, position, now, 1, false);
}

class TVDisplayTest : public ::testing::Test
{
protected:
    // The size is set first, so that renderImage exists before any test paints.
    void SetUp() override { display.setSize (displayWidth, displayHeight); }

    TVDisplay display;
};
} // namespace

TEST (TVDisplayConstruction, PaintBeforeTheFirstResizeDrawsNothingAndHoldsNothing)
{
    // No setSize here, so the display keeps its zero size.
    TVDisplay display;
    display.gainReduction[0] = -6.0f;
    const auto background = juce::Colour (0xFF204060u);

    const auto target = paintIntoImage (display, background);

    // Paint stops before rendering: the image stays null, the target keeps its background, and the
    // hold never takes up the -6 dB.
    EXPECT_TRUE (display.renderImage.isNull());
    EXPECT_EQ (target.getPixelAt (0, 0), background);
    EXPECT_EQ (display.gainReductionHold[0], 0.0f);
}

TEST (TVDisplayConstruction, ResizeMakesAnArgbImageOfTheNewSize)
{
    TVDisplay display;
    // Sizing twice checks that the image follows the latest resize, not the first one.
    display.setSize (200, 50);
    display.setSize (displayWidth, displayHeight);

    EXPECT_EQ (display.renderImage.getFormat(), juce::Image::ARGB);
    EXPECT_EQ (display.renderImage.getWidth(), displayWidth);
    EXPECT_EQ (display.renderImage.getHeight(), displayHeight);
    EXPECT_TRUE (display.isOpaque());
}

TEST (TVDisplayConstruction, BrightnessGivesExactlyTheStoredTopByteOfEachColour)
{
    TVDisplay display;

    // Ties the brightness table to the colour table: converting each band's brightness gives
    // exactly the alpha byte its colour stores.
    for (int band = 0; band < TVDisplay::numBands; ++band)
        EXPECT_EQ (TVDisplay::alphaByte (display.bandBrightness[band]), display.bandColours[band] >> 24) << "band " << band;
}

TEST (TVDisplayAlphaByte, RoundsToNearestWithTiesToEvenAndClamps)
{
    const std::pair<float, std::uint32_t> cases[] {
        { 0.7f, 178u },  // 178.5: the even neighbour, band G's stored 0xB2
        { 0.5f, 128u },  // 127.5
        { 0.65f, 166u },
        { 0.0f, 0u },
        { -0.4f, 0u },
        { 1.0f, 255u },
        { 2.5f, 255u },
    };

    for (const auto& [opacity, expected] : cases)
        EXPECT_EQ (TVDisplay::alphaByte (opacity), expected) << "opacity " << opacity;
}

TEST_F (TVDisplayTest, HeldGainReductionTakesDeeperValuesAtOnceAndShrinksPerPaint)
{
    // A deeper reduction replaces the hold within a single paint.
    display.gainReduction[0] = -6.0f;
    paintIntoImage (display);
    EXPECT_FLOAT_EQ (display.gainReductionHold[0], -6.0f);

    display.gainReduction[0] = 0.0f;

    // With the input back at 0 dB, each paint multiplies the hold by 0.8: -6 becomes -4.8, then
    // -3.84, then -3.072.
    for (const float expected : { -4.8f, -3.84f, -3.072f })
    {
        paintIntoImage (display);
        EXPECT_FLOAT_EQ (display.gainReductionHold[0], expected);
    }

    // -3.072 × 0.8 = -2.4576 is still deeper than -2, so the decayed hold wins over the shallower
    // input.
    display.gainReduction[0] = -2.0f;
    paintIntoImage (display);
    EXPECT_FLOAT_EQ (display.gainReductionHold[0], -2.4576f);

    display.gainReduction[0] = -5.0f;
    paintIntoImage (display);
    // -5 dB is deeper than the hold and is taken at once; band 1 was never touched and stays at 0.
    EXPECT_FLOAT_EQ (display.gainReductionHold[0], -5.0f);
    EXPECT_EQ (display.gainReductionHold[1], 0.0f);
}

TEST_F (TVDisplayTest, MarkersWithoutReductionSitNearTheTopInEachBandsStoredColour)
{
    const auto picture = renderedPicture (display);

    for (int band = 0; band < TVDisplay::numBands; ++band)
    {
        SCOPED_TRACE ("band " + std::to_string (band));
        // Marker k covers x 4 + 63.125 k to 60.375 further; its bar y 10.67 to 14.67.
        const float left = 4.0f + 63.125f * static_cast<float> (band);
        const int inside = static_cast<int> (left + 55.0f); // clear of the glare in the corner
        const auto colour = overBlack (display.bandColours[band]);

        for (const int y : { 11, 12, 13 })
            EXPECT_TRUE (colourNear (picture.getPixelAt (inside, y), colour)) << "y " << y;

        if (band > 0) // band A's left end lies under the corner glare
        {
            // One pixel inside the left end shows the colour, and one pixel outside it is ground
            // black, as are the points past the right end and above and below the bar.
            EXPECT_TRUE (colourNear (picture.getPixelAt (static_cast<int> (left) + 1, 12), colour));
            EXPECT_TRUE (colourNear (picture.getPixelAt (static_cast<int> (left) - 1, 12), juce::Colours::black));
        }

        EXPECT_TRUE (colourNear (picture.getPixelAt (static_cast<int> (left + 60.375f) + 1, 12), juce::Colours::black));
        EXPECT_TRUE (colourNear (picture.getPixelAt (inside, 8), juce::Colours::black));
        EXPECT_TRUE (colourNear (picture.getPixelAt (inside, 16), juce::Colours::black));
    }
}

TEST_F (TVDisplayTest, MarkerDropsWithItsBandsReductionOnly)
{
    // At -4 dB the bar is centred at 120 (1 - sqrt 0.4) = 44.1.
    display.gainReduction[3] = -4.0f;
    const auto picture = renderedPicture (display);
    // x 223 and 286 fall near the middle of markers D and E; E checks that D's reduction moves no
    // other marker.
    const int bandD = static_cast<int> (4.0f + 63.125f * 3.0f + 30.0f);
    const int bandE = static_cast<int> (4.0f + 63.125f * 4.0f + 30.0f);

    EXPECT_TRUE (colourNear (picture.getPixelAt (bandD, 44), overBlack (display.bandColours[3])));
    EXPECT_TRUE (colourNear (picture.getPixelAt (bandD, 12), juce::Colours::black));
    EXPECT_TRUE (colourNear (picture.getPixelAt (bandE, 12), overBlack (display.bandColours[4])));
}

TEST_F (TVDisplayTest, SilentSlotsOfAFullyOpaqueTraceShowAsABarBelowTheCentreLine)
{
    // Zero rings make every slot of band B silent, and the -6 dB reduction makes its trace
    // eligible to draw.
    auto rings = makeSilentRings();
    rings->connect (display, 1);
    display.gainReduction[1] = -6.0f;

    const auto picture = renderedPicture (display);

    // Columns are narrower than their spacing, so a pixel is not quite fully covered.
    for (const int y : { 60, 61, 62, 63 })
        EXPECT_GT (picture.getPixelAt (300, y).getBlue(), 150) << "y " << y;

    // A silent column starts at the centre line, y 60, and is 4 high, so rows 58 and 65 stay
    // black.
    EXPECT_TRUE (colourNear (picture.getPixelAt (300, 58), juce::Colours::black));
    EXPECT_TRUE (colourNear (picture.getPixelAt (300, 65), juce::Colours::black));
}

TEST_F (TVDisplayTest, TracesAreInvisibleWhileNoBandHoldsAReduction)
{
    auto rings = makeWaveRings();
    // Neither display has any reduction, so connecting the waves must change no pixel.
    const auto withoutTraces = renderedPicture (display);

    TVDisplay connected;
    connected.setSize (displayWidth, displayHeight);
    rings->connectAll (connected);

    EXPECT_TRUE (samePixels (renderedPicture (connected), withoutTraces));
}

TEST_F (TVDisplayTest, OnlySoloedBandsShowTheirTraces)
{
    auto rings = makeWaveRings();
    rings->connectAll (display);
    setAllGainReductions (display, -6.0f);
    // Soloing band C should hide the traces of every other band, even though all bands are
    // reducing.
    display.soloed[2] = 1;
    const auto soloPicture = renderedPicture (display);

    TVDisplay onlyBandC;
    onlyBandC.setSize (displayWidth, displayHeight);
    rings->connect (onlyBandC, 2);
    setAllGainReductions (onlyBandC, -6.0f);

    TVDisplay allBands;
    allBands.setSize (displayWidth, displayHeight);
    rings->connectAll (allBands);
    setAllGainReductions (allBands, -6.0f);

    const auto bandCPicture = renderedPicture (onlyBandC);
    // The soloed picture matches a display with only band C connected, and the unsoloed display
    // differs from it, so the solo is what hid the other bands.
    EXPECT_TRUE (samePixels (soloPicture, bandCPicture));
    EXPECT_FALSE (samePixels (renderedPicture (allBands), bandCPicture));
}

TEST_F (TVDisplayTest, BypassDarkensThePictureAndWritesCentredTextOnTheBaseline)
{
    const auto normal = renderedPicture (display);
    display.bypassed = 1;
    const auto bypassed = renderedPicture (display);

    const int markerX = 100; // band B's marker, above the text
    // The bypassed marker's blue must fall below a third of its normal value.
    EXPECT_LT (bypassed.getPixelAt (markerX, 12).getBlue() * 3, normal.getPixelAt (markerX, 12).getBlue());

    // The text is a faint cyan: far more blue than red, unlike the white glare.
    const auto isText = [] (juce::Colour colour) { return colour.getBlue() - colour.getRed() > 15; };
    int textPixels = 0;
    int left = displayWidth;
    int right = -1;
    int bottom = -1;

    // Starting at row 20 and 4 pixels in from each side keeps the marker row and the borders out
    // of the count.
    for (int y = 20; y < displayHeight - 4; ++y)
    {
        for (int x = 4; x < displayWidth - 4; ++x)
        {
            // The normal picture must have no text-coloured pixel, so every hit counted below
            // comes from the bypass text.
            EXPECT_FALSE (isText (normal.getPixelAt (x, y))) << x << ", " << y;

            if (isText (bypassed.getPixelAt (x, y)))
            {
                ++textPixels;
                left = std::min (left, x);
                right = std::max (right, x);
                bottom = std::max (bottom, y);
            }
        }
    }

    // Over 2000 pixels rules out a few stray tinted pixels standing in for the text.
    EXPECT_GT (textPixels, 2000);
    EXPECT_GE (bottom, 85); // the baseline is at 0.73 of the height: 87
    EXPECT_LE (bottom, 87);

    // The origin centres the ink's width and then the ink starts at its own
    // offset from the origin.
    BLGlyphBufferCore glyphs;
    // Shaping the same string with the display's own font gives the ink bounds the display worked
    // from.
    bl_glyph_buffer_init (&glyphs);
    bl_glyph_buffer_set_text (&glyphs, "BYPASSED", SIZE_MAX, BL_TEXT_ENCODING_UTF8);
    BLTextMetrics metrics {};
    ASSERT_EQ (bl_font_get_text_metrics (&display.blFont, &glyphs, &metrics), BL_SUCCESS);
    bl_glyph_buffer_destroy (&glyphs);
    // The origin is half of the width the ink leaves free, truncated, and the ink then spans x0 to
    // x1 from that origin; the 1.5 pixel tolerance allows for antialiased edges.
    const double originX = std::trunc ((displayWidth - metrics.boundingBox.x1 + metrics.boundingBox.x0) * 0.5);
    EXPECT_NEAR (left, originX + metrics.boundingBox.x0, 1.5);
    EXPECT_NEAR (right, originX + metrics.boundingBox.x1, 1.5);
}

TEST_F (TVDisplayTest, TextureIsLaidFaintlyOverThePicture)
{
    // The difference bounds below assume a loaded texture, so the test stops here without one.
    ASSERT_TRUE (display.overlayImage.isValid());
    const auto target = paintIntoImage (display);
    int largestDifference = 0;

    for (int y = 0; y < displayHeight; ++y)
    {
        for (int x = 0; x < displayWidth; ++x)
        {
            const auto painted = target.getPixelAt (x, y);
            const auto rendered = display.renderImage.getPixelAt (x, y);
            // Tracks the largest change the overlay made to any colour channel anywhere; alpha is
            // left out.
            largestDifference = std::max ({ largestDifference, std::abs (painted.getRed() - rendered.getRed()),
                                            std::abs (painted.getGreen() - rendered.getGreen()),
                                            std::abs (painted.getBlue() - rendered.getBlue()) });
        }
    }

    // The texture's alpha tops out at 150 and is stored at a fifth of it.
    EXPECT_GT (largestDifference, 5);
    // 150 / 5 = 30, so the overlay moves a channel by about 30 at most, and 32 leaves room for
    // rounding.
    EXPECT_LE (largestDifference, 32);
}

namespace
{
// One display size and pixel scale for the texture test; its name also names the generated test.
struct TextureCase
{
    const char* name;
    int width;
    int height;
    float scale;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo (const TextureCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

// Paints into a target with the given pixel scale, as a window on a screen of
// that scale, or a snapshot at that scale, would.
juce::Image paintAtScale (TVDisplay& display, float scale, bool paintTheDisplay)
{
    // The target is the display size times the scale, rounded: the physical pixel size a window
    // has at that scale.
    juce::Image target (juce::Image::ARGB, juce::roundToInt (static_cast<float> (display.getWidth()) * scale),
                        juce::roundToInt (static_cast<float> (display.getHeight()) * scale), true,
                        juce::NativeImageType());
    juce::Graphics g (target);
    // Under the scale transform, the display paints in its logical coordinates.
    g.addTransform (juce::AffineTransform::scale (scale));

    if (paintTheDisplay)
    {
        display.paint (g);
    }
    else
    {
        // The reference path draws the current renderImage as it is, then stretches the whole
        // overlay over the display's logical bounds.
        g.drawImageTransformed (display.renderImage, juce::AffineTransform());
        g.drawImage (display.overlayImage, 0, 0, display.getWidth(), display.getHeight(), 0, 0,
                     display.overlayImage.getWidth(), display.overlayImage.getHeight());
    }

    return target;
}
} // namespace

class TVDisplayTexture : public ::testing::TestWithParam<TextureCase>
{
};

TEST_P (TVDisplayTexture, LandsWhereStretchingTheTextureAtThePaintsScaleWouldPutIt)
{
    const auto& testCase = GetParam();
    TVDisplay display;
    display.setSize (displayWidth, displayHeight);
    // A first paint at the editor size, so that the resize below happens to a display that has
    // already painted.
    paintAtScale (display, 1.0f, true);

    display.setSize (testCase.width, testCase.height);
    const auto painted = paintAtScale (display, testCase.scale, true);
    // This must come after the painted call, because it draws the renderImage and overlay that
    // paint left behind.
    const auto stretchedNow = paintAtScale (display, testCase.scale, false);

    EXPECT_TRUE (samePixels (painted, stretchedNow));
}

const TextureCase textureCases[] {
    { "EditorSize", displayWidth, displayHeight, 1.0f },
    { "EditorSizeOnADoubleScaleScreen", displayWidth, displayHeight, 2.0f },
    { "Resized", 300, 80, 1.0f },
    { "ResizedOnADoubleScaleScreen", 300, 80, 2.0f },
};

// The name generator uses each case's name, so the names must stay valid gtest names of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P (SizesAndScales, TVDisplayTexture, ::testing::ValuesIn (textureCases),
                          [] (const ::testing::TestParamInfo<TextureCase>& textureCase) { return std::string (textureCase.param.name); });

TEST (TVDisplayTrigger, FindsTheNewestDownwardZeroCrossingOfTheSlotMaxima)
{
    struct Case
    {
        const char* name;
        int writeIndex;
        std::vector<std::pair<int, float>> slots; // over a ring of fresh slots at -0.75
        int expectedOffset;
    };

    // Offsets count back from the newest slot, writeIndex - 1, wrapping around the ring. A
    // downward crossing is an older slot at or above 0 followed by a newer one at or below 0. Only
    // the 100 newest slots are searched, and -100 is the result when no crossing is found.
    const Case cases[] {
        { "no crossing", 0, {}, -100 },
        { "write index 0 tests 1199 and 1198 first", 0, { { 1199, -0.1f }, { 1198, 0.2f }, { 1100, -0.1f }, { 1099, 0.2f } }, 0 },
        { "zero on both sides counts", 0, { { 1199, 0.0f }, { 1198, 0.0f } }, 0 },
        { "older crossing", 0, { { 1150, -0.1f }, { 1149, 0.2f } }, -49 },
        { "crossing across the ring's start", 5, { { 0, -0.1f }, { 1199, 0.2f } }, -4 },
        { "oldest slot tested", 0, { { 1100, -0.1f }, { 1099, 0.2f } }, -99 },
        { "just beyond the search", 0, { { 1099, -0.1f }, { 1098, 0.2f } }, -100 },
        { "upward crossing ignored", 0, { { 1199, 0.3f }, { 1198, -0.2f } }, -100 },
    };

    for (const auto& testCase : cases)
    {
        // Every other slot reads -0.75, a negative value, so only the pairs listed can form a
        // crossing.
        std::vector<std::atomic<float>> ring (TVDisplay::traceSlots);

        for (auto& slot : ring)
            slot = -0.75f;

        for (const auto& [slot, value] : testCase.slots)
            ring[static_cast<size_t> (slot)] = value;

        EXPECT_EQ (TVDisplay::triggerOffset (ring.data(), testCase.writeIndex), testCase.expectedOffset) << testCase.name;
    }
}

TEST (TVDisplayGeometry, TraceColumnsSpanTheWidthAndScaleThreeQuartersToTheEdges)
{
    struct Case
    {
        int column;
        float slotMax, slotMin;
        BLRect expected;
    };

    const auto width = static_cast<float> (displayWidth);
    const auto height = static_cast<float> (displayHeight);
    // x runs from 508 at column 0 leftwards by about 0.845 per column, and each column is 0.765
    // wide. y maps 0.75 to the top and -0.75 to the bottom, with 4 added below the minimum. For
    // 0.375 and -0.15: top 60 - 30 = 30, bottom 60 + 12 + 4 = 76, height 46.
    const Case cases[] {
        { 0, 0.0f, 0.0f, { 508.0, 60.0, 0.765, 4.0 } },          // silent: a bar below the centre line
        { 598, 0.75f, -0.75f, { 2.69, 0.0, 0.765, 124.0 } },     // full scale, reaching 4 units past the bottom
        { 300, 0.375f, -0.15f, { 254.5, 30.0, 0.765, 46.0 } },
        { 10, 1e-12f, -1e-12f, { 499.55, 60.0, 0.765, 4.0 } },   // below the silence threshold
    };

    for (const auto& testCase : cases)
    {
        const auto rect = TVDisplay::traceColumn (testCase.column, testCase.slotMax, testCase.slotMin, width, height);
        SCOPED_TRACE ("column " + std::to_string (testCase.column));
        EXPECT_NEAR (rect.x, testCase.expected.x, 0.01);
        EXPECT_NEAR (rect.y, testCase.expected.y, 0.001);
        EXPECT_NEAR (rect.w, testCase.expected.w, 0.0001);
        EXPECT_NEAR (rect.h, testCase.expected.h, 0.001);
    }
}

TEST (TVDisplayHover, BandFollowsThePointersEighthOfTheWidth)
{
    TVDisplay display;
    // At 800 wide each eighth is exactly 100 pixels, which puts the band edges on round numbers.
    display.setSize (800, displayHeight);

    const std::pair<int, int> cases[] {
        { 0, 0 }, { 99, 0 }, { 100, 1 }, { 399, 3 }, { 400, 4 }, { 699, 6 }, { 700, 7 }, { 800, 7 }, { 1200, 7 }, { -5, 0 },
    };

    for (const auto& [x, band] : cases)
    {
        // The flag is cleared before each move, so the check sees that this move raised it; it is
        // raised even when the band stays the same, as at x 99.
        display.hoverChanged = 0;
        display.mouseMove (mouseEventAt (display, x, 50));
        EXPECT_EQ (display.hoveredBand, band) << "x " << x;
        EXPECT_EQ (display.hoverChanged, 1) << "x " << x;
    }
}

TEST (TVDisplayHover, LeavingOntoAComponentInsideKeepsTheBandLeavingTheBoundsClearsIt)
{
    TVDisplay display;
    display.setSize (displayWidth, displayHeight);
    // -2 before any hover, which is distinct from the -1 that a real exit leaves.
    EXPECT_EQ (display.hoveredBand, -2);

    const std::pair<juce::Point<int>, bool> exits[] {
        { { 200, 110 }, false },
        { { displayWidth - 1, displayHeight - 1 }, false },
        { { -1, 50 }, true },
        { { 200, -1 }, true },
        { { displayWidth, 50 }, true },
        { { 200, displayHeight }, true },
    };

    for (const auto& [position, leaves] : exits)
    {
        // The pointer re-enters at x 200 before each exit, which is band 3 when each band is 510/8
        // wide.
        display.mouseMove (mouseEventAt (display, 200, 50));
        display.hoverChanged = 0;
        display.mouseExit (mouseEventAt (display, position.x, position.y));
        // An exit point inside the bounds, the last column and row included, leaves the band and
        // the flag untouched. Any point outside clears the band to -1 and raises the flag.
        EXPECT_EQ (display.hoveredBand, leaves ? -1 : 3) << position.toString();
        EXPECT_EQ (display.hoverChanged, leaves ? 1 : 0) << position.toString();
    }
}

TEST (TVDisplayPress, PressesBeforeDeliveryGiveOneAsynchronousChangeMessage)
{
    struct CountingListener : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster* source) override
        {
            ++calls;
            lastSource = source;
        }

        int calls = 0;
        juce::ChangeBroadcaster* lastSource = nullptr;
    };

    TVDisplay display;
    display.setSize (displayWidth, displayHeight);
    CountingListener listener;
    display.addChangeListener (&listener);

    // Three presses, with different buttons and modifiers, all made before any pending message is
    // delivered.
    display.mouseDown (mouseEventAt (display, 10, 10));
    display.mouseDown (mouseEventAt (display, 400, 100, juce::ModifierKeys::rightButtonModifier));
    display.mouseDown (mouseEventAt (display, 250, 60, juce::ModifierKeys::shiftModifier));
    EXPECT_EQ (listener.calls, 0);

    // The pending broadcasts arrive as a single callback whose source is the display.
    display.dispatchPendingMessages();
    EXPECT_EQ (listener.calls, 1);
    EXPECT_EQ (listener.lastSource, &display);

    display.mouseDown (mouseEventAt (display, 10, 10));
    display.dispatchPendingMessages();
    EXPECT_EQ (listener.calls, 2);

    // listener was declared after display and is destroyed first, so it is removed before it goes
    // out of scope.
    display.removeChangeListener (&listener);
}
