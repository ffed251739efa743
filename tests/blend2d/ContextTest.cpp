// Pixel tests of the rendering context: fills, rectangles, strokes, the
// caller's buffer and failure behaviour.
#include "Canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

using tarvo_test::Canvas;
using tarvo_test::pixelNear;
using tarvo_test::black;
using tarvo_test::white;
using tarvo_test::red;
using tarvo_test::green;
using tarvo_test::blue;

namespace {


TEST(Blend2dContext, FillAllGivesTheExactColourInEveryPixel)
{
    // The starting colour differs from the fill in every channel, so any pixel the fill misses
    // shows up.
    Canvas c(13, 7, 0x5A3C1E0Fu);
    ASSERT_EQ(c.createResult, BL_SUCCESS);
    ASSERT_EQ(c.initResult, BL_SUCCESS);
    EXPECT_EQ(c.fillAll(0xFF336699u), BL_SUCCESS);
    EXPECT_EQ(c.end(), BL_SUCCESS);
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
            ASSERT_EQ(c.at(x, y), 0xFF336699u) << "at " << x << "," << y;
}

TEST(Blend2dContext, PixelsHaveTheByteOrderOfAJuceArgbImage)
{
    Canvas c(2, 2);
    c.fillAll(0xFF112233u);
    c.end();
    unsigned char bytes[4];
    // Copies the first pixel's bytes in memory order, to check the layout rather than the value
    // read as a uint32_t.
    std::memcpy(bytes, c.pixels.data(), 4);
    const uint32_t probe = 1u;
    unsigned char first = 0;
    // On a little-endian machine the lowest byte of 1 comes first, which puts blue at byte 0 of
    // each pixel.
    std::memcpy(&first, &probe, 1);
    ASSERT_EQ(first, 1u) << "these expectations are for a little-endian machine";
    EXPECT_EQ(bytes[0], 0x33u); // B
    EXPECT_EQ(bytes[1], 0x22u); // G
    EXPECT_EQ(bytes[2], 0x11u); // R
    EXPECT_EQ(bytes[3], 0xFFu); // A
}

TEST(Blend2dContext, TranslucentColoursAreStoredPremultiplied)
{
    Canvas c(4, 3, 0u);
    // Premultiplying 0x80FF0000 scales red by 0x80/0xFF, giving exactly 0x80, so tolerance 0 is
    // used.
    c.fillAll(0x80FF0000u);
    c.end();
    for (uint32_t p : c.pixels)
        ASSERT_TRUE(pixelNear(p, 0x80800000u, 0));

    Canvas d(4, 3, 0u);
    // 0xFF * 0x40 / 0xFF is exactly 0x40 in each colour channel.
    d.fillAll(0x40FFFFFFu);
    d.end();
    for (uint32_t p : d.pixels)
        ASSERT_TRUE(pixelNear(p, 0x40404040u, 0));
}

TEST(Blend2dContext, OpaqueRectangleCoversExactlyItsPixels)
{
    Canvas c(16, 12);
    c.fillAll(black);
    c.setFill(white);
    // The edges lie on whole pixels, so columns 3 to 7 and rows 2 to 5 are fully covered, and no
    // pixel gets partial coverage.
    EXPECT_EQ(c.fillRect(3, 2, 5, 4), BL_SUCCESS);
    c.end();
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            const bool inside = x >= 3 && x < 8 && y >= 2 && y < 6;
            ASSERT_EQ(c.at(x, y), inside ? white : black) << "at " << x << "," << y;
        }
}

TEST(Blend2dContext, FractionalRectangleAntialiasesItsEdgePixels)
{
    // x from 2.5 to 6.5, y from 1.25 to 4.25.
    Canvas c(10, 7);
    c.fillAll(black);
    c.setFill(white);
    c.fillRect(2.5, 1.25, 4.0, 3.0);
    c.end();

    // Turns a coverage of white over opaque black into an opaque grey. For example, 0.375 gives
    // lround(95.625) = 96, which is 0xFF606060.
    const auto grey = [](double coverage) {
        const auto v = static_cast<uint32_t>(std::lround(coverage * 255.0));
        return 0xFF000000u | (v << 16) | (v << 8) | v;
    };
    // A row the rectangle crosses fully: half-covered pixels at both ends.
    EXPECT_EQ(c.at(1, 2), black);
    // Pixel 2 spans 2 to 3 and the rectangle starts at 2.5, so half of it is covered. Pixel 6
    // spans 6 to 7 and the rectangle ends at 6.5, which is also half.
    EXPECT_TRUE(pixelNear(c.at(2, 2), grey(0.5), 4));
    for (int x = 3; x <= 5; ++x)
        EXPECT_EQ(c.at(x, 2), white) << x;
    EXPECT_TRUE(pixelNear(c.at(6, 2), grey(0.5), 4));
    EXPECT_EQ(c.at(7, 2), black);
    // A column it crosses fully: three quarters at the top, a quarter at the bottom.
    EXPECT_EQ(c.at(4, 0), black);
    // Row 1 spans 1 to 2 and the rectangle starts at 1.25, giving 0.75. Row 4 spans 4 to 5 and it
    // ends at 4.25, giving 0.25.
    EXPECT_TRUE(pixelNear(c.at(4, 1), grey(0.75), 4));
    EXPECT_EQ(c.at(4, 3), white);
    EXPECT_TRUE(pixelNear(c.at(4, 4), grey(0.25), 4));
    EXPECT_EQ(c.at(4, 5), black);
    // A corner: half of three quarters.
    EXPECT_TRUE(pixelNear(c.at(2, 1), grey(0.375), 4));
}

TEST(Blend2dContext, SemiTransparentFillBlendsPremultipliedOverTheBackground)
{
    Canvas c(8, 4);
    c.fillAll(black);
    c.setFill(white);
    c.fillRect(4, 0, 4, 4); // right half white
    // Premultiplied, 0x80FF8040 becomes R 0x80, G 0x40, B 0x20. Source-over on black adds nothing,
    // and the alpha comes to 0x80 + 0xFF * 127/255 = 0xFF. On white, each channel gains 127: R
    // 0x80 + 127 = 0xFF, G 0x40 + 127 = 0xBF, and B 0x20 + 127 = 0x9F.
    c.setFill(0x80FF8040u);
    c.fillRect(0, 0, 8, 4);
    c.end();
    // Over black: the colour premultiplied by 128/255.
    EXPECT_TRUE(pixelNear(c.at(1, 1), 0xFF804020u, 1)) << std::hex << c.at(1, 1);
    // Over white: that plus white times 127/255.
    EXPECT_TRUE(pixelNear(c.at(6, 1), 0xFFFFBF9Fu, 1)) << std::hex << c.at(6, 1);
}

TEST(Blend2dContext, StrokeStyleIsSeparateFromFillStyle)
{
    Canvas c(24, 16);
    c.fillAll(black);
    EXPECT_EQ(c.setFill(green), BL_SUCCESS);
    EXPECT_EQ(c.setStroke(red), BL_SUCCESS);
    EXPECT_EQ(c.ops().set_stroke_width(c.ctx(), 2.0), BL_SUCCESS);
    // A width-2 stroke is centred on each edge. The left edge at x = 4 covers 3 to 5, which is
    // pixels 3 and 4. The right edge at 16 covers pixels 15 and 16. The top edge covers rows 3 and
    // 4, and the bottom edge covers rows 11 and 12.
    const BLRect outline{4, 4, 12, 8}; // stroke covers 3..5 around each edge
    EXPECT_EQ(c.ops().stroke_geometry(c.ctx(), BL_GEOMETRY_TYPE_RECTD, &outline), BL_SUCCESS);
    // This fill lies inside the outline, so the stroke cannot explain its colour.
    c.fillRect(9, 7, 2, 2);
    c.setFill(blue); // must not change the stroke colour
    const BLRect second{18, 1, 4, 4};
    c.ops().stroke_geometry(c.ctx(), BL_GEOMETRY_TYPE_RECTD, &second);
    c.end();

    // The outline, in the stroke colour, including its mitered corner.
    EXPECT_EQ(c.at(3, 8), red);
    EXPECT_EQ(c.at(4, 8), red);
    EXPECT_EQ(c.at(10, 3), red);
    EXPECT_EQ(c.at(15, 8), red);
    EXPECT_EQ(c.at(10, 12), red);
    // (3, 3) lies outside both the top band and the left band's straight parts, so only a square
    // corner join reaches it.
    EXPECT_EQ(c.at(3, 3), red);
    // Just outside and inside it, nothing: a stroke does not fill.
    EXPECT_EQ(c.at(2, 8), black);
    // Pixel 5 spans 5 to 6, just past the left band's end at 5.
    EXPECT_EQ(c.at(5, 8), black);
    EXPECT_EQ(c.at(7, 7), black);
    // The fill, in the fill colour set before the stroke colour.
    EXPECT_EQ(c.at(9, 7), green);
    EXPECT_EQ(c.at(10, 8), green);
    // The second outline still in the stroke colour.
    EXPECT_EQ(c.at(18, 3), red);
}

TEST(Blend2dContext, StrokeWidthSetsTheOutlineThickness)
{
    Canvas c(24, 16);
    c.fillAll(black);
    c.setStroke(white);
    c.ops().set_stroke_width(c.ctx(), 4.0);
    // A BLBox holds corners (x0, y0, x1, y1). This one spans x from 4 to 16, the same edges as a
    // 12-wide rectangle at 4.
    const BLBox box{4, 4, 16, 12}; // the same rectangle as a box
    EXPECT_EQ(c.ops().stroke_geometry(c.ctx(), BL_GEOMETRY_TYPE_BOXD, &box), BL_SUCCESS);
    c.end();
    // With width 4 the left edge covers 2 to 6, which is pixels 2 to 5. Pixel 1 ends at 2 and
    // pixel 6 starts at 6, so both stay black.
    EXPECT_EQ(c.at(1, 8), black);
    for (int x = 2; x <= 5; ++x)
        EXPECT_EQ(c.at(x, 8), white) << x;
    EXPECT_EQ(c.at(6, 8), black);
}

TEST(Blend2dContext, TheCallersStrideIsRespected)
{
    constexpr uint32_t padding = 0xDEADBEEFu;
    Canvas c(5, 4, padding, 8); // rows 32 bytes apart, 12 bytes of padding each
    ASSERT_EQ(c.createResult, BL_SUCCESS);
    ASSERT_EQ(c.initResult, BL_SUCCESS);
    c.fillAll(black);
    c.setFill(white);
    // A fill that reaches x = 103 must stop at column 4 and not spill into the padding columns 5
    // to 7.
    c.fillRect(3, 1, 100, 2); // runs over the right edge
    c.setStroke(red);
    c.ops().set_stroke_width(c.ctx(), 2.0); // the frame's right edge covers 4 to 6
    const BLRect frame{0, 0, 5, 4};
    c.ops().stroke_geometry(c.ctx(), BL_GEOMETRY_TYPE_RECTD, &frame);
    c.end();
    for (int y = 0; y < c.h; ++y) {
        // Padding must keep its initial value after fills, strokes and clipping.
        for (int x = 5; x < 8; ++x)
            ASSERT_EQ(c.at(x, y), padding) << "padding at " << x << "," << y;
        // Only the alpha is checked, because column 2 is red in the frame's rows and black
        // elsewhere, and both are opaque.
        ASSERT_EQ(c.at(2, y) >> 24, 0xFFu) << "image row " << y;
    }
    EXPECT_EQ(c.at(3, 1), white);
    // The frame's right band covers 4 to 6, clipped to column 4. It is drawn after the white fill,
    // so it wins on row 2.
    EXPECT_EQ(c.at(4, 2), red);
}

TEST(Blend2dContext, GeometryOutsideTheImageIsClippedAndInvalidGeometryIgnored)
{
    // Stride 7 with width 6 leaves one padding pixel per row, which starts as 0.
    Canvas c(6, 5, 0u, 7);
    c.fillAll(black);
    c.setFill(white);
    // Empty, negative or far-away rectangles succeed and draw nothing. Non-finite values, a
    // negative stroke width, style slot 2 and geometry type NONE are each reported as errors.
    EXPECT_EQ(c.fillRect(2, 2, 0, 3), BL_SUCCESS);   // empty
    EXPECT_EQ(c.fillRect(2, 2, -3, 3), BL_SUCCESS);  // negative width: nothing
    EXPECT_EQ(c.fillRect(1e12, 0, 5, 5), BL_SUCCESS); // far away
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(c.fillRect(nan, 0, 5, 5), BL_ERROR_INVALID_VALUE);
    EXPECT_EQ(c.fillRect(0, 0, std::numeric_limits<double>::infinity(), 5), BL_ERROR_INVALID_VALUE);
    EXPECT_EQ(c.ops().set_stroke_width(c.ctx(), -1.0), BL_ERROR_INVALID_VALUE);
    EXPECT_EQ(c.ops().set_style_rgba32(c.ctx(), 2, white), BL_ERROR_INVALID_VALUE);
    EXPECT_EQ(c.ops().stroke_geometry(c.ctx(), BL_GEOMETRY_TYPE_NONE, &c), BL_ERROR_NOT_IMPLEMENTED);
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
            ASSERT_EQ(c.at(x, y), black) << "at " << x << "," << y;

    // A rectangle far larger than the image still covers it exactly, with no overflow into the
    // padding.
    EXPECT_EQ(c.fillRect(-1e12, -1e12, 2e12, 2e12), BL_SUCCESS); // covers everything
    c.end();
    for (int y = 0; y < c.h; ++y) {
        for (int x = 0; x < c.w; ++x)
            ASSERT_EQ(c.at(x, y), white) << "at " << x << "," << y;
        ASSERT_EQ(c.at(6, y), 0u) << "padding of row " << y;
    }
}

// Every creation below fails on one bad argument: null data, zero width, negative height, a stride
// smaller than 4 * 4 bytes, a stride that is not a multiple of 4, a negative stride, or format
// NONE. After each, the image stays empty with a null impl.
TEST(Blend2dContext, ImagesThatCannotBeCreatedStayEmpty)
{
    uint32_t pixels[64] = {};
    BLImageCore image;
    bl_image_init(&image);
    EXPECT_EQ(image.impl, nullptr);
    EXPECT_NE(bl_image_create_from_data(&image, 4, 4, BL_FORMAT_PRGB32, nullptr, 16, BL_DATA_ACCESS_RW, nullptr, nullptr), BL_SUCCESS);
    EXPECT_EQ(image.impl, nullptr);
    EXPECT_NE(bl_image_create_from_data(&image, 0, 4, BL_FORMAT_PRGB32, pixels, 16, BL_DATA_ACCESS_RW, nullptr, nullptr), BL_SUCCESS);
    EXPECT_NE(bl_image_create_from_data(&image, 4, -1, BL_FORMAT_PRGB32, pixels, 16, BL_DATA_ACCESS_RW, nullptr, nullptr), BL_SUCCESS);
    EXPECT_NE(bl_image_create_from_data(&image, 4, 4, BL_FORMAT_PRGB32, pixels, 12, BL_DATA_ACCESS_RW, nullptr, nullptr), BL_SUCCESS);
    EXPECT_NE(bl_image_create_from_data(&image, 4, 4, BL_FORMAT_PRGB32, pixels, 18, BL_DATA_ACCESS_RW, nullptr, nullptr), BL_SUCCESS);
    EXPECT_NE(bl_image_create_from_data(&image, 4, 4, BL_FORMAT_PRGB32, pixels, -16, BL_DATA_ACCESS_RW, nullptr, nullptr), BL_SUCCESS);
    EXPECT_NE(bl_image_create_from_data(&image, 4, 4, BL_FORMAT_NONE, pixels, 16, BL_DATA_ACCESS_RW, nullptr, nullptr), BL_SUCCESS);
    EXPECT_EQ(image.impl, nullptr);

    // A context over the empty image is inert: every operation reports an
    // error and touches nothing.
    BLContextCore ctx;
    // Initialisation fails on the empty image, but it still sets an impl. That impl is what lets
    // the virtual calls below be made at all, and each of them returns BL_ERROR_INVALID_STATE.
    EXPECT_NE(bl_context_init_as(&ctx, &image, nullptr), BL_SUCCESS);
    ASSERT_NE(ctx.impl, nullptr);
    const BLRect r{0, 0, 4, 4};
    const BLPoint origin{0, 0};
    BLFontCore font;
    bl_font_init(&font);
    const BLStringView text{"X", 1};
    BLGradientCore gradient;
    bl_gradient_init(&gradient);
    EXPECT_EQ(ctx.impl->virt->fill_all_rgba32(ctx.impl, white), BL_ERROR_INVALID_STATE);
    EXPECT_EQ(ctx.impl->virt->set_style_rgba32(ctx.impl, BL_CONTEXT_STYLE_SLOT_FILL, white), BL_ERROR_INVALID_STATE);
    EXPECT_EQ(ctx.impl->virt->fill_rect_d(ctx.impl, &r), BL_ERROR_INVALID_STATE);
    EXPECT_EQ(ctx.impl->virt->fill_rect_d_ext(ctx.impl, &r, &gradient), BL_ERROR_INVALID_STATE);
    EXPECT_EQ(ctx.impl->virt->set_stroke_width(ctx.impl, 2.0), BL_ERROR_INVALID_STATE);
    EXPECT_EQ(ctx.impl->virt->stroke_geometry(ctx.impl, BL_GEOMETRY_TYPE_RECTD, &r), BL_ERROR_INVALID_STATE);
    EXPECT_EQ(ctx.impl->virt->fill_text_op_d(ctx.impl, &origin, &font, BL_CONTEXT_RENDER_TEXT_OP_UTF8, &text), BL_ERROR_INVALID_STATE);
    EXPECT_NE(bl_context_end(&ctx), BL_SUCCESS);
    // Destroying the same context twice succeeds both times.
    EXPECT_EQ(bl_context_destroy(&ctx), BL_SUCCESS);
    EXPECT_EQ(bl_context_destroy(&ctx), BL_SUCCESS);
    bl_gradient_destroy(&gradient);
    bl_font_destroy(&font);
    EXPECT_EQ(bl_image_destroy(&image), BL_SUCCESS);
    // No call above may have written to the caller's buffer.
    for (uint32_t p : pixels)
        ASSERT_EQ(p, 0u);
}

TEST(Blend2dContext, ReadOnlyImageCannotBeRenderedInto)
{
    uint32_t pixels[16] = {};
    BLImageCore image;
    bl_image_init(&image);
    ASSERT_EQ(bl_image_create_from_data(&image, 4, 4, BL_FORMAT_PRGB32, pixels, 16, BL_DATA_ACCESS_READ, nullptr, nullptr), BL_SUCCESS);
    BLContextCore ctx;
    // An image created with read-only access cannot get a working context. A fill through the
    // context fails, and the zeroed buffer stays unchanged.
    EXPECT_NE(bl_context_init_as(&ctx, &image, nullptr), BL_SUCCESS);
    EXPECT_NE(ctx.impl->virt->fill_all_rgba32(ctx.impl, white), BL_SUCCESS);
    bl_context_destroy(&ctx);
    bl_image_destroy(&image);
    for (uint32_t p : pixels)
        ASSERT_EQ(p, 0u);
}

TEST(Blend2dContext, EndedContextDrawsNothingMore)
{
    Canvas c(4, 4, 0u);
    c.fillAll(black);
    EXPECT_EQ(c.end(), BL_SUCCESS);
    // Once `end` has returned, drawing is refused and a second `end` fails, so the pixels keep the
    // black from before.
    EXPECT_EQ(c.fillAll(white), BL_ERROR_INVALID_STATE);
    EXPECT_NE(c.end(), BL_SUCCESS);
    for (uint32_t p : c.pixels)
        ASSERT_EQ(p, black);
}

TEST(Blend2dContext, ContextHonoursCreateInfoAndDefaultsToOpaqueBlackStyles)
{
    uint32_t pixels[16];
    // The buffer starts white so that the default black fill style can be seen.
    std::fill(std::begin(pixels), std::end(pixels), white);
    BLImageCore image;
    bl_image_init(&image);
    bl_image_create_from_data(&image, 4, 4, BL_FORMAT_PRGB32, pixels, 16, BL_DATA_ACCESS_RW, nullptr, nullptr);
    BLContextCreateInfo info{};
    info.threadCount = 4; // accepted; rendering stays synchronous
    BLContextCore ctx;
    ASSERT_EQ(bl_context_init_as(&ctx, &image, &info), BL_SUCCESS);
    const BLRect r{0, 0, 2, 4};
    // No style is set before this fill, so it uses the default, opaque black. The 16-byte stride
    // is 4 pixels per row, so the rectangle covers columns 0 and 1 of every row: pixels[0] turns
    // black and pixels[2] stays white.
    ctx.impl->virt->fill_rect_d(ctx.impl, &r);
    bl_context_end(&ctx);
    bl_context_destroy(&ctx);
    bl_image_destroy(&image);
    EXPECT_EQ(pixels[0], black);
    EXPECT_EQ(pixels[2], white);
}

// Records how often the image's destroy callback runs and the external data pointer it was last
// given.
struct DestroyRecord {
    int calls = 0;
    void* data = nullptr;
};

// Has the three-pointer signature that `bl_image_create_from_data` takes as its destroy callback.
// The first argument is ignored, and userData must point at a DestroyRecord.
void recordDestroy(void*, void* externalData, void* userData)
{
    auto* record = static_cast<DestroyRecord*>(userData);
    ++record->calls;
    record->data = externalData;
}

TEST(Blend2dContext, ImageReleasesItsPixelsOnceItsLastUserIsGone)
{
    uint32_t pixels[16] = {};
    DestroyRecord record;
    BLImageCore image;
    bl_image_init(&image);
    ASSERT_EQ(bl_image_create_from_data(&image, 4, 4, BL_FORMAT_PRGB32, pixels, 16, BL_DATA_ACCESS_RW,
                                        recordDestroy, &record), BL_SUCCESS);
    BLContextCore ctx;
    ASSERT_EQ(bl_context_init_as(&ctx, &image, nullptr), BL_SUCCESS);
    // The context keeps the image's data alive after the caller's handle is gone.
    bl_image_destroy(&image);
    EXPECT_EQ(record.calls, 0); // the context still renders into the pixels
    EXPECT_EQ(ctx.impl->virt->fill_all_rgba32(ctx.impl, red), BL_SUCCESS);
    bl_context_end(&ctx);
    // The callback runs only once `end` releases the context's hold, and it receives the caller's
    // buffer.
    EXPECT_EQ(record.calls, 1);
    EXPECT_EQ(record.data, pixels);
    bl_context_destroy(&ctx);
    EXPECT_EQ(record.calls, 1);
    // The fill reached the caller's buffer before the release. Index 15 is the last pixel of the 4
    // x 4 image.
    EXPECT_EQ(pixels[15], red);
}

} // namespace
