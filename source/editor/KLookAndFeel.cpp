/*
 * Draws the plug-in's knobs, toggle buttons and value bubble. Each knob copies one frame of the
 * embedded filmstrip, which the image cache decodes once. Which frame it uses and where it lands
 * come from filmstripFrame, plain static arithmetic that can be called without an instance. The
 * button's outline and its text share one colour rule, so both change together with the toggle
 * state.
 */
#include "KLookAndFeel.h"

#include "TarvoBinaryData.h"

#include <cmath>

namespace
{
// Each call builds a new typeface from the embedded font bytes.
juce::Typeface::Ptr createInterBoldTypeface()
{
    return juce::Typeface::createSystemTypefaceFor (TarvoBinaryData::interBoldTtf,
                                                    static_cast<size_t> (TarvoBinaryData::interBoldTtfSize));
}

// Hovering and pressing deliberately leave the colour alone: only the state shows.
juce::Colour toggleColour (const juce::Button& button)
{
    // On is half-opaque red, and off is white at about 30%.
    return button.getToggleState() ? juce::Colour (0x80FF3333) : juce::Colour (0x4CFFFFFF);
}
} // namespace

KLookAndFeel::KLookAndFeel()
    : buttonTypeface (createInterBoldTypeface())
{
}

KLookAndFeel::~KLookAndFeel() = default;

void KLookAndFeel::drawButtonBackground (juce::Graphics& g,
                                         juce::Button& button,
                                         const juce::Colour&,
                                         bool,
                                         bool)
{
    g.setColour (toggleColour (button));
    // Only an outline 2.5 wide, with no fill, so the panel shows through.
    g.drawRect (button.getLocalBounds().toFloat(), 2.5f);
}

void KLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (juce::Font (buttonTypeface));
    // Setting a height changes the current font's size and keeps the typeface set just above.
    g.setFont (14.0f);
    g.setColour (toggleColour (button));
    g.drawFittedText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 1, 0.0f);
}

void KLookAndFeel::drawBubble (juce::Graphics& g,
                               juce::BubbleComponent&,
                               const juce::Point<float>&,
                               const juce::Rectangle<float>& body)
{
    g.setColour (juce::Colour (0xFF616161));
    // Only the body is filled and the tip point is ignored, so the bubble has no arrow.
    g.fillRoundedRectangle (body, 2.0f);
}

void KLookAndFeel::drawRotarySlider (juce::Graphics& g,
                                     int x,
                                     int y,
                                     int width,
                                     int height,
                                     float sliderPosProportional,
                                     float,
                                     float,
                                     juce::Slider&)
{
    // The cache keys the decoded strip by the data's address, so all knobs share one image.
    const auto filmstrip = juce::ImageCache::getFromMemory (TarvoBinaryData::knobFilmstripPng,
                                                            TarvoBinaryData::knobFilmstripPngSize);

    // If the strip cannot be decoded, the knob is simply not drawn.
    if (! filmstrip.isValid())
        return;

    const auto frame = filmstripFrame (filmstrip.getWidth(),
                                       filmstrip.getHeight(),
                                       sliderPosProportional,
                                       { x, y, width, height });

    g.drawImage (filmstrip,
                 frame.destination.getX(), frame.destination.getY(),
                 frame.destination.getWidth(), frame.destination.getHeight(),
                 frame.source.getX(), frame.source.getY(),
                 frame.source.getWidth(), frame.source.getHeight());
}

juce::Font KLookAndFeel::getSliderPopupFont (juce::Slider&)
{
    buttonTypeface = createInterBoldTypeface();
    // The bubble's text uses the same face as the buttons.
    return juce::Font (buttonTypeface);
}

KLookAndFeel::FilmstripFrame KLookAndFeel::filmstripFrame (int stripWidth,
                                                           int stripHeight,
                                                           float sliderPosProportional,
                                                           juce::Rectangle<int> area)
{
    const auto frameSize = stripWidth;
    // Integer division drops any partial frame: a 65 × 8385 strip gives 129 frames.
    const auto frameCount = stripHeight / stripWidth;
    // Rounding up keeps the first frame for the very bottom of the range only.
    const auto frameIndex = static_cast<int> (std::ceil (static_cast<double> (frameCount - 1)
                                                         * static_cast<double> (sliderPosProportional)));

    // The slider's position 0 gives frame 0, position 0.001 gives ceil(0.128) = 1, and position 1
    // gives the last frame, 128.
    const auto halfWidth = static_cast<float> (area.getWidth()) * 0.5f;
    const auto halfHeight = static_cast<float> (area.getHeight()) * 0.5f;
    // For a 65 × 65 area at (100, 50), the halves are 32.5 and the radius is 32, so the side is
    // 64, left is 99 and top is 49.
    const auto radius = juce::jmin (halfWidth, halfHeight) - 0.5f;
    // Truncating the radius before doubling always gives an even side.
    const auto side = 2 * static_cast<int> (radius);
    const auto left = static_cast<int> (static_cast<float> (area.getX()) - 1.0f + halfWidth - radius);
    const auto top = static_cast<int> (static_cast<float> (area.getY()) - 1.0f + halfHeight - radius);

    // The source is the frameIndex-th square down the strip, and the destination is the square
    // computed above.
    return { { 0, frameIndex * frameSize, frameSize, frameSize }, { left, top, side, side } };
}
