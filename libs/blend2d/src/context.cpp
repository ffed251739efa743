// The rendering context: a cairo context over an image surface that wraps the
// image's own pixels.
#include "internal.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <vector>

namespace {

// ------------------------------------------------------------ inert context

BLResult inertFillAll(BLContextImpl*, uint32_t) { return BL_ERROR_INVALID_STATE; }
// Each inert entry point answers with BL_ERROR_INVALID_STATE without reading its arguments, so a
// context that was never started, failed to start or was ended rejects every drawing call in the
// same way.
BLResult inertSetStyle(BLContextImpl*, uint32_t, uint32_t) { return BL_ERROR_INVALID_STATE; }
BLResult inertFillRect(BLContextImpl*, const BLRect*) { return BL_ERROR_INVALID_STATE; }
BLResult inertFillRectExt(BLContextImpl*, const BLRect*, const BLGradientCore*) { return BL_ERROR_INVALID_STATE; }
BLResult inertSetStrokeWidth(BLContextImpl*, double) { return BL_ERROR_INVALID_STATE; }
BLResult inertStrokeGeometry(BLContextImpl*, BLGeometryType, const void*) { return BL_ERROR_INVALID_STATE; }
BLResult inertFillText(BLContextImpl*, const BLPoint*, const BLFontCore*, BLContextRenderTextOp, const void*)
{
    return BL_ERROR_INVALID_STATE;
}

// Aggregate initialisation fills BLContextVirt by position, so the entries must follow its member
// order, the same order liveVirt uses.
const BLContextVirt inertVirt = {
    inertFillAll, inertSetStyle, inertFillRect, inertFillRectExt,
    inertSetStrokeWidth, inertStrokeGeometry, inertFillText,
};

// Never written: every empty, failed or ended context points here.
BLContextImpl inertImpl = {&inertVirt};

// ------------------------------------------------------------- live context

struct ContextData : BLContextImpl {
    // Retained in bl_context_init_as and released in releaseContext, which finishes and destroys
    // the surface before releasing it, so the pixels the surface writes into outlive it.
    BLImageImpl* image = nullptr; // one reference
    // Created over the image's own pixels, width, height and stride, so cairo and fillBox write
    // the same memory; cairoOwnsPixels records whose turn it is.
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    uint32_t fillArgb32 = 0xFF000000u;
    // Kept in step with fillArgb32 by liveSetStyle: the straight colour goes to cairo for text,
    // this one to fillBox for rectangles. The default 0xFF000000 maps to itself, since alpha 1.0
    // gives 65535, whose high byte is 255, and the colour channels stay 0.
    uint32_t fillPremultiplied = 0xFF000000u; // as cairo would blend fillArgb32
    // Read only by liveStrokeGeometry, which sets it as cairo's source before each stroke.
    uint32_t strokeArgb32 = 0xFF000000u;
    // False while solid rectangles have been written into the pixels behind
    // cairo's back since cairo last drew.
    bool cairoOwnsPixels = true;
    // Reused by fill_text_op_d.
    std::vector<uint32_t> textGlyphs;
    // Filled by shapeCodePoints with one placement per entry of textGlyphs.
    std::vector<BLGlyphPlacement> textPlacement;
    std::vector<cairo_glyph_t> cairoGlyphs;

    // The virt table is the only thing the base holds; the other members start from their defaults
    // until bl_context_init_as fills them.
    explicit ContextData(const BLContextVirt* v) noexcept : BLContextImpl{v} {}
};

// Unchecked downcast: only ContextData objects are given liveVirt, and every caller is either
// reached through liveVirt or has already ruled out inertImpl.
ContextData* live(BLContextImpl* impl) noexcept
{
    return static_cast<ContextData*>(impl);
}

// Cairo takes straight (non-premultiplied) channels as doubles in 0..1, read from the bytes A, R,
// G, B from high to low; for example 0x80FF0000 becomes red 1.0, green 0, blue 0, alpha 128/255,
// about 0.502.
void setSourceArgb32(cairo_t* cr, uint32_t argb32) noexcept
{
    const auto channel = [argb32](unsigned shift) {
        return static_cast<double>((argb32 >> shift) & 0xFFu) / 255.0;
    };
    cairo_set_source_rgba(cr, channel(16), channel(8), channel(0), channel(24));
}

// Cairo's error state sticks to the context, so once a call fails this reports the same error for
// every later operation.
BLResult status(const ContextData* ctx) noexcept
{
    return tarvo_bl::mapCairoStatus(cairo_status(ctx->cr));
}

// The rectangle clipped to just outside the image (which changes no pixel but
// keeps cairo's fixed-point coordinates in range). Returns false when nothing
// is to be drawn.
bool clipRect(const ContextData* ctx, const BLRect& rect, BLRect& clipped) noexcept
{
    // Written as a negation so NaN sizes count as empty; zero or negative width or height draws
    // nothing and is not an error.
    if (!(rect.w > 0.0 && rect.h > 0.0))
        return false;
    // One pixel of slack on each side keeps the edges outside the image. For example, on a 100 by
    // 50 image, x = -1e9 with w = 2e9 becomes x0 = -1 and x1 = min(1e9, 101) = 101.
    const double x0 = std::max(rect.x, -1.0);
    const double y0 = std::max(rect.y, -1.0);
    const double x1 = std::min(rect.x + rect.w, static_cast<double>(ctx->image->width) + 1.0);
    const double y1 = std::min(rect.y + rect.h, static_cast<double>(ctx->image->height) + 1.0);
    // A rectangle lying wholly outside the image ends up with x0 >= x1 or y0 >= y1 here.
    if (!(x0 < x1 && y0 < y1))
        return false;
    clipped = BLRect{x0, y0, x1 - x0, y1 - y0};
    return true;
}

// Cairo and the direct rectangle fills take turns on the pixels; each hand-over
// tells cairo, which may keep state about its surface.
void handPixelsToCairo(ContextData* ctx) noexcept
{
    // mark_dirty tells cairo that the pixels changed outside it; the flag means it is called only
    // once per switch, not before every cairo draw.
    if (!ctx->cairoOwnsPixels) {
        cairo_surface_mark_dirty(ctx->surface);
        ctx->cairoOwnsPixels = true;
    }
}

void takePixelsFromCairo(ContextData* ctx) noexcept
{
    // The flush makes cairo complete any drawing it has pending on the surface before fillBox
    // writes, so results land in call order.
    if (ctx->cairoOwnsPixels) {
        cairo_surface_flush(ctx->surface);
        ctx->cairoOwnsPixels = false;
    }
}

bool isFiniteRect(const BLRect& r) noexcept
{
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.w) && std::isfinite(r.h);
}

BLResult liveFillAll(BLContextImpl* impl, uint32_t argb32)
{
    ContextData* ctx = live(impl);
    // Any rectangles written directly since cairo last drew are announced before cairo touches the
    // pixels.
    handPixelsToCairo(ctx);
    setSourceArgb32(ctx->cr, argb32);
    cairo_paint(ctx->cr);
    return status(ctx);
}

BLResult liveSetStyle(BLContextImpl* impl, uint32_t slot, uint32_t argb32)
{
    ContextData* ctx = live(impl);
    if (slot == BL_CONTEXT_STYLE_SLOT_FILL) {
        ctx->fillArgb32 = argb32;
        // Converted once per colour change, so each liveFillRect passes fillBox a ready pixel
        // value. An unknown slot returns INVALID_VALUE and changes neither colour.
        ctx->fillPremultiplied = tarvo_bl::premultipliedLikeCairo(argb32);
    } else if (slot == BL_CONTEXT_STYLE_SLOT_STROKE)
        ctx->strokeArgb32 = argb32;
    else
        return BL_ERROR_INVALID_VALUE;
    return BL_SUCCESS;
}

BLResult liveFillRect(BLContextImpl* impl, const BLRect* rect)
{
    ContextData* ctx = live(impl);
    if (rect == nullptr || !isFiniteRect(*rect))
        return BL_ERROR_INVALID_VALUE;
    BLRect clipped{};
    // Nothing inside the image to draw is a success, not an error.
    if (!clipRect(ctx, *rect, clipped))
        return BL_SUCCESS;
    // A cairo context in an error state draws nothing, and neither does this.
    if (const BLResult s = status(ctx); s != BL_SUCCESS)
        return s;
    // Must come before fillBox, so that cairo's pending output is in the pixels before they are
    // overwritten.
    takePixelsFromCairo(ctx);
    // This path bypasses cairo: the operator, clip and antialias settings on cr play no part, and
    // the pixels are written with source-over of the premultiplied fill colour.
    tarvo_bl::fillBox(*ctx->image, clipped, ctx->fillPremultiplied);
    return BL_SUCCESS;
}

BLResult liveFillRectExt(BLContextImpl* impl, const BLRect* rect, const BLGradientCore* style)
{
    ContextData* ctx = live(impl);
    if (rect == nullptr || style == nullptr || !isFiniteRect(*rect))
        return BL_ERROR_INVALID_VALUE;
    // A null gradient impl is treated the same as one with no stops.
    const BLGradientImpl* gradient = style->impl;
    // A gradient without stops is transparent: Blend2D draws nothing with it.
    if (gradient == nullptr || gradient->stops.empty())
        return BL_SUCCESS;
    if (gradient->type != BL_GRADIENT_TYPE_LINEAR)
        return BL_ERROR_NOT_IMPLEMENTED;
    BLRect clipped{};
    if (!clipRect(ctx, *rect, clipped))
        return BL_SUCCESS;
    // Pixels go back to cairo before the path is built; from here on each return must leave cr
    // with no pending path.
    handPixelsToCairo(ctx);
    // The rectangle stays in cr's current path until cairo_fill uses it, or until cairo_new_path
    // clears it on the failure branch below.
    cairo_rectangle(ctx->cr, clipped.x, clipped.y, clipped.w, clipped.h);

    const double* v = gradient->values;
    // The first four values are passed as the line's start x, y and end x, y.
    cairo_pattern_t* pattern = cairo_pattern_create_linear(v[0], v[1], v[2], v[3]);
    for (const BLGradientImpl::Stop& stop : gradient->stops) {
        const auto channel = [&stop](unsigned shift) {
            return static_cast<double>((stop.argb32 >> shift) & 0xFFu) / 255.0;
        };
        cairo_pattern_add_color_stop_rgba(pattern, stop.offset, channel(16), channel(8), channel(0), channel(24));
    }
    // PAD extends the first and last stop colours beyond the ends of the line, instead of leaving
    // those areas transparent.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    // Checked once after every stop has been added; on failure the pattern is released and the
    // rectangle path is discarded, so it cannot leak into the next fill.
    if (const cairo_status_t s = cairo_pattern_status(pattern); s != CAIRO_STATUS_SUCCESS) {
        cairo_pattern_destroy(pattern);
        cairo_new_path(ctx->cr);
        return tarvo_bl::mapCairoStatus(s);
    }
    cairo_set_source(ctx->cr, pattern);
    cairo_fill(ctx->cr);
    cairo_pattern_destroy(pattern); // the cairo context holds its own reference
    return status(ctx);
}

BLResult liveSetStrokeWidth(BLContextImpl* impl, double width)
{
    ContextData* ctx = live(impl);
    // The negation also rejects NaN; a width of zero is accepted, and liveStrokeGeometry then
    // draws nothing.
    if (!(std::isfinite(width) && width >= 0.0))
        return BL_ERROR_INVALID_VALUE;
    cairo_set_line_width(ctx->cr, width);
    return status(ctx);
}

BLResult liveStrokeGeometry(BLContextImpl* impl, BLGeometryType type, const void* geometry)
{
    ContextData* ctx = live(impl);
    if (geometry == nullptr)
        return BL_ERROR_INVALID_VALUE;
    BLRect r{};
    if (type == BL_GEOMETRY_TYPE_RECTD) {
        r = *static_cast<const BLRect*>(geometry);
    } else if (type == BL_GEOMETRY_TYPE_BOXD) {
        const BLBox& b = *static_cast<const BLBox*>(geometry);
        // A box is turned into origin and size; an inverted box gives a negative width or height,
        // which is passed to cairo as it is.
        r = BLRect{b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0};
    } else {
        return BL_ERROR_NOT_IMPLEMENTED;
    }
    if (!isFiniteRect(r))
        return BL_ERROR_INVALID_VALUE;
    // Returns before handing the pixels over, so a zero-width stroke causes no mark_dirty.
    if (cairo_get_line_width(ctx->cr) <= 0.0)
        return BL_SUCCESS;
    handPixelsToCairo(ctx);
    cairo_rectangle(ctx->cr, r.x, r.y, r.w, r.h);
    // Cairo keeps one source for all operations, and fills and text set their own, so the stroke
    // colour is set again before every stroke.
    setSourceArgb32(ctx->cr, ctx->strokeArgb32);
    cairo_stroke(ctx->cr);
    return status(ctx);
}

BLResult liveFillText(BLContextImpl* impl, const BLPoint* origin, const BLFontCore* font,
                      BLContextRenderTextOp op, const void* text)
{
    ContextData* ctx = live(impl);
    if (origin == nullptr || font == nullptr || text == nullptr)
        return BL_ERROR_INVALID_VALUE;
    if (!std::isfinite(origin->x) || !std::isfinite(origin->y))
        return BL_ERROR_INVALID_VALUE;
    if (op != BL_CONTEXT_RENDER_TEXT_OP_UTF8)
        return BL_ERROR_NOT_IMPLEMENTED;
    if (font->impl == nullptr)
        return BL_ERROR_FONT_NOT_INITIALIZED;

    const auto* view = static_cast<const BLStringView*>(text);
    // Decoding into the reused vectors means that, once they have grown, text drawing allocates
    // only when a longer string arrives.
    if (BLResult r = tarvo_bl::decodeUtf8(view->data, view->size, ctx->textGlyphs); r != BL_SUCCESS)
        return r;
    // Overwrites each code point in textGlyphs with its glyph index and fills textPlacement with
    // advances in font units.
    if (BLResult r = tarvo_bl::shapeCodePoints(*font->impl, ctx->textGlyphs, ctx->textPlacement); r != BL_SUCCESS)
        return r;
    const size_t count = ctx->textGlyphs.size();
    if (count == 0)
        return BL_SUCCESS;
    // cairo_show_glyphs takes an int count.
    if (count > static_cast<size_t>(INT_MAX))
        return BL_ERROR_INVALID_VALUE;

    try {
        ctx->cairoGlyphs.resize(count);
    } catch (const std::bad_alloc&) {
        return BL_ERROR_OUT_OF_MEMORY;
    }
    const double scale = font->impl->scale;
    double pen = 0.0; // font units
    for (size_t i = 0; i < count; ++i) {
        const BLGlyphPlacement& p = ctx->textPlacement[i];
        cairo_glyph_t& g = ctx->cairoGlyphs[i];
        g.index = ctx->textGlyphs[i];
        // The pen is kept in font units and scaled per glyph. For example, at size 16 on a
        // 2048-unit face the scale is 0.0078125, so a pen of 1229 units places the glyph about 9.6
        // pixels right of the origin.
        g.x = origin->x + (pen + p.placement.x) * scale;
        // Font y grows upward and image y grows downward, hence the subtraction.
        g.y = origin->y - p.placement.y * scale;
        pen += p.advance.x;
    }
    handPixelsToCairo(ctx);
    cairo_set_scaled_font(ctx->cr, font->impl->scaledFont);
    // Text goes through cairo with the straight fill colour, not the premultiplied value used for
    // rectangles.
    setSourceArgb32(ctx->cr, ctx->fillArgb32);
    cairo_show_glyphs(ctx->cr, ctx->cairoGlyphs.data(), static_cast<int>(count));
    return status(ctx);
}

const BLContextVirt liveVirt = {
    liveFillAll, liveSetStyle, liveFillRect, liveFillRectExt,
    liveSetStrokeWidth, liveStrokeGeometry, liveFillText,
};

// Flushes pending drawing, destroys the context before the surface it targets, finishes the
// surface, then releases the image; a second call finds inertImpl and only reassigns it.
void releaseContext(BLContextCore* self) noexcept
{
    if (self->impl != nullptr && self->impl != &inertImpl) {
        ContextData* ctx = live(self->impl);
        cairo_surface_flush(ctx->surface);
        cairo_destroy(ctx->cr);
        cairo_surface_finish(ctx->surface);
        cairo_surface_destroy(ctx->surface);
        tarvo_bl::releaseImage(ctx->image);
        delete ctx;
    }
    self->impl = &inertImpl;
}

} // namespace

extern "C" {

BLResult bl_context_init_as(BLContextCore* self, BLImageCore* image, const BLContextCreateInfo* /*cci*/)
{
    if (self == nullptr)
        return BL_ERROR_INVALID_VALUE;
    // Set first, so every early return below leaves self pointing at the inert table.
    self->impl = &inertImpl;
    if (image == nullptr || image->impl == nullptr)
        return BL_ERROR_NOT_INITIALIZED;
    BLImageImpl* img = image->impl;
    // Both cairo and fillBox write into the pixels, so write access is required.
    if ((img->accessFlags & BL_DATA_ACCESS_WRITE) == 0)
        return BL_ERROR_INVALID_VALUE;

    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        img->pixels, CAIRO_FORMAT_ARGB32, img->width, img->height, static_cast<int>(img->stride));
    // Cairo returns an error object instead of null, and that object still needs destroying.
    if (const cairo_status_t s = cairo_surface_status(surface); s != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return tarvo_bl::mapCairoStatus(s);
    }
    cairo_t* cr = cairo_create(surface);
    if (const cairo_status_t s = cairo_status(cr); s != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        return tarvo_bl::mapCairoStatus(s);
    }
    auto* ctx = new (std::nothrow) ContextData(&liveVirt);
    if (ctx == nullptr) {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        return BL_ERROR_OUT_OF_MEMORY;
    }

    // Blend2D's defaults: source-over, non-zero fill rule, stroke width 1,
    // butt caps, miter joins with a miter limit of 4.
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    // The remaining state (operator, fill rule, line settings) is set explicitly to the values
    // listed above.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_line_width(cr, 1.0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, 4.0);

    // Retained only after the last failure point, so no error path has to release the image.
    tarvo_bl::retainImage(img);
    ctx->image = img;
    ctx->surface = surface;
    ctx->cr = cr;
    self->impl = ctx;
    return BL_SUCCESS;
}

BLResult bl_context_end(BLContextCore* self)
{
    if (self == nullptr)
        return BL_ERROR_INVALID_VALUE;
    // Ending a context that is not live reports INVALID_STATE, whereas bl_context_destroy accepts
    // it and returns success.
    if (self->impl == nullptr || self->impl == &inertImpl) {
        self->impl = &inertImpl;
        return BL_ERROR_INVALID_STATE;
    }
    releaseContext(self);
    return BL_SUCCESS;
}

BLResult bl_context_destroy(BLContextCore* self)
{
    if (self == nullptr)
        return BL_ERROR_INVALID_VALUE;
    releaseContext(self);
    return BL_SUCCESS;
}

} // extern "C"
