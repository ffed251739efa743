#include "DigiDisplay.h"

#include "TarvoBinaryData.h"

DigiDisplay::DigiDisplay()
    : typeface (juce::Typeface::createSystemTypefaceFor (TarvoBinaryData::notoSansMonoBoldTtf,
                                                         static_cast<size_t> (TarvoBinaryData::notoSansMonoBoldTtfSize)))
{
}

DigiDisplay::~DigiDisplay() = default;

void DigiDisplay::paint (juce::Graphics& g)
{
    const auto width = getWidth();
    const auto height = getHeight();

    g.setColour (juce::Colour (0xFF000000));
    g.fillRect (0, 0, width, height);

    g.setFont (juce::Font (typeface));
    g.setFont (16.0f);
    g.setColour (juce::Colour (0xE633FFFF));
    g.drawFittedText (text, 0, 0, width, height, juce::Justification::centred, 1, 0.0f);

    // The glint follows the height so that it looks the same on any width; it
    // fades out along the diagonal, lighting only the square's top-left half.
    const auto glintEnd = static_cast<float> (height) * 0.5f;
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x4CFFFFFF), 0.0f, 0.0f,
                                             juce::Colour (0x00FFFFFF), glintEnd, glintEnd,
                                             false));
    g.fillRect (2, 1, height - 2, height - 2);

    g.setColour (juce::Colour (0xFF808080));
    g.fillRect (0, 0, 1, height);
    g.setColour (juce::Colour (0xFFB2B2B2));
    g.fillRect (width - 1, 0, 1, height);
}

// Nothing to lay out: paint takes the current size each time.
void DigiDisplay::resized()
{
}
