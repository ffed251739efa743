/*
 * Draws the band display with Blend2D straight into a framework image at each paint, then copies
 * that image to the screen and lays a cached, stretched texture over it. The editor's timer fills
 * the public members before each repaint: gain reductions, trace ring pointers, the write index,
 * solo flags and bypass. Paint then advances the per-band holds, draws traces, markers, the
 * optional veil and the bevel, in that order. resized must run before paint can draw anything,
 * since it makes the render image and empties the overlay cache. Mouse handlers only set hover
 * fields and a change message for the editor to act on.
 */
#include "TVDisplay.h"

#include "TarvoBinaryData.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

namespace
{
// Bands A to H, lowest to highest. The top byte of each colour is its
// brightness as a byte, so a marker shows the colour exactly as stored.
constexpr std::uint32_t defaultBandColours[TVDisplay::numBands] {
    0xA6CC00FFu, 0xFF7B2AFFu, 0xFF3A42FFu, 0xFF0075FFu,
    0xCC00F0FFu, 0xBF00FF94u, 0xB200FF0Au, 0xA68FFF00u
};
// Multiplies each band's trace opacity, and through alphaByte it also sets the alpha of the band's
// marker.
constexpr float defaultBandBrightness[TVDisplay::numBands] {
    0.65f, 1.0f, 1.0f, 1.0f, 0.8f, 0.75f, 0.7f, 0.65f
};

// Seven boundaries split the width into eight equal bands; bandAtPosition counts how many of them
// a position has reached.
constexpr float bandBoundaries[] { 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f };

constexpr const char* bypassText = "BYPASSED";
constexpr float bypassTextSize = 66.0f;
// Multiplies the texture's alpha once at load, so later draws need no opacity.
constexpr float overlayOpacity = 0.2f;

// Replaces only the top byte: withAlpha (0xFF123456, 0x80) gives 0x80123456.
std::uint32_t withAlpha (std::uint32_t argb, std::uint32_t alpha)
{
    return (argb & 0x00FFFFFFu) | (alpha << 24);
}

// Leaves the fill style set, so a later fill_rect_d with no style of its own uses this colour.
void fillRect (BLContextImpl* ci, std::uint32_t argb, const BLRect& rect)
{
    ci->virt->set_style_rgba32 (ci, BL_CONTEXT_STYLE_SLOT_FILL, argb);
    ci->virt->fill_rect_d (ci, &rect);
}

// The four values start at x0 and run x0, y0, x1, y1. The stops are reset first because one
// gradient object is shared by every call in a paint.
void fillRectWithLinearGradient (BLContextImpl* ci, BLGradientCore& gradient, const BLLinearGradientValues& values,
                                 std::uint32_t startArgb, std::uint32_t endArgb, const BLRect& rect)
{
    bl_gradient_set_values (&gradient, 0, &values.x0, 4);
    bl_gradient_reset_stops (&gradient);
    bl_gradient_add_stop_rgba32 (&gradient, 0.0, startArgb);
    bl_gradient_add_stop_rgba32 (&gradient, 1.0, endArgb);
    ci->virt->fill_rect_d_ext (ci, &rect, &gradient);
}

// Reads without ordering against other memory, since each value is only drawn.
float loadRelaxed (const std::atomic<float>& value)
{
    return value.load (std::memory_order_relaxed);
}
} // namespace

// The Blend2D objects are initialised before anything loads, so the destructor's destroy calls are
// valid even when loading fails. The defaults are copied into public arrays that can be
// overwritten after construction.
TVDisplay::TVDisplay()
{
    bl_font_init (&blFont);
    bl_font_data_init (&blFontData);
    bl_font_face_init (&blFontFace);
    loadOverlayTexture();
    std::copy (std::begin (defaultBandBrightness), std::end (defaultBandBrightness), bandBrightness);
    std::copy (std::begin (defaultBandColours), std::end (defaultBandColours), bandColours);
    // Paint fills the whole render image with opaque black first, so nothing behind the component
    // needs drawing.
    setOpaque (true);
    loadFont();
}

TVDisplay::~TVDisplay()
{
    bl_font_face_destroy (&blFontFace);
    bl_font_data_destroy (&blFontData);
    bl_font_destroy (&blFont);
}

void TVDisplay::loadOverlayTexture()
{
    // If decoding fails, the image stays invalid, nothing is faded, and drawRenderedPicture leaves
    // the overlay out.
    overlayImage = juce::ImageFileFormat::loadFrom (TarvoBinaryData::displayOverlayPng,
                                                    static_cast<size_t> (TarvoBinaryData::displayOverlayPngSize));
    // Faded once here rather than at every paint.
    if (overlayImage.isValid())
        overlayImage.multiplyAllAlphas (overlayOpacity);
}

// A face is made only when Blend2D accepted the data; otherwise it stays as it was initialised.
void TVDisplay::loadFont()
{
    // The bytes are static, so the font data needs no release callback.
    if (bl_font_data_create_from_data (&blFontData, TarvoBinaryData::notoSansMonoBoldTtf,
                                       static_cast<size_t> (TarvoBinaryData::notoSansMonoBoldTtfSize),
                                       nullptr, nullptr)
        == BL_SUCCESS)
        bl_font_face_create_from_data (&blFontFace, &blFontData, 0);
}

void TVDisplay::mouseMove (const juce::MouseEvent& event)
{
    // Raises a flag that the editor's timer reads and clears once it has updated the solo buttons.
    hoveredBand = bandAtPosition (event.x, getWidth());
    hoverChanged = 1;
}

void TVDisplay::mouseExit (const juce::MouseEvent& event)
{
    // An exit inside the bounds means the pointer went onto a component lying
    // over the display (a solo button): that band stays the hovered one.
    if (event.x < 0 || event.y < 0 || event.x >= getWidth() || event.y >= getHeight())
    {
        hoverChanged = 1;
        hoveredBand = -1;
    }
}

void TVDisplay::mouseDown (const juce::MouseEvent&)
{
    sendChangeMessage();
}

void TVDisplay::resized()
{
    // A cleared image of the new size. Emptying the stretched overlay matters because
    // updateStretchedOverlay checks only the scale, not the size.
    renderImage = juce::Image (juce::Image::ARGB, getWidth(), getHeight(), true, juce::NativeImageType());
    stretchedOverlay = {};
}

void TVDisplay::paint (juce::Graphics& g)
{
    // No image exists until resized has made one.
    if (renderImage.isNull())
        return;

    const auto width = static_cast<float> (getWidth());
    const auto height = static_cast<float> (getHeight());

    // Blend2D draws straight into the framework image's premultiplied ARGB
    // pixels: nothing is copied or converted.
    juce::Image::BitmapData pixels (renderImage, 0, 0, renderImage.getWidth(), renderImage.getHeight(),
                                    juce::Image::BitmapData::writeOnly);
    BLImageCore image;
    bl_image_init (&image);
    // The Blend2D image borrows the pixels with no release callback, so it is valid only while
    // `pixels` is alive.
    bl_image_create_from_data (&image, pixels.width, pixels.height, BL_FORMAT_PRGB32, pixels.data,
                               pixels.lineStride, BL_DATA_ACCESS_RW, nullptr, nullptr);
    BLContextCore context;
    bl_context_init_as (&context, &image, nullptr);
    BLGradientCore gradient;
    bl_gradient_init (&gradient);
    bl_gradient_set_type (&gradient, BL_GRADIENT_TYPE_LINEAR);
    BLGlyphBufferCore glyphs;
    bl_glyph_buffer_init (&glyphs);

    const bool noBandSoloed = ! anyBandSoloed();
    BLContextImpl* ci = context.impl;
    ci->virt->fill_all_rgba32 (ci, 0xFF000000u);
    // The holds advance before the traces use them, so they decay once per paint, not once per
    // timer tick.
    updateHeldGainReductions();
    renderTraces (ci, width, height, noBandSoloed);
    renderGainReductionMarkers (ci, width, height);

    // The veil comes after traces and markers so it dims both, and before the bevel so the frame
    // stays on top.
    if (bypassed != 0)
        renderBypassOverlay (ci, glyphs, width, height);

    renderBevel (ci, gradient, width, height);
    // Ending the context flushes all pending rendering, so the pixels are complete before the
    // image is drawn.
    bl_context_end (&context);

    drawRenderedPicture (g, getWidth(), getHeight());

    // Destroyed in the reverse order of creation.
    bl_glyph_buffer_destroy (&glyphs);
    bl_gradient_destroy (&gradient);
    bl_context_destroy (&context);
    bl_image_destroy (&image);
}

bool TVDisplay::anyBandSoloed() const
{
    return std::any_of (std::begin (soloed), std::end (soloed), [] (int flag) { return flag != 0; });
}

// Values grow more negative as reduction deepens. A hold of -5 with a current 0 gives -4, then
// -3.2 and so on toward zero; a current -7 replaces the hold at once.
float TVDisplay::heldGainReduction (float gainReductionDb, float heldDb)
{
    // Deeper reductions are taken at once; the hold then shrinks per paint,
    // so a trace stays visible for a moment after its band stops clipping.
    return gainReductionDb < heldDb ? gainReductionDb : heldDb * 0.8f;
}

void TVDisplay::updateHeldGainReductions()
{
    // Runs once per paint for every band, whether or not the band is drawn.
    for (int band = 0; band < numBands; ++band)
        gainReductionHold[band] = heldGainReduction (gainReduction[band], gainReductionHold[band]);
}

std::uint32_t TVDisplay::alphaByte (float opacity)
{
    // Written as a negated comparison so that NaN also gives 0.
    if (! (opacity > 0.0f))
        return 0;

    if (opacity >= 1.0f)
        return 255;

    // Ties go to the even byte, so 0.7 gives 178, the top byte stored for band G.
    return static_cast<std::uint32_t> (std::nearbyint (opacity * 255.0f));
}

// For x = 300 and width = 600 the fraction is 0.5, four boundaries are reached, and the result is
// index 4. A negative x gives 0 and any x at or past the width gives 7.
int TVDisplay::bandAtPosition (int x, int width)
{
    const float fraction = static_cast<float> (x) / static_cast<float> (width);
    return static_cast<int> (std::count_if (std::begin (bandBoundaries), std::end (bandBoundaries),
                                            [fraction] (float boundary) { return fraction >= boundary; }));
}

// Returns an offset from 0 down to -99, or -100 when no crossing is found. The ring holds
// traceSlots entries; adding traceSlots keeps every index non-negative for any non-negative
// writeIndex.
int TVDisplay::triggerOffset (const std::atomic<float>* maxRing, int writeIndex)
{
    // The newest downward zero crossing of the slot maxima among the newest
    // complete slots, so that a steady waveform stands still on screen.
    for (int offset = 0; offset > -triggerSearchSlots; --offset)
    {
        // The slot just before writeIndex is the newest written one; `older` is the slot before
        // that.
        const float newer = loadRelaxed (maxRing[(writeIndex + traceSlots - 1 + offset) % traceSlots]);
        const float older = loadRelaxed (maxRing[(writeIndex + traceSlots - 2 + offset) % traceSlots]);

        if (newer <= 0.0f && older >= 0.0f)
            return offset;
    }

    return -triggerSearchSlots;
}

BLRect TVDisplay::traceColumn (int column, float slotMax, float slotMin, float width, float height)
{
    // Column 0 lands at width - 2, the right edge. For width 510, column 598 lands near x = 2.69,
    // so higher columns, which hold older slots, run leftward.
    const float x = (static_cast<float> (column) * -0.0016666667f + 1.0f) * (width - 3.0f) + 1.0f;
    float y = 0.5f * height;
    float columnHeight = 4.0f;

    // A slot whose max and min both lie within ±1e-11 counts as silence and draws a flat 4-unit
    // line at mid-height.
    if (slotMin < -1e-11f || slotMax > 1e-11f)
    {
        // With max 0.75 and min -0.75 the column starts at y = 0 and is height + 4 tall.
        y = (0.5f - slotMax * 0.6666667f) * height;
        columnHeight = (slotMax * 0.6666667f - slotMin * 0.6666667f) * height + 4.0f;
    }

    // For width 510 each column is 0.765 wide.
    return { x, y, 0.0015f * width, columnHeight };
}

BLRect TVDisplay::gainReductionMarker (int band, float gainReductionDb, float width, float height,
                                       float halfThickness)
{
    // At 0 dB, level is 0.8 and its square root is about 0.894, so y0 is about 0.106 × height. At
    // -8 dB the level is 0, the root is skipped, and y0 equals the height. At -10 dB, y0 is 1.2 ×
    // height.
    float level = gainReductionDb * 0.1f + 0.8f;

    // The square root spreads the first few dB of reduction over more height.
    if (level > 0.0001f)
        level = std::sqrt (level);

    const float y0 = height * (1.0f - level);
    // For width 510 the bands step by 63.125 and each marker is 60.375 wide, starting 4 units to
    // the right of its step.
    const float x0 = static_cast<float> (band) * (width * 0.125f - 0.625f);
    const float markerWidth = width * 0.125f - 3.375f;
    return { x0 + 4.0f, y0 - halfThickness, markerWidth, halfThickness * 2.0f };
}

void TVDisplay::renderTraces (BLContextImpl* ci, float width, float height, bool noBandSoloed) const
{
    // Highest band first, so that band A's trace lies on top.
    for (int band = numBands - 1; band >= 0; --band)
    {
        // A band is skipped until the editor has handed over both of its ring pointers.
        if (maxTrace[band] == nullptr || minTrace[band] == nullptr)
            continue;

        // A hold of -2 gives 0.75 × brightness, and -3 or deeper reaches the full brightness. A
        // hold of 0 gives 0, and a positive hold gives a negative opacity, which alphaByte turns
        // into 0.
        const float opacity = std::min (gainReductionHold[band] * -0.375f, 1.0f) * bandBrightness[band];
        // Set once, this fill style serves every column that renderTraceColumns draws.
        ci->virt->set_style_rgba32 (ci, BL_CONTEXT_STYLE_SLOT_FILL, withAlpha (bandColours[band], alphaByte (opacity)));
        const int offset = triggerOffset (maxTrace[band], traceWriteIndex);

        // While any band is soloed, only soloed bands are drawn.
        if (noBandSoloed || soloed[band] != 0)
            renderTraceColumns (ci, band, offset, width, height);
    }
}

void TVDisplay::renderTraceColumns (BLContextImpl* ci, int band, int offset, float width, float height) const
{
    for (int column = 0; column < traceColumns; ++column)
    {
        // Column 0 reads the newest slot at the trigger offset, and each further column reads one
        // slot older. The lowest sum, 1199 - 100 - 598 = 501, keeps the index non-negative.
        const int slot = (traceWriteIndex + traceSlots - 1 + offset - column) % traceSlots;
        const BLRect rect = traceColumn (column, loadRelaxed (maxTrace[band][slot]),
                                         loadRelaxed (minTrace[band][slot]), width, height);
        ci->virt->fill_rect_d (ci, &rect);
    }
}

void TVDisplay::renderGainReductionMarkers (BLContextImpl* ci, float width, float height) const
{
    for (int band = 0; band < numBands; ++band)
    {
        // The dark rectangle is 6.4 tall and the coloured one 4.0 tall on top of it, leaving a
        // 1.2-unit dark rim above and below. Markers follow the current reduction, not the hold.
        fillRect (ci, 0x99000000u, gainReductionMarker (band, gainReduction[band], width, height, 3.2f));
        fillRect (ci, withAlpha (bandColours[band], alphaByte (bandBrightness[band])),
                  gainReductionMarker (band, gainReduction[band], width, height, 2.0f));
    }
}

void TVDisplay::renderBypassOverlay (BLContextImpl* ci, BLGlyphBufferCore& glyphs, float width, float height)
{
    fillRect (ci, 0xCC0D0D0Du, { 0.0, 0.0, width, height });

    // The font is made again from the face at every paint while bypassed.
    bl_font_create_from_face (&blFont, &blFontFace, bypassTextSize);
    ci->virt->set_style_rgba32 (ci, BL_CONTEXT_STYLE_SLOT_FILL, 0x2933FFFFu);
    // SIZE_MAX marks the text as null-terminated.
    bl_glyph_buffer_set_text (&glyphs, bypassText, SIZE_MAX, BL_TEXT_ENCODING_UTF8);
    bl_font_shape (&blFont, &glyphs);
    // For ink 300 wide on a 510-wide display, origin x is trunc (105) = 105. For height 120 the
    // baseline is at int (87.6) = 87.
    BLTextMetrics metrics {};
    bl_font_get_text_metrics (&blFont, &glyphs, &metrics);

    // Placed by the width of the ink, at whole units so that the glyph edges
    // look the same in every paint.
    const BLPoint origin { std::trunc ((static_cast<double> (width) - metrics.boundingBox.x1 + metrics.boundingBox.x0) * 0.5),
                           static_cast<double> (static_cast<int> (0.73f * height)) };
    const BLStringView text { bypassText, SIZE_MAX };
    ci->virt->fill_text_op_d (ci, &origin, &blFont, BL_CONTEXT_RENDER_TEXT_OP_UTF8, &text);
}

void TVDisplay::renderBevel (BLContextImpl* ci, BLGradientCore& gradient, float width, float height)
{
    // Truncated to whole units, so edge strips and gradient ends fall on pixel boundaries.
    const auto widthUnits = static_cast<double> (static_cast<int> (width));
    const auto heightUnits = static_cast<double> (static_cast<int> (height));

    // The glare runs diagonally from the top-left corner and fills a square of side height - 8 at
    // (4, 4), so it covers only the left part of the display.
    const BLLinearGradientValues glare { 0.0, 0.0, std::round (0.3f * height), std::round (0.2f * height) };
    fillRectWithLinearGradient (ci, gradient, glare, 0x1FFFFFFFu, 0x00FFFFFFu,
                                { 4.0, 4.0, heightUnits - 8.0, heightUnits - 8.0 });

    ci->virt->set_style_rgba32 (ci, BL_CONTEXT_STYLE_SLOT_STROKE, 0xFF000000u);
    // The 2-unit stroke is centred on the image edge, so one unit of it lies inside.
    ci->virt->set_stroke_width (ci, 2.0);
    const BLRect frame { 0.0, 0.0, width, height };
    ci->virt->stroke_geometry (ci, BL_GEOMETRY_TYPE_RECTD, &frame);

    // A darker strip on the left and a lighter one on the right, each 2 units wide and full
    // height.
    fillRect (ci, 0xFF666666u, { 0.0, 0.0, 2.0, heightUnits });
    fillRect (ci, 0xFF999999u, { widthUnits - 2.0, 0.0, 2.0, heightUnits });

    const BLLinearGradientValues acrossTheWidth { 0.0, 0.0, widthUnits, 0.0 };
    // The top strip fades out across the width.
    fillRectWithLinearGradient (ci, gradient, acrossTheWidth, 0xB37F7F7Fu, 0x007F7F7Fu,
                                { 4.0, 0.0, widthUnits - 8.0, 2.0 });
    // Reversed, and two units longer so that it meets the light right edge.
    fillRectWithLinearGradient (ci, gradient, acrossTheWidth, 0x007F7F7Fu, 0xB37F7F7Fu,
                                { 4.0, heightUnits - 2.0, widthUnits - 6.0, 2.0 });
}

void TVDisplay::drawRenderedPicture (juce::Graphics& g, int width, int height)
{
    // Drawn with the identity transform at the component's logical size.
    g.drawImageTransformed (renderImage, juce::AffineTransform());

    // Drawn back at the scale it was stretched for, the copy lands pixel for
    // pixel where stretching the texture itself would have put it.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    // Leaves out the overlay when the texture failed to load or the scale is not positive, NaN
    // included.
    if (! overlayImage.isValid() || ! (scale > 0.0f))
        return;

    updateStretchedOverlay (width, height, scale);
    g.drawImageTransformed (stretchedOverlay, juce::AffineTransform::scale (1.0f / scale));
}

void TVDisplay::updateStretchedOverlay (int width, int height, float scale)
{
    // Rebuilt only on the first paint after resized emptied the cache, or when the pixel scale
    // changes.
    if (stretchedOverlay.isValid() && stretchedOverlayScale == scale)
        return;

    // A 510 × 120 display at scale 2 gives a 1020 × 240 image.
    stretchedOverlay = juce::Image (juce::Image::ARGB, juce::roundToInt (static_cast<float> (width) * scale),
                                    juce::roundToInt (static_cast<float> (height) * scale), true,
                                    juce::NativeImageType());
    stretchedOverlayScale = scale;
    juce::Graphics g (stretchedOverlay);
    g.addTransform (juce::AffineTransform::scale (scale));
    // The whole texture is stretched to the logical width and height, and the added transform
    // scales that up to physical pixels.
    g.drawImage (overlayImage, 0, 0, width, height, 0, 0, overlayImage.getWidth(), overlayImage.getHeight());
}
