// Implementation structures shared by the sources of Tarvo's Blend2D layer.
#pragma once

#include <blend2d.h>

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

// ------------------------------------------------------------------- image

struct BLImageImpl {
    std::atomic<size_t> refCount{1};
    uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    intptr_t stride = 0;
    BLFormat format = BL_FORMAT_NONE;
    uint32_t accessFlags = 0;
    BLDestroyExternalDataFunc destroyFunc = nullptr;
    void* userData = nullptr;
};

namespace tarvo_bl {

void retainImage(BLImageImpl* impl) noexcept;
void releaseImage(BLImageImpl* impl) noexcept;

// The premultiplied pixel that cairo blends for a colour (0xAARRGGBB).
uint32_t premultipliedLikeCairo(uint32_t argb32) noexcept;

// Fills the rectangle (clipped to at most a unit outside the image) with the
// premultiplied pixel, source-over, into the image's pixels, as cairo's
// cairo_rectangle and cairo_fill would.
void fillBox(const BLImageImpl& image, const BLRect& rect, uint32_t premultiplied) noexcept;

} // namespace tarvo_bl

// ---------------------------------------------------------------- gradient

struct BLGradientImpl {
    struct Stop {
        double offset;
        uint32_t argb32;
    };

    BLGradientType type = BL_GRADIENT_TYPE_LINEAR;
    double values[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    std::vector<Stop> stops;
};

// ------------------------------------------------------------------- fonts

struct BLFontDataImpl {
    std::atomic<size_t> refCount{1};
    const FT_Byte* bytes = nullptr;
    size_t size = 0;
    long faceCount = 0;
    BLDestroyExternalDataFunc destroyFunc = nullptr;
    void* userData = nullptr;
};

namespace tarvo_bl {

void retainFontData(BLFontDataImpl* impl) noexcept;
void releaseFontData(BLFontDataImpl* impl) noexcept;

// Owns a FreeType library and face over font data; attached to the cairo font
// face as user data, so it lives exactly as long as cairo needs the face
// (cairo may keep a released face in its caches for a while).
struct FtFaceHolder {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    BLFontDataImpl* data = nullptr; // one reference: the face reads these bytes
};

} // namespace tarvo_bl

struct BLFontFaceImpl {
    std::atomic<size_t> refCount{1};
    tarvo_bl::FtFaceHolder* holder = nullptr; // owned through cairoFace
    cairo_font_face_t* cairoFace = nullptr;   // one reference
    int unitsPerEm = 0;
    int ascender = 0;  // font units, positive above the baseline
    int descender = 0; // font units, positive below the baseline
};

namespace tarvo_bl {

void retainFontFace(BLFontFaceImpl* impl) noexcept;
void releaseFontFace(BLFontFaceImpl* impl) noexcept;

} // namespace tarvo_bl

struct BLFontImpl {
    BLFontFaceImpl* face = nullptr; // one reference
    float size = 0.0f;
    double scale = 0.0; // pixels per font unit
    cairo_scaled_font_t* scaledFont = nullptr;
};

namespace tarvo_bl {

// The glyph buffer's storage behind its public view.
struct GlyphBufferData : BLGlyphBufferImpl {
    std::vector<uint32_t> contentStorage;
    std::vector<BLGlyphPlacement> placementStorage;

    GlyphBufferData() noexcept : BLGlyphBufferImpl{nullptr, nullptr, 0, 0} {}
    void syncView() noexcept;
};

// Decodes strict UTF-8 (`size` SIZE_MAX: up to the NUL) into code points.
BLResult decodeUtf8(const void* text, size_t size, std::vector<uint32_t>& out);

// Turns code points into glyph indices and fills in their advances.
BLResult shapeCodePoints(const BLFontImpl& font, std::vector<uint32_t>& content,
                         std::vector<BLGlyphPlacement>& placement);

BLResult mapCairoStatus(cairo_status_t status) noexcept;

} // namespace tarvo_bl
