// Solid rectangle fills are blended into the pixels without cairo; they must
// give the pixels cairo gives for the same rectangle and colour, and take
// turns with the drawing that cairo still does.
#include "Canvas.h"

#include <cairo.h>

#include <algorithm>
#include <ostream>
#include <cstdlib>
#include <string>
#include <vector>

using tarvo_test::Canvas;

namespace {

// The canvas sizes are not multiples of any common block width.
constexpr int canvasWidth = 23;
constexpr int canvasHeight = 17;

// Premultiplied pixels of every kind: opaque, translucent and empty, in
// varied colours, so that each channel's arithmetic is seen.
std::vector<uint32_t> mottledBackground()
{
    std::vector<uint32_t> pixels(static_cast<size_t>(canvasWidth * canvasHeight));
    // A fixed seed and a linear congruential step give the same background on every run.
    uint32_t state = 12345u;
    for (uint32_t& pixel : pixels) {
        state = state * 1664525u + 1013904223u;
        // About one pixel in four gets alpha 0. The rest take the top byte with 0x40 set, so their
        // alpha is between 0x40 and 0xFF.
        const uint32_t alpha = (state >> 24) % 4u == 0u ? 0u : ((state >> 24) | 0x40u);
        const auto channel = [&state, alpha](unsigned shift) {
            // Taking each colour modulo alpha + 1 keeps it at or below alpha, so the pixel stays
            // valid premultiplied. For example, alpha 0x40 allows channel values from 0 to 0x40.
            return alpha == 0u ? 0u : ((state >> shift) & 0xFFu) % (alpha + 1u);
        };
        pixel = alpha << 24 | channel(16) << 16 | channel(8) << 8 | channel(0);
    }
    return pixels;
}

// Cairo drawing straight into a copy of a canvas's starting pixels.
class CairoCanvas {
public:
    // The pixels are copied, so cairo draws into its own buffer. Cairo's ARGB32 is premultiplied
    // 32-bit in native order, the same layout as Canvas, and the two vectors are compared element
    // by element.
    explicit CairoCanvas(const std::vector<uint32_t>& initial) : pixels(initial)
    {
        // The stride is packed at canvasWidth * 4 bytes, matching a Canvas built with the default
        // stride.
        surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                                      CAIRO_FORMAT_ARGB32, canvasWidth, canvasHeight,
                                                      canvasWidth * 4);
        cr = cairo_create(surface);
    }

    ~CairoCanvas()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }

    CairoCanvas(const CairoCanvas&) = delete;
    CairoCanvas& operator=(const CairoCanvas&) = delete;

    void setColour(uint32_t argb)
    {
        // Cairo takes straight (not premultiplied) channels from 0 to 1. Each byte is divided by
        // 255, and alpha is passed last.
        const auto channel = [argb](unsigned shift) { return static_cast<double>((argb >> shift) & 0xFFu) / 255.0; };
        cairo_set_source_rgba(cr, channel(16), channel(8), channel(0), channel(24));
    }

    // As the layer filled a rectangle with cairo: clipped to a unit outside the image.
    void fillRect(uint32_t argb, const BLRect& r)
    {
        // Clamping to one unit outside the image keeps huge coordinates out of cairo. For example,
        // the corner at -1e9 becomes -1.
        const double x0 = std::max(r.x, -1.0);
        const double y0 = std::max(r.y, -1.0);
        const double x1 = std::min(r.x + r.w, canvasWidth + 1.0);
        const double y1 = std::min(r.y + r.h, canvasHeight + 1.0);
        // Zero or negative sizes draw nothing, as do rectangles lying entirely past an edge. For
        // example, x = 30 with width 5 gives x0 = 30 and x1 = min(35, 24) = 24, so nothing is
        // filled.
        if (!(r.w > 0.0 && r.h > 0.0 && x0 < x1 && y0 < y1))
            return;
        cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
        setColour(argb);
        cairo_fill(cr);
    }

    std::vector<uint32_t> pixels;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
};

// Each channel of the two pictures within the tolerance.
::testing::AssertionResult samePixels(const std::vector<uint32_t>& actual, const std::vector<uint32_t>& expected,
                                      unsigned tolerance)
{
    // Assumes both vectors have the same size, and reports only the first pixel that differs, with
    // x and y recovered from the index.
    for (size_t i = 0; i < actual.size(); ++i) {
        const ::testing::AssertionResult near = tarvo_test::pixelNear(actual[i], expected[i], tolerance);
        if (!near)
            return ::testing::AssertionFailure() << "at " << i % canvasWidth << "," << i / canvasWidth << ": "
                                                 << near.message();
    }
    return ::testing::AssertionSuccess();
}

struct FillCase {
    const char* name;
    uint32_t argb;
    BLRect rect;
};

// googletest prints a parameter with this, so failures show the case's name instead of its raw
// bytes.
void PrintTo(const FillCase& fill, std::ostream* out)
{
    *out << fill.name;
}

class RectangleFill : public ::testing::TestWithParam<FillCase> {};

TEST_P(RectangleFill, GivesCairosPixels)
{
    const FillCase& fill = GetParam();
    const std::vector<uint32_t> background = mottledBackground();
    Canvas canvas(canvasWidth, canvasHeight);
    // The default stride is packed, so the background fills the buffer exactly, just as it fills
    // the reference.
    std::copy(background.begin(), background.end(), canvas.pixels.begin());
    CairoCanvas reference(background);

    ASSERT_EQ(canvas.setFill(fill.argb), BL_SUCCESS);
    EXPECT_EQ(canvas.fillRect(fill.rect.x, fill.rect.y, fill.rect.w, fill.rect.h), BL_SUCCESS);
    canvas.end();
    reference.fillRect(fill.argb, fill.rect);

    // Cairo rounds a few partly covered opaque blends down instead of to the nearest.
    const unsigned tolerance = (fill.argb >> 24) == 255u ? 1u : 0u;
    EXPECT_TRUE(samePixels(canvas.pixels, reference.pixels, tolerance));
}

// Cases cover sub-pixel rectangles, narrow columns, whole-pixel edges, runs of different lengths,
// rectangles past each corner, one far larger than the image, and fully and nearly transparent
// colours.
const FillCase fillCases[] = {
    {"InsideOnePixel", 0xFF3080C0u, {3.2, 2.1, 0.7, 0.5}},
    {"TranslucentOverManyPixels", 0x9940E0A0u, {2.3, 1.6, 13.45, 9.8}},
    {"TraceColumnOverTwoPixels", 0xB200FF0Au, {7.69, 0.37, 0.765, 14.2}},
    {"TraceColumnOverOnePixel", 0x4D7B2AFFu, {9.1, 3.0, 0.765, 4.0}},
    {"OpaqueOnTheGrid", 0xFFFF7B2Au, {4.0, 3.0, 6.0, 5.0}},
    {"TranslucentOnTheGrid", 0x80FF7B2Au, {4.0, 3.0, 6.0, 5.0}},
    {"ThreePixelRun", 0xCC00F0FFu, {5.5, 6.25, 2.2, 3.0}},
    {"FourPixelRun", 0xCC00F0FFu, {5.5, 6.25, 3.1, 3.0}},
    {"FiveFullPixelsAndTwoEdges", 0xE0102030u, {1.75, 6.25, 6.5, 3.0}},
    {"LessThanHalfAGridStepWide", 0xFF000000u, {6.0, 2.0, 0.0015, 5.0}},
    {"AcrossTheTopLeftCorner", 0xA6CC00FFu, {-3.3, -2.7, 8.1, 6.05}},
    {"AcrossTheBottomRightCorner", 0xA68FFF00u, {19.6, 14.2, 9.0, 9.0}},
    {"FarLargerThanTheImage", 0x99000000u, {-1e9, -1e9, 2e9, 2e9}},
    {"TransparentColour", 0x00FFFFFFu, {2.0, 2.0, 10.0, 10.0}},
    {"NearlyTransparentColour", 0x01FFFFFFu, {2.5, 2.5, 10.0, 10.0}},
};

INSTANTIATE_TEST_SUITE_P(Blend2dContext, RectangleFill, ::testing::ValuesIn(fillCases),
                         [](const ::testing::TestParamInfo<FillCase>& testCase) { return std::string(testCase.param.name); });

// The layer still draws the frame, gradients, text and fill_all with cairo;
// its own rectangle fills between them must land in the same pixels and be
// seen by what cairo draws next.
TEST(Blend2dContext, RectangleFillsAndCairosDrawingTakeTurns)
{
    // The canvas draws through the context, and the reference replays the same four steps with
    // cairo, in the same order. Each step must see the pixels the one before it left.
    const std::vector<uint32_t> background = mottledBackground();
    Canvas canvas(canvasWidth, canvasHeight);
    std::copy(background.begin(), background.end(), canvas.pixels.begin());
    CairoCanvas reference(background);

    BLGradientCore gradient;
    bl_gradient_init(&gradient);
    const BLLinearGradientValues across{0.0, 0.0, canvasWidth, 0.0};
    bl_gradient_set_values(&gradient, 0, &across.x0, 4);
    // Stops are given as 0xAARRGGBB; the reference below passes the same bytes to cairo as
    // straight channels.
    bl_gradient_add_stop_rgba32(&gradient, 0.0, 0xB37F7F7Fu);
    bl_gradient_add_stop_rgba32(&gradient, 1.0, 0x107F7F7Fu);
    const BLRect under{3.5, 2.25, 9.0, 7.5};
    const BLRect shaded{1.0, 4.0, 20.0, 6.0};
    const BLRect over{8.25, 1.0, 0.765, 14.0};
    const BLRect frame{0.0, 0.0, canvasWidth, canvasHeight};

    canvas.setFill(0xCC3A42FFu);
    canvas.fillRect(under.x, under.y, under.w, under.h);
    canvas.ops().fill_rect_d_ext(canvas.ctx(), &shaded, &gradient);
    canvas.setFill(0xFF00FF94u);
    canvas.fillRect(over.x, over.y, over.w, over.h);
    canvas.setStroke(0xFF000000u);
    canvas.ops().set_stroke_width(canvas.ctx(), 2.0);
    canvas.ops().stroke_geometry(canvas.ctx(), BL_GEOMETRY_TYPE_RECTD, &frame);
    canvas.end();
    bl_gradient_destroy(&gradient);

    reference.fillRect(0xCC3A42FFu, under);
    cairo_pattern_t* pattern = cairo_pattern_create_linear(0.0, 0.0, canvasWidth, 0.0);
    cairo_pattern_add_color_stop_rgba(pattern, 0.0, 0x7F / 255.0, 0x7F / 255.0, 0x7F / 255.0, 0xB3 / 255.0);
    cairo_pattern_add_color_stop_rgba(pattern, 1.0, 0x7F / 255.0, 0x7F / 255.0, 0x7F / 255.0, 0x10 / 255.0);
    // Padding keeps the end colours beyond the gradient's ends, matching the gradient test that
    // expects this.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_rectangle(reference.cr, shaded.x, shaded.y, shaded.w, shaded.h);
    cairo_set_source(reference.cr, pattern);
    cairo_fill(reference.cr);
    cairo_pattern_destroy(pattern);
    reference.fillRect(0xFF00FF94u, over);
    // A width-2 stroke centred on the image's edges leaves a one-pixel border inside the image.
    cairo_set_line_width(reference.cr, 2.0);
    cairo_rectangle(reference.cr, frame.x, frame.y, frame.w, frame.h);
    reference.setColour(0xFF000000u);
    cairo_stroke(reference.cr);

    // Every channel may differ by 1, for the opaque fill's rounding.
    EXPECT_TRUE(samePixels(canvas.pixels, reference.pixels, 1));
}

} // namespace
