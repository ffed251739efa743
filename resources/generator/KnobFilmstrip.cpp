/*
 * Renders the knob strip. The unchanging body is painted once into a single frame-sized image,
 * with the shadow first, then the rim, then the face, each over the one before. That image is
 * copied into every frame of a vertical strip, and a pointer is drawn on each frame at that
 * frame's angle. All sizes and angles come from KnobGeometry, which the panel artwork also uses.
 */
#include "KnobFilmstrip.h"

#include "KnobGeometry.h"

#include <cmath>

namespace
{
// Every path here is centred on the knob's centre in frame pixels.
juce::Path circle (float radius)
{
    juce::Path path;
    path.addEllipse (KnobGeometry::centreX - radius, KnobGeometry::centreY - radius, 2.0f * radius, 2.0f * radius);
    return path;
}

juce::ColourGradient verticalGradient (juce::Colour top, juce::Colour bottom, float radius)
{
    // Runs from the top of the given radius to its bottom, so the light comes from above.
    return { top, KnobGeometry::centreX, KnobGeometry::centreY - radius,
             bottom, KnobGeometry::centreX, KnobGeometry::centreY + radius, false };
}

juce::Point<float> pointOnRadius (float radius, float angle)
{
    // Angles run clockwise from straight up: screen y grows downwards, hence minus cosine. Angle 0
    // gives the point above the centre, and π/2 the point to its right.
    return { KnobGeometry::centreX + radius * std::sin (angle),
             KnobGeometry::centreY - radius * std::cos (angle) };
}
} // namespace

juce::Image KnobFilmstrip::render() const
{
    constexpr auto size = KnobGeometry::frameSize;
    const auto body = renderKnobBody();
    // 65 × 129 = 8385 pixels tall, cleared to transparency.
    juce::Image strip (juce::Image::ARGB, size, size * KnobGeometry::frameCount, true);
    juce::Graphics g (strip);

    for (int frame = 0; frame < KnobGeometry::frameCount; ++frame)
    {
        // Origin offsets add up, so restoring the state each pass keeps frame n at n × 65 rather
        // than at a running total.
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (0, frame * size);
        // The clip keeps the pointer and shadow from bleeding into the next frame.
        g.reduceClipRegion (0, 0, size, size);
        g.drawImageAt (body, 0, 0);
        paintPointer (g, frame);
    }

    return strip;
}

// Everything but the pointer is the same in every frame, so it is drawn once.
juce::Image KnobFilmstrip::renderKnobBody() const
{
    juce::Image body (juce::Image::ARGB, KnobGeometry::frameSize, KnobGeometry::frameSize, true);
    juce::Graphics g (body);
    paintShadow (g);
    paintRim (g);
    paintFace (g);
    return body;
}

void KnobFilmstrip::paintShadow (juce::Graphics& g) const
{
    // 70% black, blur radius 5, offset 2 pixels down.
    juce::DropShadow (juce::Colours::black.withAlpha (0.7f), 5, { 0, 2 })
        .drawForPath (g, circle (KnobGeometry::rimOuterRadius));
}

// Two opposed gradients make the rim read as a chamfered metal ring lit from above.
void KnobFilmstrip::paintRim (juce::Graphics& g) const
{
    constexpr auto outer = KnobGeometry::rimOuterRadius;
    // The inner disc, 1.6 pixels smaller, takes the reversed gradient, leaving a light-over-dark
    // ring outside it.
    const auto bevel = outer - 1.6f;

    g.setGradientFill (verticalGradient (juce::Colour (0xffeef0f2), juce::Colour (0xff4a4d52), outer));
    g.fillPath (circle (outer));

    auto chamfer = verticalGradient (juce::Colour (0xff6b6f75), juce::Colour (0xffd9dcdf), bevel);
    // A mid grey at the centre softens the change between the reversed ends.
    chamfer.addColour (0.5, juce::Colour (0xffa3a7ac));
    g.setGradientFill (chamfer);
    g.fillPath (circle (bevel));

    g.setColour (juce::Colours::black.withAlpha (0.55f));
    // A 0.7-wide line centred 0.35 inside the edge lies wholly within the rim.
    g.strokePath (circle (outer - 0.35f), juce::PathStrokeType (0.7f));
}

void KnobFilmstrip::paintFace (juce::Graphics& g) const
{
    constexpr auto radius = KnobGeometry::rimInnerRadius;

    g.setColour (juce::Colours::black);
    // A black ring 0.6 pixels wider than the face parts the face from the rim.
    g.fillPath (circle (radius + 0.6f));

    // A radial gradient whose centre sits above the middle, reaching its dark colour 1.5 face
    // radii away.
    juce::ColourGradient sheen (juce::Colour (0xff2b2c30), KnobGeometry::centreX, KnobGeometry::centreY - 0.6f * radius,
                                juce::Colour (0xff070708), KnobGeometry::centreX, KnobGeometry::centreY + 0.9f * radius, true);
    g.setGradientFill (sheen);
    g.fillPath (circle (radius - 0.4f));
}

void KnobFilmstrip::paintPointer (juce::Graphics& g, int frame) const
{
    // For example, frame 64 gives -135 + 270 / 128 × 64 = 0 degrees, straight up.
    const auto angle = KnobGeometry::pointerAngle (frame);
    juce::Path pointer;
    pointer.startNewSubPath (pointOnRadius (KnobGeometry::pointerInnerRadius, angle));
    pointer.lineTo (pointOnRadius (KnobGeometry::pointerOuterRadius, angle));

    // A dark outline keeps the line crisp where it meets the face's sheen.
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    // Drawn first and wider, so the 2.2-wide light stroke leaves a 0.7-pixel dark edge on each
    // side.
    g.strokePath (pointer, juce::PathStrokeType (3.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (juce::Colour (0xfff2f3f5));
    g.strokePath (pointer, juce::PathStrokeType (2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
