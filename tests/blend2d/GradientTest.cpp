// Pixel tests of linear gradients filled through fill_rect_d_ext.
#include "Canvas.h"

using tarvo_test::Canvas;
using tarvo_test::pixelNear;
using tarvo_test::black;
using tarvo_test::red;
using tarvo_test::blue;

namespace {


// Owns a BLGradientCore: it initialises it on construction and destroys it on destruction. It
// cannot be copied, because two copies would destroy the same core.
class Gradient {
public:
    Gradient() { bl_gradient_init(&core); }
    ~Gradient() { bl_gradient_destroy(&core); }
    Gradient(const Gradient&) = delete;
    Gradient& operator=(const Gradient&) = delete;

    BLResult setValues(double x0, double y0, double x1, double y1)
    {
        const BLLinearGradientValues v{x0, y0, x1, y1};
        // Passes four doubles starting at x0. This relies on BLLinearGradientValues storing x0,
        // y0, x1 and y1 one after another.
        return bl_gradient_set_values(&core, 0, &v.x0, 4);
    }

    BLGradientCore core{};
};

BLResult fillWithGradient(Canvas& c, const BLRect& r, const Gradient& g)
{
    // The gradient is the style for this one fill only. A later test shows the context's fill
    // colour is unchanged afterwards.
    return c.ops().fill_rect_d_ext(c.ctx(), &r, &g.core);
}

TEST(Blend2dGradient, HorizontalGradientGoesFromItsFirstStopToItsLast)
{
    Canvas c(101, 4);
    c.fillAll(black);
    Gradient g;
    EXPECT_EQ(bl_gradient_set_type(&g.core, BL_GRADIENT_TYPE_LINEAR), BL_SUCCESS);
    // Ending at 0.5 and 100.5 puts pixel 0's centre at t = 0 and pixel 100's centre at t = 1.
    // Pixel 50's centre at 50.5 gives t = 0.5, which is about half of each colour: 0x80 red and
    // 0x80 blue.
    EXPECT_EQ(g.setValues(0.5, 0, 100.5, 0), BL_SUCCESS); // pixel centres 0 and 100
    EXPECT_EQ(bl_gradient_reset_stops(&g.core), BL_SUCCESS);
    EXPECT_EQ(bl_gradient_add_stop_rgba32(&g.core, 0.0, red), BL_SUCCESS);
    EXPECT_EQ(bl_gradient_add_stop_rgba32(&g.core, 1.0, blue), BL_SUCCESS);
    EXPECT_EQ(fillWithGradient(c, BLRect{0, 0, 101, 4}, g), BL_SUCCESS);
    c.end();

    EXPECT_TRUE(pixelNear(c.at(0, 0), red, 2));
    EXPECT_TRUE(pixelNear(c.at(100, 0), blue, 2));
    EXPECT_TRUE(pixelNear(c.at(50, 0), 0xFF800080u, 3));
    // From pixel to pixel, red never rises and blue never falls.
    for (int x = 1; x < c.w; ++x) {
        EXPECT_LE(tarvo_test::redOf(c.at(x, 0)), tarvo_test::redOf(c.at(x - 1, 0))) << x;
        EXPECT_GE(tarvo_test::blueOf(c.at(x, 0)), tarvo_test::blueOf(c.at(x - 1, 0))) << x;
        for (int y = 1; y < c.h; ++y)
            ASSERT_EQ(c.at(x, y), c.at(x, 0)) << "a horizontal gradient is the same in every row";
    }
}

TEST(Blend2dGradient, GradientKeepsItsEndColoursBeyondItsEnds)
{
    Canvas c(100, 2);
    c.fillAll(black);
    Gradient g;
    // Only pixels whose centres are clearly outside 20 to 80 are checked, against the padded end
    // colours.
    g.setValues(20, 0, 80, 0);
    bl_gradient_add_stop_rgba32(&g.core, 0.0, red);
    bl_gradient_add_stop_rgba32(&g.core, 1.0, blue);
    fillWithGradient(c, BLRect{0, 0, 100, 2}, g);
    c.end();
    for (int x = 0; x < 19; ++x)
        EXPECT_TRUE(pixelNear(c.at(x, 1), red, 1)) << x;
    for (int x = 81; x < 100; ++x)
        EXPECT_TRUE(pixelNear(c.at(x, 1), blue, 1)) << x;
}

TEST(Blend2dGradient, VerticalGradientAndStopsAddedOutOfOrder)
{
    Canvas c(3, 51);
    c.fillAll(black);
    Gradient g;
    g.setValues(0, 0.5, 0, 50.5);
    // The stop at 1.0 is added before the stop at 0.0, yet red still ends up at the top. The
    // values run along y, from row 0's centre to row 50's centre.
    bl_gradient_add_stop_rgba32(&g.core, 1.0, blue); // sorted by offset, not by call
    bl_gradient_add_stop_rgba32(&g.core, 0.0, red);
    fillWithGradient(c, BLRect{0, 0, 3, 51}, g);
    c.end();
    EXPECT_TRUE(pixelNear(c.at(1, 0), red, 3));
    EXPECT_TRUE(pixelNear(c.at(1, 50), blue, 3));
    EXPECT_TRUE(pixelNear(c.at(1, 25), 0xFF800080u, 3));
}

TEST(Blend2dGradient, ResetStopsReplacesTheColoursAndTheRectangleLimitsTheFill)
{
    Canvas c(40, 6);
    c.fillAll(black);
    Gradient g;
    g.setValues(0, 0, 40, 0);
    bl_gradient_add_stop_rgba32(&g.core, 0.0, red);
    bl_gradient_add_stop_rgba32(&g.core, 1.0, red);
    // Resetting drops both red stops, so only the green ones added next take part.
    bl_gradient_reset_stops(&g.core);
    bl_gradient_add_stop_rgba32(&g.core, 0.0, 0xFF00FF00u);
    bl_gradient_add_stop_rgba32(&g.core, 1.0, 0xFF00FF00u);
    // The rectangle spans x 4 to 14 and y 2 to 4 on whole pixels. Every pixel is either fully
    // green or untouched black.
    fillWithGradient(c, BLRect{4, 2, 10, 2}, g);
    c.end();
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            const bool inside = x >= 4 && x < 14 && y >= 2 && y < 4;
            ASSERT_EQ(c.at(x, y), inside ? 0xFF00FF00u : black) << x << "," << y;
        }
}

TEST(Blend2dGradient, TranslucentStopsBlendPremultipliedAndLeaveTheFillStyle)
{
    Canvas c(20, 4);
    c.fillAll(black);
    c.setFill(red);
    Gradient g;
    g.setValues(0, 0, 20, 0);
    // Premultiplied, 0x80FFFFFF is 0x80 in each channel. Over black the alpha comes to 0x80 + 0xFF
    // * 127/255 = 0xFF, so the pixel is 0xFF808080.
    bl_gradient_add_stop_rgba32(&g.core, 0.0, 0x80FFFFFFu);
    bl_gradient_add_stop_rgba32(&g.core, 1.0, 0x80FFFFFFu);
    fillWithGradient(c, BLRect{0, 0, 20, 2}, g);
    c.fillRect(0, 2, 20, 2); // still the fill colour, not the gradient
    c.end();
    EXPECT_TRUE(pixelNear(c.at(10, 0), 0xFF808080u, 1)) << std::hex << c.at(10, 0);
    EXPECT_EQ(c.at(10, 3), red);
}

TEST(Blend2dGradient, EmptyGradientDrawsNothingAndBadArgumentsAreRejected)
{
    Canvas c(8, 8);
    c.fillAll(black);
    Gradient g; // no stops
    // A gradient with no stops reports success but draws nothing, both before and after its values
    // are set.
    EXPECT_EQ(fillWithGradient(c, BLRect{0, 0, 8, 8}, g), BL_SUCCESS);
    g.setValues(0, 0, 8, 0);
    EXPECT_EQ(fillWithGradient(c, BLRect{0, 0, 8, 8}, g), BL_SUCCESS);
    const double values[7] = {};
    // These value counts and offsets are rejected, as are gradient type 1 and a null rectangle,
    // and the pixels stay black.
    EXPECT_EQ(bl_gradient_set_values(&g.core, 0, values, 7), BL_ERROR_INVALID_VALUE);
    EXPECT_EQ(bl_gradient_set_values(&g.core, 4, values, 3), BL_ERROR_INVALID_VALUE);
    EXPECT_EQ(bl_gradient_set_type(&g.core, static_cast<BLGradientType>(1)), BL_ERROR_NOT_IMPLEMENTED);
    EXPECT_EQ(c.ops().fill_rect_d_ext(c.ctx(), nullptr, &g.core), BL_ERROR_INVALID_VALUE);
    c.end();
    for (uint32_t p : c.pixels)
        ASSERT_EQ(p, black);
}

} // namespace
