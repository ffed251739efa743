/*
 * Tarvo's small Blend2D-compatible drawing layer.
 *
 * Offers only the part of Blend2D's flat C interface that the band display
 * calls, under the same names and types, implemented over
 * Cairo and FreeType. Written for Tarvo from what the display needs; it is not
 * Blend2D's header. Solid rectangles, which the display fills by the thousand,
 * are blended straight into the pixels, as Cairo would blend them.
 *
 * Conventions, as in Blend2D:
 *  - Every object is a "core" struct holding one pointer to its
 *    implementation. `bl_*_init` makes an empty object (no allocation);
 *    `bl_*_destroy` releases it and leaves it empty, so destroying twice is
 *    harmless. A `bl_*_create_*` call that fails leaves the object empty.
 *  - Functions return BL_SUCCESS (0) or a BL_ERROR_* code. Calls on empty
 *    objects (for instance after a failed creation) return an error and have
 *    no effect.
 *  - Colours are 32-bit ARGB values (0xAARRGGBB), not premultiplied.
 *  - Image pixels are premultiplied 32-bit ARGB in native byte order
 *    (B, G, R, A bytes on little-endian), the layout of a JUCE ARGB image.
 *  - Nothing here is thread-safe; use each object from one thread at a time.
 *
 * The rendering context's operations are reached through its virtual table,
 * like Blend2D's:
 *
 *     BLContextCore ctx;
 *     bl_context_init_as(&ctx, &image, NULL);
 *     BLContextImpl* ci = ctx.impl;
 *     ci->virt->fill_all_rgba32(ci, 0xFF000000u);
 *
 * `ctx.impl` is never null once the context has been initialised: a context
 * that could not be created (or has ended) points at an inert implementation
 * whose operations return BL_ERROR_INVALID_STATE.
 */

#ifndef TARVO_BLEND2D_H
#define TARVO_BLEND2D_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------- results */

typedef uint32_t BLResult;

enum BLResultCode {
    BL_SUCCESS = 0,
    BL_ERROR_START_INDEX = 0x00010000u,
    BL_ERROR_OUT_OF_MEMORY = 0x00010000u, /* an allocation failed */
    BL_ERROR_INVALID_VALUE,               /* an argument is out of range or null */
    BL_ERROR_INVALID_STATE,               /* the context is not attached to an image */
    BL_ERROR_NOT_INITIALIZED,             /* an object that the call needs is empty */
    BL_ERROR_NOT_IMPLEMENTED,             /* valid in Blend2D, not supported here */
    BL_ERROR_INVALID_SIGNATURE,           /* bytes are not a font FreeType can read */
    BL_ERROR_INVALID_DATA,                /* the font face cannot be loaded */
    BL_ERROR_INVALID_STRING,              /* text is not valid UTF-8 */
    BL_ERROR_FONT_NOT_INITIALIZED         /* drawing or shaping with an empty font */
};

/* ----------------------------------------------------------- geometry types */

typedef struct BLPointI { int x, y; } BLPointI;
typedef struct BLPoint { double x, y; } BLPoint;
typedef struct BLBox { double x0, y0, x1, y1; } BLBox;
typedef struct BLRect { double x, y, w, h; } BLRect;

/* A colour as 0xAARRGGBB, not premultiplied. The functions take the value. */
typedef struct BLRgba32 { uint32_t value; } BLRgba32;

/* Text (not necessarily NUL-terminated); size SIZE_MAX means up to the NUL. */
typedef struct BLStringView { const char* data; size_t size; } BLStringView;

/* Called once when the last user of external data (image pixels, font bytes)
   releases it; `impl` is the releasing object's implementation. */
typedef void (*BLDestroyExternalDataFunc)(void* impl, void* externalData, void* userData);

/* ------------------------------------------------------------------- image */

typedef enum BLFormat {
    BL_FORMAT_NONE = 0,
    BL_FORMAT_PRGB32 = 1 /* premultiplied 32-bit ARGB: the only format supported */
} BLFormat;

typedef enum BLDataAccessFlags {
    BL_DATA_ACCESS_NO_FLAGS = 0,
    BL_DATA_ACCESS_READ = 1,
    BL_DATA_ACCESS_WRITE = 2,
    BL_DATA_ACCESS_RW = 3 /* needed to render into the image */
} BLDataAccessFlags;

typedef struct BLImageImpl BLImageImpl;
typedef struct BLImageCore { BLImageImpl* impl; } BLImageCore;

BLResult bl_image_init(BLImageCore* self);
/* Wraps the caller's pixels without copying them: `width` x `height` pixels,
   rows `stride` bytes apart (positive, a multiple of 4, at least width * 4).
   The pixels must stay valid until the image and every context rendering
   into it are destroyed; then `destroyFunc` (may be null) is called once
   (never when the creation fails). */
BLResult bl_image_create_from_data(BLImageCore* self, int width, int height, BLFormat format,
                                   void* pixelData, intptr_t stride, BLDataAccessFlags accessFlags,
                                   BLDestroyExternalDataFunc destroyFunc, void* userData);
BLResult bl_image_destroy(BLImageCore* self);

/* ---------------------------------------------------------------- gradient */

typedef enum BLGradientType {
    BL_GRADIENT_TYPE_LINEAR = 0 /* the only type supported */
} BLGradientType;

/* Values 0 to 3 of a linear gradient, in the order bl_gradient_set_values
   takes them: from (x0, y0) to (x1, y1). */
typedef struct BLLinearGradientValues { double x0, y0, x1, y1; } BLLinearGradientValues;

typedef struct BLGradientImpl BLGradientImpl;
typedef struct BLGradientCore { BLGradientImpl* impl; } BLGradientCore;

/* An empty gradient is linear from (0, 0) to (0, 0) without stops. */
BLResult bl_gradient_init(BLGradientCore* self);
BLResult bl_gradient_set_type(BLGradientCore* self, BLGradientType type);
/* Sets values[index .. index + n - 1]; index + n must not exceed 6. A linear
   gradient uses 0 to 3: bl_gradient_set_values(&g, 0, &v.x0, 4) with a
   BLLinearGradientValues v. */
BLResult bl_gradient_set_values(BLGradientCore* self, size_t index, const double* values, size_t n);
BLResult bl_gradient_reset_stops(BLGradientCore* self);
/* Adds a stop at `offset` (clamped to 0..1); stops stay sorted by offset, a
   stop at an equal offset going after the existing ones. Outside the first
   and last stop the gradient keeps their colours (pad). */
BLResult bl_gradient_add_stop_rgba32(BLGradientCore* self, double offset, uint32_t argb32);
BLResult bl_gradient_destroy(BLGradientCore* self);

/* ------------------------------------------------------------------- fonts */

typedef enum BLTextEncoding {
    BL_TEXT_ENCODING_UTF8 = 0 /* the only encoding supported */
} BLTextEncoding;

/* Font data: the bytes of a font file, referenced, not copied. */
typedef struct BLFontDataImpl BLFontDataImpl;
typedef struct BLFontDataCore { BLFontDataImpl* impl; } BLFontDataCore;

/* Font face: one face of the font data, loaded with FreeType. */
typedef struct BLFontFaceImpl BLFontFaceImpl;
typedef struct BLFontFaceCore { BLFontFaceImpl* impl; } BLFontFaceCore;

/* Font: a face at a size (in pixels per em). */
typedef struct BLFontImpl BLFontImpl;
typedef struct BLFontCore { BLFontImpl* impl; } BLFontCore;

/* Position and advance of one glyph, in font design units. */
typedef struct BLGlyphPlacement { BLPointI placement; BLPointI advance; } BLGlyphPlacement;

enum BLGlyphRunFlags {
    BL_GLYPH_RUN_NO_FLAGS = 0,
    BL_GLYPH_RUN_FLAG_UCS4_CONTENT = 0x10000000u /* content holds code points, not glyphs */
};

/* The glyph buffer's contents are readable: after bl_glyph_buffer_set_text,
   `content` holds `size` Unicode code points (flag UCS4_CONTENT); after
   bl_font_shape it holds `size` glyph indices and `placementData` their
   advances. An empty buffer has a null impl. */
typedef struct BLGlyphBufferImpl {
    uint32_t* content;
    BLGlyphPlacement* placementData;
    size_t size;
    uint32_t flags;
} BLGlyphBufferImpl;
typedef struct BLGlyphBufferCore { BLGlyphBufferImpl* impl; } BLGlyphBufferCore;

/* Metrics of a shaped run, in pixels, y pointing down from the baseline at
   the run's origin. advance.x = sum of the glyph advances; boundingBox x0/x1
   = the leftmost and rightmost ink of the glyphs (glyphs without ink do not
   count); y0 = -ascent and y1 = descent of the font. leadingBearing.x is the
   ink's offset from the origin (x0) and trailingBearing.x the space after the
   ink (advance.x - x1). All zero for an empty run. */
typedef struct BLTextMetrics {
    BLPoint advance;
    BLPoint leadingBearing;
    BLPoint trailingBearing;
    BLBox boundingBox;
} BLTextMetrics;

BLResult bl_font_data_init(BLFontDataCore* self);
/* References `size` bytes at `data` (not copied). They must stay valid until
   `destroyFunc` (may be null) is called, once, when nothing uses them any
   more: that can be after the data, its faces and fonts are destroyed, since
   Cairo may keep recently used fonts cached (static bytes, as the display's,
   need no care). Fails with BL_ERROR_INVALID_SIGNATURE when FreeType does not
   recognise the bytes; destroyFunc is then not called. */
BLResult bl_font_data_create_from_data(BLFontDataCore* self, const void* data, size_t size,
                                       BLDestroyExternalDataFunc destroyFunc, void* userData);
BLResult bl_font_data_destroy(BLFontDataCore* self);

BLResult bl_font_face_init(BLFontFaceCore* self);
/* Loads face `faceIndex` of `fontData` (which the face keeps alive). Fails
   with BL_ERROR_NOT_INITIALIZED for empty data, BL_ERROR_INVALID_VALUE for a
   face index out of range and BL_ERROR_INVALID_DATA for a face that FreeType
   cannot load or that has no outlines. */
BLResult bl_font_face_create_from_data(BLFontFaceCore* self, const BLFontDataCore* fontData,
                                       uint32_t faceIndex);
BLResult bl_font_face_destroy(BLFontFaceCore* self);

BLResult bl_font_init(BLFontCore* self);
/* Makes a font of `face` (which the font keeps alive) at `size` pixels per em
   (positive, finite). Fails with BL_ERROR_NOT_INITIALIZED for an empty face. */
BLResult bl_font_create_from_face(BLFontCore* self, const BLFontFaceCore* face, float size);
/* Maps the buffer's code points to glyph indices (FreeType's character map,
   index 0 for a missing character) and sets each glyph's advance; no kerning
   or other layout. Shaping an already shaped buffer does nothing. */
BLResult bl_font_shape(const BLFontCore* self, BLGlyphBufferCore* gb);
/* Shapes the buffer first when it still holds code points. */
BLResult bl_font_get_text_metrics(const BLFontCore* self, BLGlyphBufferCore* gb, BLTextMetrics* out);
BLResult bl_font_destroy(BLFontCore* self);

BLResult bl_glyph_buffer_init(BLGlyphBufferCore* self);
/* Replaces the buffer's contents with the code points of `text`: `size`
   bytes, or up to the terminating NUL when size is SIZE_MAX. */
BLResult bl_glyph_buffer_set_text(BLGlyphBufferCore* self, const void* text, size_t size,
                                  BLTextEncoding encoding);
BLResult bl_glyph_buffer_destroy(BLGlyphBufferCore* self);

/* --------------------------------------------------------- rendering context */

typedef enum BLContextStyleSlot {
    BL_CONTEXT_STYLE_SLOT_FILL = 0,
    BL_CONTEXT_STYLE_SLOT_STROKE = 1
} BLContextStyleSlot;

typedef enum BLGeometryType {
    BL_GEOMETRY_TYPE_NONE = 0,
    BL_GEOMETRY_TYPE_BOXD = 2,  /* data: const BLBox* */
    BL_GEOMETRY_TYPE_RECTD = 4  /* data: const BLRect* */
} BLGeometryType;

typedef enum BLContextRenderTextOp {
    BL_CONTEXT_RENDER_TEXT_OP_UTF8 = BL_TEXT_ENCODING_UTF8 /* data: const BLStringView* */
} BLContextRenderTextOp;

/* Creation options; the context always renders synchronously on the calling
   thread, so they are accepted and ignored. */
typedef struct BLContextCreateInfo {
    uint32_t flags;
    uint32_t threadCount;
    uint32_t reserved[6];
} BLContextCreateInfo;

typedef struct BLContextImpl BLContextImpl;

/* The context's operations. All composite with source-over and antialias.
   Styles start as opaque black fill and stroke, stroke width 1. */
typedef struct BLContextVirt {
    /* Fills the whole image with the colour (source-over, like any fill). */
    BLResult (*fill_all_rgba32)(BLContextImpl* impl, uint32_t argb32);
    /* Sets the colour of a style slot (a BLContextStyleSlot): 0 fill, 1 stroke;
       any other slot gives BL_ERROR_INVALID_VALUE. */
    BLResult (*set_style_rgba32)(BLContextImpl* impl, uint32_t slot, uint32_t argb32);
    /* Fills the rectangle with the fill style; fractional edges antialias.
       A rectangle with zero or negative width or height draws nothing. */
    BLResult (*fill_rect_d)(BLContextImpl* impl, const BLRect* rect);
    /* Fills the rectangle with the gradient instead of the fill style (which
       stays as it was). */
    BLResult (*fill_rect_d_ext)(BLContextImpl* impl, const BLRect* rect, const BLGradientCore* style);
    /* Sets the stroke width (finite, not negative). Joins are mitered, caps butt. */
    BLResult (*set_stroke_width)(BLContextImpl* impl, double width);
    /* Strokes the outline of a BL_GEOMETRY_TYPE_RECTD or _BOXD with the
       stroke style, centred on the outline. */
    BLResult (*stroke_geometry)(BLContextImpl* impl, BLGeometryType type, const void* data);
    /* Draws text with the fill style: shaped like bl_font_shape, the first
       glyph's origin at `origin` (x, baseline y). */
    BLResult (*fill_text_op_d)(BLContextImpl* impl, const BLPoint* origin, const BLFontCore* font,
                               BLContextRenderTextOp op, const void* data);
} BLContextVirt;

struct BLContextImpl {
    const BLContextVirt* virt;
};

typedef struct BLContextCore { BLContextImpl* impl; } BLContextCore;

/* Initialises `self` (not yet initialised) as a context rendering into
   `image`, which the context keeps alive; `cci` may be null. On failure
   (empty image, image not writable) the context is inert. */
BLResult bl_context_init_as(BLContextCore* self, BLImageCore* image, const BLContextCreateInfo* cci);
/* Finishes rendering (every pixel is in the image) and detaches the context
   from the image; the context is inert afterwards. */
BLResult bl_context_end(BLContextCore* self);
BLResult bl_context_destroy(BLContextCore* self);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* TARVO_BLEND2D_H */
