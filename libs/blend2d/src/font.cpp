// Font data, faces, fonts and glyph buffers over FreeType, drawn through
// cairo's FreeType font backend.
#include "internal.h"

#include <cairo-ft.h>
#include FT_ADVANCES_H

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace tarvo_bl {

void retainFontData(BLFontDataImpl* impl) noexcept
{
    // Relaxed ordering is enough for an increment, because the caller already holds a reference
    // that keeps the object alive.
    impl->refCount.fetch_add(1, std::memory_order_relaxed);
}

void releaseFontData(BLFontDataImpl* impl) noexcept
{
    // acq_rel makes the thread that drops the last reference see every other holder's writes
    // before it frees the object.
    if (impl->refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // The bytes were never copied, so with no destroyFunc they are left entirely to whoever
    // supplied them.
    if (impl->destroyFunc != nullptr)
        impl->destroyFunc(impl, const_cast<FT_Byte*>(impl->bytes), impl->userData);
    delete impl;
}

void retainFontFace(BLFontFaceImpl* impl) noexcept
{
    impl->refCount.fetch_add(1, std::memory_order_relaxed);
}

void releaseFontFace(BLFontFaceImpl* impl) noexcept
{
    if (impl->refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // The holder (FreeType face, library and the data reference) goes when
    // cairo drops its last reference to the cairo face.
    cairo_font_face_destroy(impl->cairoFace);
    delete impl;
}

void GlyphBufferData::syncView() noexcept
{
    // Must run after every change to either vector, because growing a vector can move its storage;
    // empty vectors give null pointers rather than the data() of an empty vector.
    content = contentStorage.empty() ? nullptr : contentStorage.data();
    placementData = placementStorage.empty() ? nullptr : placementStorage.data();
    // Size follows contentStorage alone: right after bl_glyph_buffer_set_text, placementStorage is
    // empty, so placementData is null while size counts code points.
    size = contentStorage.size();
}

BLResult decodeUtf8(const void* text, size_t size, std::vector<uint32_t>& out)
{
    out.clear();
    if (text == nullptr)
        return size == 0 || size == SIZE_MAX ? BL_SUCCESS : BL_ERROR_INVALID_VALUE;
    const auto* bytes = static_cast<const unsigned char*>(text);
    if (size == SIZE_MAX)
        size = std::strlen(static_cast<const char*>(text));

    try {
        // One code point per byte at most, so the reserve covers the whole loop and later
        // push_back calls cannot throw.
        out.reserve(size);
        size_t i = 0;
        while (i < size) {
            const uint32_t lead = bytes[i];
            uint32_t cp = 0;
            size_t length = 0;
            uint32_t minimum = 0;
            if (lead < 0x80u) {
                cp = lead;
                length = 1;
            } else if (lead >= 0xC2u && lead <= 0xDFu) {
                cp = lead & 0x1Fu;
                length = 2;
                minimum = 0x80u;
            } else if (lead >= 0xE0u && lead <= 0xEFu) {
                // For example, E2 82 AC starts at 2, becomes (2 << 6) | 0x02 = 0x82, then (0x82 <<
                // 6) | 0x2C = 0x20AC.
                cp = lead & 0x0Fu;
                length = 3;
                minimum = 0x800u;
            } else if (lead >= 0xF0u && lead <= 0xF4u) {
                cp = lead & 0x07u;
                length = 4;
                minimum = 0x10000u;
            } else {
                out.clear();
                return BL_ERROR_INVALID_STRING;
            }
            // Written as a subtraction so it cannot overflow; a sequence cut off by the end of the
            // text is rejected.
            if (length > size - i) {
                out.clear();
                return BL_ERROR_INVALID_STRING;
            }
            for (size_t k = 1; k < length; ++k) {
                const uint32_t next = bytes[i + k];
                // Every continuation byte must have the form 10xxxxxx.
                if ((next & 0xC0u) != 0x80u) {
                    out.clear();
                    return BL_ERROR_INVALID_STRING;
                }
                cp = (cp << 6) | (next & 0x3Fu);
            }
            // Rejects overlongs such as E0 80 80 (0 is below 0x800), values above 0x10FFFF from F4
            // 90 onward, and surrogates encoded as ED A0 to ED BF; out is cleared on every error,
            // so callers never see a partial result.
            if (cp < minimum || cp > 0x10FFFFu || (cp >= 0xD800u && cp <= 0xDFFFu)) {
                out.clear();
                return BL_ERROR_INVALID_STRING;
            }
            out.push_back(cp);
            i += length;
        }
    } catch (const std::bad_alloc&) {
        out.clear();
        return BL_ERROR_OUT_OF_MEMORY;
    }
    return BL_SUCCESS;
}

// One glyph per code point, with no kerning or ligatures; content is rewritten in place from code
// points to glyph indices, and every placement offset is zero.
BLResult shapeCodePoints(const BLFontImpl& font, std::vector<uint32_t>& content,
                         std::vector<BLGlyphPlacement>& placement)
{
    FT_Face face = font.face->holder->face;
    try {
        placement.resize(content.size());
    } catch (const std::bad_alloc&) {
        return BL_ERROR_OUT_OF_MEMORY;
    }
    for (size_t i = 0; i < content.size(); ++i) {
        // A code point the face does not map gives glyph 0.
        const FT_UInt glyph = FT_Get_Char_Index(face, content[i]);
        FT_Fixed advance = 0; // font units with FT_LOAD_NO_SCALE
        // Failed lookups and advances outside the int range become 0, so that glyph does not move
        // the pen.
        if (FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &advance) != 0 || advance < 0 || advance > INT_MAX)
            advance = 0;
        content[i] = glyph;
        placement[i] = BLGlyphPlacement{BLPointI{0, 0}, BLPointI{static_cast<int>(advance), 0}};
    }
    return BL_SUCCESS;
}

} // namespace tarvo_bl

namespace {

using tarvo_bl::FtFaceHolder;
using tarvo_bl::GlyphBufferData;

// Cairo matches user data by this object's address; its contents are never read.
const cairo_user_data_key_t holderKey{};

// Each member is checked separately, so the failure paths can call this on a partly built holder.
// The face is freed before the library that owns it, and the font data reference goes last.
void destroyHolder(void* data) noexcept
{
    auto* holder = static_cast<FtFaceHolder*>(data);
    if (holder->face != nullptr)
        FT_Done_Face(holder->face);
    if (holder->library != nullptr)
        FT_Done_FreeType(holder->library);
    if (holder->data != nullptr)
        tarvo_bl::releaseFontData(holder->data);
    delete holder;
}

GlyphBufferData* glyphData(BLGlyphBufferCore* gb) noexcept
{
    return static_cast<GlyphBufferData*>(gb->impl);
}

void clearMetrics(BLTextMetrics* out) noexcept
{
    // Zeroed before any argument check, so every error return leaves the caller's metrics cleared.
    if (out != nullptr)
        *out = BLTextMetrics{};
}

} // namespace

extern "C" {

// ----------------------------------------------------------------- font data

BLResult bl_font_data_init(BLFontDataCore* self)
{
    if (self == nullptr)
        return BL_ERROR_INVALID_VALUE;
    self->impl = nullptr;
    return BL_SUCCESS;
}

BLResult bl_font_data_create_from_data(BLFontDataCore* self, const void* data, size_t size,
                                       BLDestroyExternalDataFunc destroyFunc, void* userData)
{
    if (self == nullptr)
        return BL_ERROR_INVALID_VALUE;
    // Any previous data is dropped first, so every failure below leaves self empty.
    bl_font_data_destroy(self);
    // FreeType takes the size as FT_Long, hence the LONG_MAX limit.
    if (data == nullptr || size == 0 || size > static_cast<size_t>(LONG_MAX))
        return BL_ERROR_INVALID_VALUE;

    // Let FreeType check that the bytes hold at least one face it can read.
    FT_Library library = nullptr;
    // A throwaway library is used only for this probe and is freed before returning.
    if (FT_Init_FreeType(&library) != 0)
        return BL_ERROR_OUT_OF_MEMORY;
    FT_Face probe = nullptr;
    long faceCount = 0;
    // A face index of -1 asks FreeType only to recognise the format and report how many faces the
    // data holds.
    const FT_Error error = FT_New_Memory_Face(library, static_cast<const FT_Byte*>(data),
                                              static_cast<FT_Long>(size), -1, &probe);
    if (error == 0) {
        faceCount = probe->num_faces;
        FT_Done_Face(probe);
    }
    FT_Done_FreeType(library);
    if (error != 0 || faceCount <= 0)
        return BL_ERROR_INVALID_SIGNATURE;

    auto* impl = new (std::nothrow) BLFontDataImpl;
    if (impl == nullptr)
        return BL_ERROR_OUT_OF_MEMORY;
    // The bytes are kept by pointer, not copied; the caller's buffer must stay valid until
    // destroyFunc is called for it.
    impl->bytes = static_cast<const FT_Byte*>(data);
    impl->size = size;
    impl->faceCount = faceCount;
    impl->destroyFunc = destroyFunc;
    impl->userData = userData;
    self->impl = impl;
    return BL_SUCCESS;
}

BLResult bl_font_data_destroy(BLFontDataCore* self)
{
    if (self == nullptr)
        return BL_ERROR_INVALID_VALUE;
    if (self->impl != nullptr)
        tarvo_bl::releaseFontData(self->impl);
    self->impl = nullptr;
    return BL_SUCCESS;
}

// ----------------------------------------------------------------- font face

BLResult bl_font_face_init(BLFontFaceCore* self)
{
    if (self == nullptr)
        return BL_ERROR_INVALID_VALUE;
    self->impl = nullptr;
    return BL_SUCCESS;
}

BLResult bl_font_face_create_from_data(BLFontFaceCore* self, const BLFontDataCore* fontData,
                                       uint32_t faceIndex)
{
    if (self == nullptr)
        return BL_ERROR_INVALID_VALUE;
    // Any previous face is dropped first, so every failure below leaves self empty.
    bl_font_face_destroy(self);
    if (fontData == nullptr || fontData->impl == nullptr)
        return BL_ERROR_NOT_INITIALIZED;
    BLFontDataImpl* data = fontData->impl;
    if (static_cast<long>(faceIndex) >= data->faceCount)
        return BL_ERROR_INVALID_VALUE;

    auto* holder = new (std::nothrow) FtFaceHolder;
    if (holder == nullptr)
        return BL_ERROR_OUT_OF_MEMORY;
    // Each face has its own FreeType library, which destroyHolder frees along with it.
    if (FT_Init_FreeType(&holder->library) != 0) {
        // Nulled so that destroyHolder does not free a library that was never made.
        holder->library = nullptr;
        destroyHolder(holder);
        return BL_ERROR_OUT_OF_MEMORY;
    }
    if (FT_New_Memory_Face(holder->library, data->bytes, static_cast<FT_Long>(data->size),
                           static_cast<FT_Long>(faceIndex), &holder->face) != 0) {
        holder->face = nullptr;
        destroyHolder(holder);
        return BL_ERROR_INVALID_DATA;
    }
    // Only scalable faces with a non-zero em size are accepted, because bl_font_create_from_face
    // divides by unitsPerEm.
    if (!FT_IS_SCALABLE(holder->face) || holder->face->units_per_EM == 0) {
        destroyHolder(holder);
        return BL_ERROR_INVALID_DATA;
    }
    // From here on the holder owns a data reference, so every later failure releases it through
    // destroyHolder.
    tarvo_bl::retainFontData(data);
    holder->data = data;

    const int unitsPerEm = holder->face->units_per_EM;
    const int ascender = holder->face->ascender;
    // Negated so the descender is stored as a positive distance below the baseline.
    const int descender = -holder->face->descender;

    cairo_font_face_t* cairoFace = cairo_ft_font_face_create_for_ft_face(holder->face, 0);
    // Until the user data is attached, cairo does not own the holder, so both are freed by hand.
    if (cairo_font_face_status(cairoFace) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(cairoFace);
        destroyHolder(holder);
        return BL_ERROR_OUT_OF_MEMORY;
    }
    // Once this succeeds, destroying cairoFace runs destroyHolder; if it fails, cairo has not
    // taken the holder and it is freed explicitly.
    if (cairo_font_face_set_user_data(cairoFace, &holderKey, holder, destroyHolder) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(cairoFace);
        destroyHolder(holder);
        return BL_ERROR_OUT_OF_MEMORY;
    }

    auto* impl = new (std::nothrow) BLFontFaceImpl;
    if (impl == nullptr) {
        cairo_font_face_destroy(cairoFace); // releases the holder
        return BL_ERROR_OUT_OF_MEMORY;
    }
    impl->holder = holder;
    impl->cairoFace = cairoFace;
    impl->unitsPerEm = unitsPerEm;
    impl->ascender = ascender;
    impl->descender = descender;
    self->impl = impl;
    return BL_SUCCESS;
}

BLResult bl_font_face_destroy(BLFontFaceCore* self)
{
    if (self == nullptr)
        return BL_ERROR_INVALID_VALUE;
    if (self->impl != nullptr)
        tarvo_bl::releaseFontFace(self->impl);
    self->impl = nullptr;
    return BL_SUCCESS;
}

// ---------------------------------------------------------------------- font

BLResult bl_font_init(BLFontCore* self)
{
    if (self == nullptr)
        return BL_ERROR_INVALID_VALUE;
    self->impl = nullptr;
    return BL_SUCCESS;
}

BLResult bl_font_create_from_face(BLFontCore* self, const BLFontFaceCore* face, float size)
{
    if (self == nullptr)
        return BL_ERROR_INVALID_VALUE;
    bl_font_destroy(self);
    if (face == nullptr || face->impl == nullptr)
        return BL_ERROR_NOT_INITIALIZED;
    // The negation rejects NaN along with zero and negative sizes.
    if (!(std::isfinite(size) && size > 0.0f))
        return BL_ERROR_INVALID_VALUE;

    // Unhinted outlines at the exact size and grey antialiasing, as Blend2D
    // renders them; glyph positions come from the unscaled advances.
    cairo_font_options_t* options = cairo_font_options_create();
    if (cairo_font_options_status(options) != CAIRO_STATUS_SUCCESS) {
        cairo_font_options_destroy(options);
        return BL_ERROR_OUT_OF_MEMORY;
    }
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_matrix_t fontMatrix;
    // The font matrix maps one em to size pixels; the identity matrix means the glyphs are drawn
    // in image pixels.
    cairo_matrix_init_scale(&fontMatrix, static_cast<double>(size), static_cast<double>(size));
    cairo_matrix_t identity;
    cairo_matrix_init_identity(&identity);
    cairo_scaled_font_t* scaledFont =
        cairo_scaled_font_create(face->impl->cairoFace, &fontMatrix, &identity, options);
    cairo_font_options_destroy(options);
    // An error scaled font is still an object that has to be destroyed.
    if (const cairo_status_t status = cairo_scaled_font_status(scaledFont); status != CAIRO_STATUS_SUCCESS) {
        cairo_scaled_font_destroy(scaledFont);
        return tarvo_bl::mapCairoStatus(status);
    }

    auto* impl = new (std::nothrow) BLFontImpl;
    if (impl == nullptr) {
        cairo_scaled_font_destroy(scaledFont);
        return BL_ERROR_OUT_OF_MEMORY;
    }
    // The font keeps its face alive; bl_font_destroy gives this reference back.
    tarvo_bl::retainFontFace(face->impl);
    impl->face = face->impl;
    impl->size = size;
    // Converts font units to pixels; for example size 12 on a 1000-unit face gives 0.012.
    impl->scale = static_cast<double>(size) / static_cast<double>(face->impl->unitsPerEm);
    impl->scaledFont = scaledFont;
    self->impl = impl;
    return BL_SUCCESS;
}

BLResult bl_font_shape(const BLFontCore* self, BLGlyphBufferCore* gb)
{
    if (self == nullptr || gb == nullptr)
        return BL_ERROR_INVALID_VALUE;
    if (self->impl == nullptr)
        return BL_ERROR_FONT_NOT_INITIALIZED;
    GlyphBufferData* data = glyphData(gb);
    // Only a buffer holding code points is shaped; clearing the flag below makes a second call
    // return here without work.
    if (data == nullptr || (data->flags & BL_GLYPH_RUN_FLAG_UCS4_CONTENT) == 0)
        return BL_SUCCESS; // empty, or already glyphs

    const BLResult result = tarvo_bl::shapeCodePoints(*self->impl, data->contentStorage, data->placementStorage);
    // On failure the buffer is emptied instead of being left half shaped.
    if (result != BL_SUCCESS) {
        data->contentStorage.clear();
        data->placementStorage.clear();
    }
    data->flags = 0;
    data->syncView();
    return result;
}

BLResult bl_font_get_text_metrics(const BLFontCore* self, BLGlyphBufferCore* gb, BLTextMetrics* out)
{
    clearMetrics(out);
    if (self == nullptr || gb == nullptr || out == nullptr)
        return BL_ERROR_INVALID_VALUE;
    if (self->impl == nullptr)
        return BL_ERROR_FONT_NOT_INITIALIZED;
    // Shapes the buffer in place, so after this call it holds glyph indices.
    if (BLResult r = bl_font_shape(self, gb); r != BL_SUCCESS)
        return r;

    const BLFontImpl& font = *self->impl;
    const double scale = font.scale;
    // The box spans the face's whole line height; y0 is negative because it lies above the
    // baseline. For example, ascender 1900 at scale 0.012 gives -22.8.
    out->boundingBox.y0 = -font.face->ascender * scale;
    out->boundingBox.y1 = font.face->descender * scale;

    const GlyphBufferData* data = glyphData(gb);
    if (data == nullptr || data->size == 0)
        return BL_SUCCESS;

    FT_Face face = font.face->holder->face;
    double pen = 0.0; // font units
    double inkX0 = std::numeric_limits<double>::infinity();
    double inkX1 = -std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < data->size; ++i) {
        const BLGlyphPlacement& p = data->placementData[i];
        // NO_SCALE gives metrics in font units, the same units as the advances. Glyphs that fail
        // to load, or that have no ink, such as a space, still move the pen but do not widen the
        // box.
        if (FT_Load_Glyph(face, data->content[i], FT_LOAD_NO_SCALE) == 0) {
            const FT_Glyph_Metrics& m = face->glyph->metrics;
            if (m.width > 0 && m.height > 0) {
                const double x0 = pen + p.placement.x + static_cast<double>(m.horiBearingX);
                inkX0 = std::fmin(inkX0, x0);
                inkX1 = std::fmax(inkX1, x0 + static_cast<double>(m.width));
            }
        }
        pen += p.advance.x;
    }

    out->advance.x = pen * scale;
    // Holds only if some glyph had ink; otherwise x0 and x1 stay zero.
    if (inkX0 <= inkX1) {
        out->boundingBox.x0 = inkX0 * scale;
        out->boundingBox.x1 = inkX1 * scale;
    }
    out->leadingBearing.x = out->boundingBox.x0;
    // For example, an advance of 50 with ink ending at 48 gives a trailing bearing of 2.
    out->trailingBearing.x = out->advance.x - out->boundingBox.x1;
    return BL_SUCCESS;
}

BLResult bl_font_destroy(BLFontCore* self)
{
    if (self == nullptr)
        return BL_ERROR_INVALID_VALUE;
    if (BLFontImpl* impl = self->impl; impl != nullptr) {
        // The scaled font is destroyed before the face reference is released.
        cairo_scaled_font_destroy(impl->scaledFont);
        tarvo_bl::releaseFontFace(impl->face);
        delete impl;
    }
    self->impl = nullptr;
    return BL_SUCCESS;
}

// -------------------------------------------------------------- glyph buffer

BLResult bl_glyph_buffer_init(BLGlyphBufferCore* self)
{
    if (self == nullptr)
        return BL_ERROR_INVALID_VALUE;
    self->impl = nullptr;
    return BL_SUCCESS;
}

BLResult bl_glyph_buffer_set_text(BLGlyphBufferCore* self, const void* text, size_t size,
                                  BLTextEncoding encoding)
{
    if (self == nullptr)
        return BL_ERROR_INVALID_VALUE;
    if (encoding != BL_TEXT_ENCODING_UTF8)
        return BL_ERROR_NOT_IMPLEMENTED;

    GlyphBufferData* data = glyphData(self);
    // The buffer is created lazily on the first call and reused after that.
    if (data == nullptr) {
        data = new (std::nothrow) GlyphBufferData;
        if (data == nullptr)
            return BL_ERROR_OUT_OF_MEMORY;
        self->impl = data;
    }
    data->placementStorage.clear();
    const BLResult result = tarvo_bl::decodeUtf8(text, size, data->contentStorage);
    // On failure decodeUtf8 has already emptied contentStorage, so the buffer ends up empty and
    // unflagged.
    data->flags = result == BL_SUCCESS ? static_cast<uint32_t>(BL_GLYPH_RUN_FLAG_UCS4_CONTENT) : 0u;
    data->syncView();
    return result;
}

BLResult bl_glyph_buffer_destroy(BLGlyphBufferCore* self)
{
    if (self == nullptr)
        return BL_ERROR_INVALID_VALUE;
    // glyphData may be null; deleting a null pointer does nothing.
    delete glyphData(self);
    self->impl = nullptr;
    return BL_SUCCESS;
}

} // extern "C"
