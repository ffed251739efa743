/*
 * Paints the editor's fixed background once into an image at twice the editor's size. Brushed
 * metal is drawn first, then in order the panel bevel, the slot recesses, the knob shadows, an
 * engraved frame with its labels, the title block and the captions. Layout constants mirror the
 * editor's component bounds in editor units, and a scale transform maps them to artwork pixels.
 * Knob face centres and radii come from KnobGeometry's frame layout, scaled to each slider's drawn
 * frame. The frame labels are built once and shared by the frame painter, which cuts gaps for
 * them, and the label painter.
 */
#include "BackgroundArtwork.h"

#include "BrushedMetal.h"
#include "KnobGeometry.h"

#include <array>
#include <cmath>
#include <utility>

namespace
{
// Everything below is in editor units; the artwork is drawn at twice that.
constexpr float artworkScale = 2.0f;
// At artworkScale 2 the artwork is 1200 by 550 pixels.
constexpr int editorWidth = 600;
constexpr int editorHeight = 275;

const juce::Colour inkColour (0xff23262b);
const juce::Colour softInkColour (0xff4b5059);
// Partly transparent white, used as the light edge beneath engraved shapes.
const juce::Colour engravingLight (0x9effffff);
const juce::Colour recessColour (0xff141518);

// The square bounds that the editor gives each knob slider.
struct KnobBounds
{
    float x, y, size;
};

// The band knobs sit in one row about 63 units apart. Their order matters because frameLabels
// places each crossover label between neighbouring entries.
constexpr std::array<KnobBounds, 8> bandKnobs { { { 18.0f, 75.0f, 62.0f },
                                                  { 81.0f, 75.0f, 62.0f },
                                                  { 144.0f, 75.0f, 62.0f },
                                                  { 207.0f, 75.0f, 62.0f },
                                                  { 271.0f, 75.0f, 62.0f },
                                                  { 334.0f, 75.0f, 62.0f },
                                                  { 397.0f, 75.0f, 62.0f },
                                                  { 460.0f, 75.0f, 62.0f } } };
// The master knob is larger and sits higher than the band row, so it stands proud of the frame.
constexpr KnobBounds masterKnob { 524.0f, 70.0f, 67.0f };
constexpr KnobBounds softnessKnob { 535.0f, 141.0f, 51.0f };
constexpr KnobBounds mixKnob { 535.0f, 197.0f, 51.0f };

const juce::Rectangle<float> inputReadout (484.0f, 12.0f, 51.0f, 16.0f);
const juce::Rectangle<float> outputReadout (538.0f, 12.0f, 51.0f, 16.0f);
const juce::Rectangle<float> bandDisplay (14.0f, 145.0f, 510.0f, 120.0f);
const juce::Rectangle<float> knobFrame (14.0f, 74.0f, 574.0f, 60.0f);
constexpr float knobFrameCorner = 6.0f;

// There is one label per gap between the eight band knobs. frameLabels reads bandKnobs[i + 1], so
// this array must stay one shorter than bandKnobs.
const std::array<const char*, 7> crossoverLabels { "73Hz", "150Hz", "450Hz", "950Hz", "2.2kHz", "4.1kHz", "7.7kHz" };

// The look-and-feel draws a knob's frame into the even square just inside the
// slider's bounds, so the face lands here rather than at the bounds' centre.
float drawnFrameSide (const KnobBounds& knob)
{
    // Size 62 gives 2 * floor(30.5) = 60, size 67 gives 66, and size 51 gives 50. The result is
    // always even and smaller than the bounds.
    return 2.0f * std::floor (0.5f * knob.size - 0.5f);
}

juce::Point<float> faceCentre (const KnobBounds& knob)
{
    // The scale maps KnobGeometry's frame coordinates onto the drawn frame, measured from the
    // bounds' top-left corner.
    const auto scale = drawnFrameSide (knob) / static_cast<float> (KnobGeometry::frameSize);
    return { knob.x + KnobGeometry::centreX * scale, knob.y + KnobGeometry::centreY * scale };
}

float faceRadius (const KnobBounds& knob)
{
    return KnobGeometry::rimOuterRadius * drawnFrameSide (knob) / static_cast<float> (KnobGeometry::frameSize);
}

juce::Rectangle<float> captionAreaUnder (const KnobBounds& knob, float height)
{
    const auto centre = faceCentre (knob);
    // The caption starts 1.5 units below the face's lower edge. It is widened 10 units on each
    // side so labels wider than the knob still centre under it.
    const auto top = centre.y + faceRadius (knob) + 1.5f;
    return { knob.x - 10.0f, top, knob.size + 20.0f, height };
}
} // namespace

BackgroundArtwork::BackgroundArtwork (juce::Typeface::Ptr captionTypeface)
    : typeface (std::move (captionTypeface))
{
}

juce::Image BackgroundArtwork::render() const
{
    const auto width = juce::roundToInt (artworkScale * editorWidth);
    const auto height = juce::roundToInt (artworkScale * editorHeight);
    // The metal is rendered at full pixel size before the scale transform is added, so its texture
    // is not scaled.
    auto artwork = BrushedMetal (width, height).render();
    juce::Graphics g (artwork);
    g.addTransform (juce::AffineTransform::scale (artworkScale));

    // Later painters draw over earlier ones, so the shadows lie under the frame and the text lies
    // over everything.
    paintPanelEdges (g);
    paintRecesses (g);
    paintKnobShadows (g);
    // Building the labels once means the frame's gaps and the painted text use identical areas.
    const auto labels = frameLabels();
    paintKnobFrame (g, labels);
    paintFrameLabels (g, labels);
    paintTitleBlock (g);
    paintLoudnessCaption (g);
    paintOverallArrow (g);
    paintSideKnobCaptions (g);
    return artwork;
}

juce::Font BackgroundArtwork::captionFont (float height, float tracking) const
{
    return juce::Font (typeface).withHeight (height).withExtraKerningFactor (tracking);
}

// Dark lettering with a faint light edge below it, as if stamped into the metal.
void BackgroundArtwork::paintEngravedText (juce::Graphics& g, const juce::String& text, juce::Font font,
                                           juce::Rectangle<float> area, juce::Justification justification,
                                           juce::Colour colour) const
{
    g.setFont (font);
    g.setColour (engravingLight);
    // The light copy goes half a unit down and the dark copy on top, so only the light lower edge
    // shows.
    g.drawText (text, area.translated (0.0f, 0.5f), justification, false);
    g.setColour (colour);
    g.drawText (text, area, justification, false);
}

void BackgroundArtwork::paintPanelEdges (juce::Graphics& g) const
{
    // Half-unit strips, light on the top and left and dark on the bottom and right, bevel the
    // panel's edges.
    const juce::Rectangle<float> panel (0.0f, 0.0f, editorWidth, editorHeight);
    g.setColour (juce::Colours::white.withAlpha (0.45f));
    g.fillRect (panel.withHeight (0.5f));
    g.fillRect (panel.withWidth (0.5f));
    g.setColour (juce::Colours::black.withAlpha (0.4f));
    g.fillRect (panel.withTop (editorHeight - 0.5f));
    g.fillRect (panel.withLeft (editorWidth - 0.5f));
}

// The read-outs and the band display sit in slots cut into the panel; the
// slot's lip shows around the component that covers it.
void BackgroundArtwork::paintRecesses (juce::Graphics& g) const
{
    for (const auto& slot : { inputReadout, outputReadout, bandDisplay })
    {
        // The lip is one unit larger than the slot. A dark band shifted up and a light band
        // shifted down are then mostly covered by the recess fill, leaving a shadow above and a
        // highlight below.
        const auto lip = slot.expanded (1.0f);
        g.setColour (juce::Colours::black.withAlpha (0.3f));
        g.fillRoundedRectangle (lip.expanded (0.5f).translated (0.0f, -0.5f), 2.0f);
        g.setColour (engravingLight);
        g.fillRoundedRectangle (lip.expanded (0.5f).translated (0.0f, 0.5f), 2.0f);
        g.setColour (recessColour);
        g.fillRoundedRectangle (lip, 1.5f);
    }
}

void BackgroundArtwork::paintKnobShadows (juce::Graphics& g) const
{
    std::vector<KnobBounds> knobs (bandKnobs.begin(), bandKnobs.end());
    knobs.insert (knobs.end(), { masterKnob, softnessKnob, mixKnob });

    for (const auto& knob : knobs)
    {
        const auto radius = faceRadius (knob);
        // The shadow is shifted down by 14% of the radius and reaches 1.22 radii.
        const auto centre = faceCentre (knob).translated (0.0f, 0.14f * radius);
        const auto reach = 1.22f * radius;
        juce::ColourGradient shadow (juce::Colours::black.withAlpha (0.5f), centre,
                                     juce::Colours::black.withAlpha (0.0f), centre.translated (reach, 0.0f), true);
        // The stop sits at 0.78 * 1.22, about 0.95 radius, so the shadow stays dark almost to the
        // rim and fades over the outer 0.27 radius.
        shadow.addColour (0.78, juce::Colours::black.withAlpha (0.38f));
        g.setGradientFill (shadow);
        g.fillEllipse (juce::Rectangle<float> (2.0f * reach, 2.0f * reach).withCentre (centre));
    }
}

std::vector<BackgroundArtwork::FrameLabel> BackgroundArtwork::frameLabels() const
{
    const auto heading = captionFont (7.4f, 0.12f);
    const auto frequency = captionFont (7.4f, 0.04f);
    // Both headings are centred on a frame edge, so the frame line runs through them and must be
    // cut away there.
    std::vector<FrameLabel> labels {
        { "THRESHOLDS RELATIVE TO EXISTING PEAKS", heading, { knobFrame.getCentreX(), knobFrame.getY() }, inkColour },
        { "OVERALL", heading, { faceCentre (masterKnob).x, knobFrame.getBottom() }, inkColour },
    };

    for (size_t i = 0; i < crossoverLabels.size(); ++i)
    {
        // i + 1 reaches at most 7, the last band knob, because there are seven labels.
        const auto between = (faceCentre (bandKnobs[i]) + faceCentre (bandKnobs[i + 1])) * 0.5f;
        labels.push_back ({ crossoverLabels[i], frequency, { between.x, knobFrame.getBottom() }, softInkColour });
    }

    return labels;
}

juce::Rectangle<float> BackgroundArtwork::FrameLabel::area() const
{
    constexpr float padding = 3.0f;
    // The box is the text width plus 3 units of padding on each side, one font height tall,
    // centred on the label's point.
    return juce::Rectangle<float> (font.getStringWidthFloat (text) + 2.0f * padding, font.getHeight()).withCentre (centre);
}

// The frame's line breaks for the labels printed on it and around the master
// knob, which stands proud of the frame.
void BackgroundArtwork::paintKnobFrame (juce::Graphics& g, const std::vector<FrameLabel>& labels) const
{
    juce::Path gaps;
    // With even-odd filling, the shapes added inside the panel rectangle become holes, so clipping
    // to this path hides the frame under the labels and around the master knob.
    gaps.setUsingNonZeroWinding (false);
    gaps.addRectangle (0.0f, 0.0f, editorWidth, editorHeight);

    for (const auto& label : labels)
        gaps.addRectangle (label.area());

    // The frame stops 2.5 units outside the master knob's rim.
    const auto masterClearance = faceRadius (masterKnob) + 2.5f;
    gaps.addEllipse (juce::Rectangle<float> (2.0f * masterClearance, 2.0f * masterClearance)
                         .withCentre (faceCentre (masterKnob)));

    // The saved state restores the clip on return, so later painters are not clipped by the gaps.
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (gaps);

    juce::Path frame;
    frame.addRoundedRectangle (knobFrame, knobFrameCorner);
    g.setColour (engravingLight);
    // The light stroke sits 0.7 units lower and the darker stroke is drawn over it, matching the
    // engraved text.
    g.strokePath (frame, juce::PathStrokeType (0.6f), juce::AffineTransform::translation (0.0f, 0.7f));
    g.setColour (inkColour.withAlpha (0.75f));
    g.strokePath (frame, juce::PathStrokeType (0.75f));
}

void BackgroundArtwork::paintFrameLabels (juce::Graphics& g, const std::vector<FrameLabel>& labels) const
{
    for (const auto& label : labels)
        paintEngravedText (g, label.text, label.font, label.area(), juce::Justification::centred, label.colour);
}

void BackgroundArtwork::paintTitleBlock (juce::Graphics& g) const
{
    const auto title = captionFont (36.0f, -0.02f);
    const juce::Rectangle<float> titleArea (14.0f, 1.0f, title.getStringWidthFloat ("Tarvo"), 36.0f);
    paintEngravedText (g, "Tarvo", title, titleArea, juce::Justification::centredLeft, inkColour);
    const auto baseline = titleArea.getY() + title.getAscent();
    // The cap top is taken as 57% of the font height above the baseline, so the band mark spans
    // cap height beside the title.
    const auto capTop = baseline - 0.57f * title.getHeight();
    paintBandMark (g, { titleArea.getRight() + 5.0f, capTop, 30.0f, baseline - capTop });

    const auto subtitle = captionFont (8.5f, 0.16f);
    const juce::String subtitleText ("MULTIBAND SOFT CLIPPER");
    const juce::Rectangle<float> subtitleArea (15.0f, 37.0f, subtitle.getStringWidthFloat (subtitleText), subtitle.getHeight());
    paintEngravedText (g, subtitleText, subtitle, subtitleArea, juce::Justification::centredLeft, inkColour);

    // The credit shares the subtitle's baseline.
    const auto credit = captionFont (7.5f, 0.04f);
    // Taking the subtitle's top plus its ascent, minus the credit's ascent, puts both fonts'
    // baselines at the same y.
    const auto creditTop = subtitleArea.getY() + subtitle.getAscent() - credit.getAscent();
    paintEngravedText (g, "by Tarvo Audio", credit, { subtitleArea.getRight() + 6.0f, creditTop, 120.0f, credit.getHeight() },
                       juce::Justification::centredLeft, softInkColour);

    const auto version = captionFont (7.0f, 0.08f);
    paintEngravedText (g, "v0.1.0", version, { 15.0f, subtitleArea.getBottom() + 2.0f, 60.0f, version.getHeight() },
                       juce::Justification::centredLeft, softInkColour);
}

// Eight bars in the band display's colours, their tops held flat at one
// ceiling: the plug-in's idea in one glance.
void BackgroundArtwork::paintBandMark (juce::Graphics& g, juce::Rectangle<float> area) const
{
    constexpr std::array<juce::uint32, 8> bandColours { 0xffcc00ff, 0xff7b2aff, 0xff3a42ff, 0xff0075ff,
                                                        0xff00f0ff, 0xff00ff94, 0xff00ff0a, 0xff8fff00 };
    constexpr std::array<float, 8> levels { 0.55f, 0.85f, 1.0f, 1.0f, 0.8f, 1.0f, 0.65f, 0.45f };
    // A 30-unit area gives a pitch of 3.75 units, so each bar is about 2.3 wide with the rest left
    // as a gap.
    const auto pitch = area.getWidth() / static_cast<float> (bandColours.size());

    for (size_t band = 0; band < bandColours.size(); ++band)
    {
        // Bars stand on the area's bottom edge, and their heights are fractions of the area's
        // height.
        const auto height = area.getHeight() * levels[band];
        const juce::Rectangle<float> bar (area.getX() + pitch * static_cast<float> (band), area.getBottom() - height,
                                          0.62f * pitch, height);
        g.setColour (engravingLight);
        g.fillRect (bar.translated (0.0f, 0.5f));
        g.setColour (juce::Colour (bandColours[band]).darker (0.25f));
        g.fillRect (bar);
    }
}

void BackgroundArtwork::paintLoudnessCaption (juce::Graphics& g) const
{
    const auto readouts = inputReadout.getUnion (outputReadout);
    const auto font = captionFont (7.0f, 0.08f);
    // The caption centres under the span of both read-outs, 3 units below them and 10 units wider
    // on each side.
    const juce::Rectangle<float> area (readouts.getX() - 10.0f, readouts.getBottom() + 3.0f, readouts.getWidth() + 20.0f, font.getHeight());
    paintEngravedText (g, "LOUDNESS IN / OUT (LUFS)", font, area, juce::Justification::centred, inkColour);
}

// A quarter turn hugging the master knob's left side: the knob moves every band at once.
void BackgroundArtwork::paintOverallArrow (juce::Graphics& g) const
{
    const auto centre = faceCentre (masterKnob);
    const auto radius = faceRadius (masterKnob) + 5.0f;
    const auto startAngle = juce::degreesToRadians (-140.0f);
    const auto endAngle = juce::degreesToRadians (-58.0f);

    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, startAngle, endAngle, true);

    // The tip lies 0.16 radians past the arc's end, on the same circle.
    const auto tip = centre.getPointOnCircumference (radius, endAngle + 0.16f);
    const auto heading = juce::Point<float> (std::cos (endAngle), std::sin (endAngle));
    // In JUCE's clockwise-from-top angles, heading is the arc's tangent at its end and side is
    // radial, so the head's base straddles the arc's end.
    const auto side = juce::Point<float> (-heading.y, heading.x);
    const auto base = arc.getCurrentPosition();
    juce::Path head;
    head.addTriangle (tip, base + side * 2.2f, base - side * 2.2f);

    // The light pass goes half a unit down and the ink pass on top, the same engraving used for
    // the text.
    for (const auto& [colour, offset] : { std::pair { engravingLight, 0.5f }, std::pair { inkColour, 0.0f } })
    {
        const auto shift = juce::AffineTransform::translation (0.0f, offset);
        g.setColour (colour);
        g.strokePath (arc, juce::PathStrokeType (1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded), shift);
        g.fillPath (head, shift);
    }
}

void BackgroundArtwork::paintSideKnobCaptions (juce::Graphics& g) const
{
    const auto font = captionFont (7.2f, 0.12f);
    // Both captions use captionAreaUnder, so they follow each knob's drawn face rather than its
    // bounds.
    paintEngravedText (g, "SOFTNESS", font, captionAreaUnder (softnessKnob, font.getHeight()), juce::Justification::centred, inkColour);
    paintEngravedText (g, "DRY/WET MIX", font, captionAreaUnder (mixKnob, font.getHeight()), juce::Justification::centred, inkColour);
}
