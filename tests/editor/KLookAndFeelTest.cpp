/*
 * Checks KLookAndFeel's painting against pictures drawn by hand or against fixed pixels.
 * filmstripFrame is tested on its own: which frame of the knob strip a position picks, and where
 * the frame's square lands inside an area. The fixture then attaches one look and feel to a rotary
 * slider and a text button. It compares their snapshots with the strip image, an Inter Bold
 * rendering, the toggle colours and direct calls to the drawing methods. Popup fonts and the value
 * bubble come last, including a check that making popup fonts leaves the button's text unchanged.
 */
#include "KLookAndFeel.h"
#include "PixelChecks.h"

#include "TarvoBinaryData.h"

#include <gtest/gtest.h>

#include <ostream>
#include <utility>

namespace
{
// Frames are 65 by 65 and stacked downward: 8385 / 65 gives 129 frames, numbered 0 to 128.
constexpr int stripWidth = 65;
constexpr int stripHeight = 8385;

using PixelChecks::closeColours;
using PixelChecks::sameImages;

//==============================================================================
struct PositionCase
{
    // Knob position from 0 to 1.
    float position;
    int frame;
};

std::ostream& operator<< (std::ostream& stream, const PositionCase& c)
{
    return stream << "position " << c.position << " -> frame " << c.frame;
}

class FilmstripFramePosition : public ::testing::TestWithParam<PositionCase>
{
};

// Frame is the position times 128, rounded up: 0.001 gives 0.128 and so frame 1, 1/128 gives
// exactly 1, and 0.0079 gives 1.0112 and so frame 2.
TEST_P (FilmstripFramePosition, PicksTheFrameByRoundingUp)
{
    const auto frame = KLookAndFeel::filmstripFrame (stripWidth, stripHeight, GetParam().position, { 0, 0, 65, 65 });

    // Source is the frame's square in the strip, at x 0 and y frame times 65.
    EXPECT_EQ (frame.source.toString(), juce::Rectangle<int> (0, GetParam().frame * stripWidth, stripWidth, stripWidth).toString());
}

INSTANTIATE_TEST_SUITE_P (Positions,
                          FilmstripFramePosition,
                          ::testing::Values (PositionCase { 0.0f, 0 },
                                             PositionCase { 1.0f, 128 },
                                             PositionCase { 0.5f, 64 },
                                             PositionCase { 0.001f, 1 },
                                             PositionCase { 1.0f / 128.0f, 1 },
                                             PositionCase { 0.0079f, 2 }));

//==============================================================================
struct AreaCase
{
    juce::Rectangle<int> area;
    juce::Rectangle<int> destination;
};

std::ostream& operator<< (std::ostream& stream, const AreaCase& c)
{
    return stream << "area " << c.area.toString() << " -> " << c.destination.toString();
}

class FilmstripFrameArea : public ::testing::TestWithParam<AreaCase>
{
};

TEST_P (FilmstripFrameArea, CentresTheLargestEvenSquareThatFits)
{
    // Position stays at 0.5; only the destination square is compared.
    const auto frame = KLookAndFeel::filmstripFrame (stripWidth, stripHeight, 0.5f, GetParam().area);

    EXPECT_EQ (frame.destination.toString(), GetParam().destination.toString());
}

// The corner is truncated toward zero: -0.5 becomes 0 at the origin, 9.5 becomes 9 further in.
INSTANTIATE_TEST_SUITE_P (Areas,
                          FilmstripFrameArea,
                          ::testing::Values (AreaCase { { 0, 0, 62, 62 }, { 0, 0, 60, 60 } },
                                             AreaCase { { 0, 0, 67, 67 }, { 0, 0, 66, 66 } },
                                             AreaCase { { 0, 0, 51, 51 }, { 0, 0, 50, 50 } },
                                             AreaCase { { 0, 0, 80, 60 }, { 9, 0, 58, 58 } },
                                             AreaCase { { 0, 0, 60, 80 }, { 0, 9, 58, 58 } },
                                             AreaCase { { 10, 20, 62, 62 }, { 9, 19, 60, 60 } }));

//==============================================================================
class KLookAndFeelTest : public ::testing::Test
{
protected:
    // Decodes the embedded PNG through JUCE's image cache.
    static juce::Image filmstrip()
    {
        return juce::ImageCache::getFromMemory (TarvoBinaryData::knobFilmstripPng, TarvoBinaryData::knobFilmstripPngSize);
    }

    // The 62-unit knob of the fixture shows its frame at (0, 0) with side 60.
    juce::Image frameDrawnByHand (int frame)
    {
        // Transparent and the size of the knob, so untouched pixels match the snapshot's empty
        // ones.
        juce::Image image (juce::Image::ARGB, knob.getWidth(), knob.getHeight(), true);
        juce::Graphics g (image);
        // Scales the 65-unit frame at row frame into the 60-unit square.
        g.drawImage (filmstrip(), 0, 0, 60, 60, 0, frame * stripWidth, stripWidth, stripWidth);
        return image;
    }

    static juce::Image snapshotOf (juce::Component& component)
    {
        // Renders the component through its own paint, using whatever look and feel is attached.
        return component.createComponentSnapshot (component.getLocalBounds());
    }

    // Calls the drawing methods directly with any background colour and hover or press state, so
    // the result can be set against the button's own snapshot.
    juce::Image paintButtonDirectly (juce::Colour background, bool highlighted, bool down)
    {
        juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
        juce::Graphics g (image);
        lookAndFeel.drawButtonBackground (g, button, background, highlighted, down);
        lookAndFeel.drawButtonText (g, button, highlighted, down);
        return image;
    }

    void SetUp() override
    {
        // With no text box and a range of 0 to 1, the whole 62 by 62 bounds hold the frame and the
        // slider's value is the filmstrip position.
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        knob.setRange (0.0, 1.0);
        knob.setSize (62, 62);
        knob.setLookAndFeel (&lookAndFeel);

        button.setButtonText ("S");
        button.setSize (24, 16);
        button.setLookAndFeel (&lookAndFeel);
    }

    void TearDown() override
    {
        // Detaches both components so that none still points at lookAndFeel while the members are
        // destroyed.
        knob.setLookAndFeel (nullptr);
        button.setLookAndFeel (nullptr);
    }

    KLookAndFeel lookAndFeel;
    juce::Slider knob;
    juce::TextButton button;
};

TEST_F (KLookAndFeelTest, KnobPaintsItsFrameWhateverItsRotaryAngles)
{
    struct Angles
    {
        float start;
        float end;
    };

    // Values 0, 0.5 and 1 pick frames 0, 64 and 128. Each is painted under two different rotary
    // ranges and must give the same picture, so only the value chooses the frame.
    for (const auto& [value, frame] : { std::pair { 0.0, 0 }, { 0.5, 64 }, { 1.0, 128 } })
    {
        knob.setValue (value, juce::dontSendNotification);

        for (const auto& angles : { Angles { 1.2f, 5.1f }, Angles { 0.0f, 1.0f } })
        {
            SCOPED_TRACE (juce::String (value) + " with angles " + juce::String (angles.start) + " to " + juce::String (angles.end));
            knob.setRotaryParameters (angles.start, angles.end, true);

            EXPECT_TRUE (sameImages (snapshotOf (knob), frameDrawnByHand (frame)));
        }
    }
}

//==============================================================================
struct ToggleCase
{
    bool on;
    // Colour that the outline and the text take in this state.
    juce::Colour colour;
};

std::ostream& operator<< (std::ostream& stream, const ToggleCase& c)
{
    return stream << (c.on ? "on" : "off");
}

class KLookAndFeelToggle : public KLookAndFeelTest,
                           public ::testing::WithParamInterface<ToggleCase>
{
protected:
    void SetUp() override
    {
        KLookAndFeelTest::SetUp();
        // Runs after the base SetUp so the button already has its size; nothing listens, so no
        // notification is sent.
        button.setToggleState (GetParam().on, juce::dontSendNotification);
    }
};

TEST_P (KLookAndFeelToggle, DrawsAnOutlineInsideTheBoundsInTheStateColour)
{
    const auto image = snapshotOf (button);
    const auto colour = GetParam().colour;

    // The two outermost columns at mid-height (x 0, 1, 22, 23) and the two outermost rows at
    // mid-width (y 0, 1, 14, 15) of the 24 by 16 button.
    for (const auto& outline : { juce::Point<int> (0, 8), { 1, 8 }, { 22, 8 }, { 23, 8 }, { 12, 0 }, { 12, 1 }, { 12, 14 }, { 12, 15 } })
    {
        SCOPED_TRACE (outline.toString());
        // A tolerance of 3 allows for rounding in blending.
        EXPECT_TRUE (closeColours (image.getPixelAt (outline.x, outline.y), colour, 3));
    }

    // Two and a half units wide: the third pixel is half covered, the fourth is inside.
    EXPECT_GT (image.getPixelAt (2, 8).getAlpha(), 0);
    EXPECT_LT (image.getPixelAt (2, 8).getAlpha(), colour.getAlpha());
    EXPECT_EQ (image.getPixelAt (3, 8).getAlpha(), 0);
}

TEST_P (KLookAndFeelToggle, CentresTheTextInTheStateColour)
{
    const auto image = snapshotOf (button);
    // Between the outlines.
    const auto inside = juce::Rectangle<int> (3, 3, 18, 10);
    // Box around every pixel with any alpha, that is, the text's ink.
    const auto inked = PixelChecks::boundsWhere (image, inside, [] (juce::Colour pixel) { return pixel.getAlpha() > 0; });
    // Starts transparent, so the first inked pixel replaces it; it ends as the pixel with the
    // highest alpha.
    juce::Colour mostOpaque;

    for (int y = inside.getY(); y < inside.getBottom(); ++y)
    {
        for (int x = inside.getX(); x < inside.getRight(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);

            if (pixel.getAlpha() > mostOpaque.getAlpha())
                mostOpaque = pixel;
        }
    }

    ASSERT_FALSE (inked.isEmpty());
    // Centre within one unit of 12, half the button's width.
    EXPECT_NEAR (inked.toFloat().getCentreX(), 12.0f, 1.0f);
    // Fully covered text pixels carry the state colour itself.
    EXPECT_TRUE (closeColours (mostOpaque, GetParam().colour, 4)) << mostOpaque.toDisplayString (true);
}

TEST_P (KLookAndFeelToggle, HoveringOrPressingChangesNothing)
{
    const auto resting = snapshotOf (button);

    for (const auto& [highlighted, down] : { std::pair { false, false }, { true, false }, { true, true }, { false, true } })
    {
        SCOPED_TRACE (juce::String ("highlighted ") + (highlighted ? "yes" : "no") + ", down " + (down ? "yes" : "no"));
        // A green background and all four highlight and press combinations must paint exactly the
        // resting picture, so neither the colour passed in nor the states change the drawing.
        EXPECT_TRUE (sameImages (paintButtonDirectly (juce::Colours::green, highlighted, down), resting));
    }
}

INSTANTIATE_TEST_SUITE_P (States,
                          KLookAndFeelToggle,
                          ::testing::Values (ToggleCase { true, juce::Colour (0x80FF3333) },
                                             ToggleCase { false, juce::Colour (0x4CFFFFFF) }));

TEST_F (KLookAndFeelTest, ButtonTextIsInterBoldAtHeight14)
{
    // No toggle state is set in this fixture, so the expected text uses the off colour.
    juce::Image expected (juce::Image::ARGB, 24, 16, true);
    {
        juce::Graphics g (expected);
        const auto inter = juce::Typeface::createSystemTypefaceFor (TarvoBinaryData::interBoldTtf,
                                                                    static_cast<size_t> (TarvoBinaryData::interBoldTtfSize));
        g.setFont (juce::Font (inter).withHeight (14.0f));
        g.setColour (juce::Colour (0x4CFFFFFF));
        // One line, centred in the full 24 by 16 box.
        g.drawFittedText ("S", 0, 0, 24, 16, juce::Justification::centred, 1);
    }

    juce::Image text (juce::Image::ARGB, 24, 16, true);
    {
        juce::Graphics g (text);
        lookAndFeel.drawButtonText (g, button, false, false);
    }

    EXPECT_TRUE (sameImages (text, expected));
}

//==============================================================================
TEST_F (KLookAndFeelTest, PopupFontIsANewInterBoldTypefaceEachTime)
{
    const auto first = lookAndFeel.getSliderPopupFont (knob);
    const auto second = lookAndFeel.getSliderPopupFont (knob);

    for (const auto& font : { first, second })
    {
        EXPECT_EQ (font.getTypefaceName(), "Inter");
        EXPECT_EQ (font.getTypefaceStyle(), "Bold");
        EXPECT_FLOAT_EQ (font.getHeight(), 14.0f);
    }

    // Different typeface pointers: each call makes its own typeface instead of sharing one.
    EXPECT_NE (first.getTypefacePtr(), second.getTypefacePtr());
}

TEST_F (KLookAndFeelTest, ButtonTextLooksTheSameAfterPopupFontsReplacedItsTypeface)
{
    const auto before = snapshotOf (button);

    // Two popup fonts are made in between; their return values are discarded.
    lookAndFeel.getSliderPopupFont (knob);
    lookAndFeel.getSliderPopupFont (knob);

    EXPECT_TRUE (sameImages (snapshotOf (button), before));
}

//==============================================================================
class EmptyBubble : public juce::BubbleComponent
{
public:
    // Zero content and an empty paint leave only what drawBubble itself draws.
    void getContentSize (int& width, int& height) override { width = height = 0; }
    void paintContent (juce::Graphics&, int, int) override {}
};

TEST_F (KLookAndFeelTest, ValuePopupIsAGreyRoundedBoxWhereverItsTipLies)
{
    EmptyBubble bubble;
    // Body inset by 4 units inside a 48 by 32 image, leaving room around it.
    const auto body = juce::Rectangle<float> (4.0f, 4.0f, 40.0f, 20.0f);

    const auto paintWithTip = [&] (juce::Point<float> tip)
    {
        juce::Image image (juce::Image::ARGB, 48, 32, true);
        juce::Graphics g (image);
        lookAndFeel.drawBubble (g, bubble, tip, body);
        return image;
    };

    const auto image = paintWithTip ({ 24.0f, 31.0f });

    // The centre and a point one unit inside the left edge are fully opaque in the fill colour.
    EXPECT_EQ (image.getPixelAt (24, 14), juce::Colour (0xFF616161));
    EXPECT_EQ (image.getPixelAt (5, 14), juce::Colour (0xFF616161));
    // The corner pixel is only partly covered, which shows that the box's corners are rounded.
    EXPECT_LT (image.getPixelAt (4, 4).getAlpha(), 255);
    EXPECT_GT (image.getPixelAt (4, 4).getAlpha(), 0);

    // Points above, below, left and right of the body stay transparent, so nothing is drawn toward
    // the tip at (24, 31) either.
    for (const auto& outside : { juce::Point<int> (24, 2), { 24, 28 }, { 2, 14 }, { 46, 14 } })
    {
        SCOPED_TRACE (outside.toString());
        EXPECT_EQ (image.getPixelAt (outside.x, outside.y).getAlpha(), 0);
    }

    for (const auto& tip : { juce::Point<float> (24.0f, 0.0f), { 0.0f, 14.0f }, { 47.0f, 14.0f } })
    {
        SCOPED_TRACE (tip.toString());
        // Tips above, to the left and to the right give the same picture as the tip below.
        EXPECT_TRUE (sameImages (paintWithTip (tip), image));
    }
}
} // namespace
