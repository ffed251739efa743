// A pixel buffer in the layout of a JUCE ARGB image (premultiplied 32-bit
// ARGB, native byte order) with a Blend2D image and context rendering into it.
#pragma once

#include <blend2d.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tarvo_test {

// Opaque colours the tests draw with, as 0xAARRGGBB.
constexpr uint32_t black = 0xFF000000u;
constexpr uint32_t white = 0xFFFFFFFFu;
constexpr uint32_t red = 0xFFFF0000u;
constexpr uint32_t green = 0xFF00FF00u;
constexpr uint32_t blue = 0xFF0000FFu;

// Owns a pixel buffer and gives it to Blend2D: the image writes straight into `pixels`, and the
// context draws into that image. Tests draw through `ops()`, call `end()`, and then read `pixels`
// directly. Copying is deleted because the image points into this object's vector storage.
class Canvas {
public:
    // strideInPixels 0: rows packed (stride = width * 4 bytes).
    Canvas(int width, int height, uint32_t initial = 0u, int strideInPixels = 0)
        : w(width), h(height), strideInPixels_(strideInPixels == 0 ? width : strideInPixels),
          pixels(static_cast<size_t>(strideInPixels_) * static_cast<size_t>(height), initial)
    {
        // Initialising the image first leaves it in a state the destructor can destroy, even if
        // creation below fails.
        bl_image_init(&image);
        // The results go into members and are not asserted, because a constructor cannot use
        // ASSERT; tests check `createResult` and `initResult` themselves. The stride is in bytes:
        // for example, width 5 with `strideInPixels` 8 gives 32-byte rows, and pixels 5 to 7 of
        // each row are padding the image never touches.
        createResult = bl_image_create_from_data(&image, w, h, BL_FORMAT_PRGB32, pixels.data(),
                                                 static_cast<intptr_t>(strideInPixels_) * 4,
                                                 BL_DATA_ACCESS_RW, nullptr, nullptr);
        initResult = bl_context_init_as(&context, &image, nullptr);
    }

    // The context is destroyed before the image it renders into.
    ~Canvas()
    {
        bl_context_destroy(&context);
        bl_image_destroy(&image);
    }

    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    BLContextImpl* ctx() { return context.impl; }
    // This dereferences the context's implementation without checking it, so it can only be used
    // once `bl_context_init_as` has produced an implementation.
    const BLContextVirt& ops() { return *context.impl->virt; }

    BLResult fillAll(uint32_t argb) { return ops().fill_all_rgba32(ctx(), argb); }
    BLResult setFill(uint32_t argb) { return ops().set_style_rgba32(ctx(), BL_CONTEXT_STYLE_SLOT_FILL, argb); }
    BLResult setStroke(uint32_t argb) { return ops().set_style_rgba32(ctx(), BL_CONTEXT_STYLE_SLOT_STROKE, argb); }
    BLResult fillRect(double x, double y, double rw, double rh)
    {
        const BLRect r{x, y, rw, rh};
        return ops().fill_rect_d(ctx(), &r);
    }

    // This flushes the context. Tests read `pixels` only after calling it, and after it the
    // context rejects further drawing.
    BLResult end() { return bl_context_end(&context); }

    // Reads pixel (x, y) through the stride, with no bounds check. An x between `w` and the stride
    // reads a row's padding, which the stride tests use on purpose.
    uint32_t at(int x, int y) const
    {
        return pixels[static_cast<size_t>(y) * static_cast<size_t>(strideInPixels_) + static_cast<size_t>(x)];
    }

    const int w;
    const int h;
    // This must be declared before `pixels`, because members are initialised in declaration order
    // and the size of `pixels` is computed from this stride.
    const int strideInPixels_;
    // The whole buffer, padding included, starts as `initial`. Its storage must not be
    // reallocated, because the image holds a pointer into it.
    std::vector<uint32_t> pixels;
    BLImageCore image{};
    BLContextCore context{};
    // Both results keep BL_SUCCESS when nothing fails, so a test can assert them before drawing.
    BLResult createResult = BL_SUCCESS;
    BLResult initResult = BL_SUCCESS;
};

inline unsigned channel(uint32_t pixel, unsigned shift)
{
    return (pixel >> shift) & 0xFFu;
}

inline unsigned alphaOf(uint32_t p) { return channel(p, 24); }
inline unsigned redOf(uint32_t p) { return channel(p, 16); }
inline unsigned greenOf(uint32_t p) { return channel(p, 8); }
inline unsigned blueOf(uint32_t p) { return channel(p, 0); }

// Each channel of `actual` within `tolerance` of `expected`.
inline ::testing::AssertionResult pixelNear(uint32_t actual, uint32_t expected, unsigned tolerance)
{
    // Compares the four channels one at a time, from blue (shift 0) up to alpha (shift 24).
    for (unsigned shift = 0; shift < 32; shift += 8) {
        const int a = static_cast<int>(channel(actual, shift));
        const int e = static_cast<int>(channel(expected, shift));
        // The differences are taken in int so that neither direction wraps around as unsigned
        // would. For example, actual 0x10 against expected 0x14 at tolerance 4 gives 4 - 0 > 4 as
        // false, so the channel passes.
        if (a - e > static_cast<int>(tolerance) || e - a > static_cast<int>(tolerance))
            return ::testing::AssertionFailure()
                   << std::hex << "pixel 0x" << actual << " is not within " << std::dec << tolerance
                   << " of 0x" << std::hex << expected;
    }
    return ::testing::AssertionSuccess();
}

} // namespace tarvo_test
