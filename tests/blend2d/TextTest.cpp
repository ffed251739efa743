// Tests of fonts, shaping, text metrics and text drawing, with the bytes of
// Noto Sans Mono Bold read from the system's font file.
#include "Canvas.h"

#include <cairo.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using tarvo_test::Canvas;
using tarvo_test::black;
using tarvo_test::white;

namespace {

// Eight characters, used as text in most tests. "S" appears twice, at indices 4 and 5.
constexpr char bypassed[] = "BYPASSED";

std::vector<unsigned char> readFontFile()
{
    // TARVO_TEST_FONT_FILE must be defined when the tests are built. If the file cannot be read,
    // the vector comes back empty.
    std::ifstream in(TARVO_TEST_FONT_FILE, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Font data, face and font made as the band display makes them.
class Blend2dText : public ::testing::Test {
protected:
    void SetUp() override
    {
        // `bytes` is a member, so it outlives `data`, which is created from its storage.
        bytes = readFontFile();
        ASSERT_FALSE(bytes.empty()) << "cannot read " << TARVO_TEST_FONT_FILE
                                    << " (Debian package fonts-noto-mono)";
        // Every core is initialised before any ASSERT can return early, so TearDown can destroy
        // all of them whatever happened.
        bl_font_data_init(&data);
        bl_font_face_init(&face);
        bl_font_init(&font);
        bl_glyph_buffer_init(&gb);
        ASSERT_EQ(bl_font_data_create_from_data(&data, bytes.data(), bytes.size(), nullptr, nullptr), BL_SUCCESS);
        ASSERT_EQ(bl_font_face_create_from_data(&face, &data, 0), BL_SUCCESS);
        ASSERT_EQ(bl_font_create_from_face(&font, &face, 66.0f), BL_SUCCESS);
    }

    void TearDown() override
    {
        // The font is destroyed last. A later test shows a font keeps working after its face and
        // data are gone.
        bl_glyph_buffer_destroy(&gb);
        bl_font_face_destroy(&face);
        bl_font_data_destroy(&data);
        bl_font_destroy(&font);
    }

    // Builds a temporary font of the given size from the shared face. It shapes `bypassed` into
    // the fixture's glyph buffer, overwriting whatever was there, returns that text's metrics, and
    // then destroys the font.
    BLTextMetrics metricsAt(float size)
    {
        BLFontCore sized;
        bl_font_init(&sized);
        EXPECT_EQ(bl_font_create_from_face(&sized, &face, size), BL_SUCCESS);
        EXPECT_EQ(bl_glyph_buffer_set_text(&gb, bypassed, SIZE_MAX, BL_TEXT_ENCODING_UTF8), BL_SUCCESS);
        EXPECT_EQ(bl_font_shape(&sized, &gb), BL_SUCCESS);
        BLTextMetrics m{};
        EXPECT_EQ(bl_font_get_text_metrics(&sized, &gb, &m), BL_SUCCESS);
        bl_font_destroy(&sized);
        return m;
    }

    std::vector<unsigned char> bytes;
    BLFontDataCore data{};
    BLFontFaceCore face{};
    BLFontCore font{};
    BLGlyphBufferCore gb{};
};

TEST_F(Blend2dText, ShapesBypassedToEightGlyphs)
{
    // Before shaping, the buffer holds the UTF-8 text decoded into one 32-bit code point per
    // character, and its flag marks that content.
    ASSERT_EQ(bl_glyph_buffer_set_text(&gb, bypassed, SIZE_MAX, BL_TEXT_ENCODING_UTF8), BL_SUCCESS);
    ASSERT_NE(gb.impl, nullptr);
    ASSERT_EQ(gb.impl->size, 8u);
    EXPECT_EQ(gb.impl->flags, static_cast<uint32_t>(BL_GLYPH_RUN_FLAG_UCS4_CONTENT));
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(gb.impl->content[i], static_cast<uint32_t>(bypassed[i]));

    // Shaping replaces the code points with glyph indices in place, clears the flag and fills in
    // placement data.
    ASSERT_EQ(bl_font_shape(&font, &gb), BL_SUCCESS);
    ASSERT_EQ(gb.impl->size, 8u);
    EXPECT_EQ(gb.impl->flags, 0u);
    ASSERT_NE(gb.impl->placementData, nullptr);
    const uint32_t* glyphs = gb.impl->content;
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_NE(glyphs[i], 0u) << "glyph " << i << " is missing from the font";
        EXPECT_NE(glyphs[i], static_cast<uint32_t>(bypassed[i])) << "still a code point";
        // A monospaced font: every glyph advances by the same amount.
        EXPECT_GT(gb.impl->placementData[i].advance.x, 0);
        EXPECT_EQ(gb.impl->placementData[i].advance.x, gb.impl->placementData[0].advance.x);
    }
    // Indices follow "BYPASSED": 4 and 5 are both S, 0 is B, 7 is D and 6 is E.
    EXPECT_EQ(glyphs[4], glyphs[5]); // S S
    EXPECT_NE(glyphs[0], glyphs[7]); // B, D
    EXPECT_NE(glyphs[4], glyphs[6]); // S, E

    // Shaping a buffer that has already been shaped keeps its glyphs.
    ASSERT_EQ(bl_font_shape(&font, &gb), BL_SUCCESS); // shaping twice changes nothing
    EXPECT_EQ(gb.impl->content[4], glyphs[5]);
}

TEST_F(Blend2dText, MetricsBoundingBoxIsPositiveAndGrowsWithTheSize)
{
    // The sizes double from 33 to 66 to 132, so each bounding-box width must double as well, to
    // within 1e-9.
    const BLTextMetrics small = metricsAt(33.0f);
    const BLTextMetrics medium = metricsAt(66.0f);
    const BLTextMetrics large = metricsAt(132.0f);
    const double widthSmall = small.boundingBox.x1 - small.boundingBox.x0;
    const double width = medium.boundingBox.x1 - medium.boundingBox.x0;
    const double widthLarge = large.boundingBox.x1 - large.boundingBox.x0;
    EXPECT_GT(widthSmall, 0.0);
    EXPECT_GT(width, widthSmall);
    EXPECT_GT(widthLarge, width);
    EXPECT_NEAR(widthLarge, 2.0 * width, 1e-9);
    EXPECT_NEAR(width, 2.0 * widthSmall, 1e-9);

    // Noto Sans Mono advances 600 of its 1000 units per glyph: 8 x 0.6 x 66.
    EXPECT_NEAR(medium.advance.x, 316.8, 1e-6);
    EXPECT_EQ(medium.advance.y, 0.0);
    // The ink lies within the advance, a little inside both ends.
    EXPECT_GE(medium.boundingBox.x0, 0.0);
    EXPECT_LT(medium.boundingBox.x0, 10.0);
    EXPECT_LE(medium.boundingBox.x1, medium.advance.x);
    EXPECT_GT(medium.boundingBox.x1, medium.advance.x - 10.0);
    EXPECT_NEAR(medium.leadingBearing.x, medium.boundingBox.x0, 1e-12);
    EXPECT_NEAR(medium.trailingBearing.x, medium.advance.x - medium.boundingBox.x1, 1e-12);
    // Vertically: from the ascent above the baseline to the descent below it.
    EXPECT_LT(medium.boundingBox.y0, -40.0);
    EXPECT_GT(medium.boundingBox.y1, 5.0);
    EXPECT_LT(medium.boundingBox.y1, 40.0);
}

TEST_F(Blend2dText, MetricsShapeAnUnshapedBufferAndHandleEmptyText)
{
    // The buffer is left unshaped, and fetching its metrics shapes it, clearing its flags.
    ASSERT_EQ(bl_glyph_buffer_set_text(&gb, bypassed, SIZE_MAX, BL_TEXT_ENCODING_UTF8), BL_SUCCESS);
    BLTextMetrics m{};
    ASSERT_EQ(bl_font_get_text_metrics(&font, &gb, &m), BL_SUCCESS);
    EXPECT_EQ(gb.impl->flags, 0u);
    EXPECT_NEAR(m.advance.x, 316.8, 1e-6);

    ASSERT_EQ(bl_glyph_buffer_set_text(&gb, bypassed, 3, BL_TEXT_ENCODING_UTF8), BL_SUCCESS);
    EXPECT_EQ(gb.impl->size, 3u);
    ASSERT_EQ(bl_font_get_text_metrics(&font, &gb, &m), BL_SUCCESS);
    // Three glyphs at 0.6 * 66 = 39.6 each give 118.8.
    EXPECT_NEAR(m.advance.x, 3 * 39.6, 1e-6);

    // Empty text yields zero advance and an empty box rather than an error.
    ASSERT_EQ(bl_glyph_buffer_set_text(&gb, "", SIZE_MAX, BL_TEXT_ENCODING_UTF8), BL_SUCCESS);
    ASSERT_EQ(bl_font_get_text_metrics(&font, &gb, &m), BL_SUCCESS);
    EXPECT_EQ(m.advance.x, 0.0);
    EXPECT_EQ(m.boundingBox.x0, 0.0);
    EXPECT_EQ(m.boundingBox.x1, 0.0);
}

TEST_F(Blend2dText, InvalidUtf8IsRejected)
{
    ASSERT_EQ(bl_glyph_buffer_set_text(&gb, bypassed, SIZE_MAX, BL_TEXT_ENCODING_UTF8), BL_SUCCESS);
    // A failed decode leaves the buffer empty instead of holding the previous eight code points.
    EXPECT_EQ(bl_glyph_buffer_set_text(&gb, "A\xC3(", SIZE_MAX, BL_TEXT_ENCODING_UTF8), BL_ERROR_INVALID_STRING);
    EXPECT_EQ(gb.impl->size, 0u);
    EXPECT_EQ(bl_glyph_buffer_set_text(&gb, "\xED\xA0\x80", SIZE_MAX, BL_TEXT_ENCODING_UTF8), BL_ERROR_INVALID_STRING); // a surrogate
    EXPECT_EQ(bl_glyph_buffer_set_text(&gb, "\xC0\x80", SIZE_MAX, BL_TEXT_ENCODING_UTF8), BL_ERROR_INVALID_STRING); // overlong
    // A two-byte and a three-byte sequence decode to two code points, the ones checked below.
    ASSERT_EQ(bl_glyph_buffer_set_text(&gb, "\xC3\xA9\xE2\x82\xAC", SIZE_MAX, BL_TEXT_ENCODING_UTF8), BL_SUCCESS);
    ASSERT_EQ(gb.impl->size, 2u);
    EXPECT_EQ(gb.impl->content[0], 0xE9u);
    EXPECT_EQ(gb.impl->content[1], 0x20ACu);
}

TEST_F(Blend2dText, FillTextChangesPixelsOnlyAroundTheText)
{
    // The bypass text as the band display draws it, on a 510 x 120 display.
    Canvas c(510, 120);
    c.fillAll(black);
    ASSERT_EQ(bl_glyph_buffer_set_text(&gb, bypassed, SIZE_MAX, BL_TEXT_ENCODING_UTF8), BL_SUCCESS);
    ASSERT_EQ(bl_font_shape(&font, &gb), BL_SUCCESS);
    BLTextMetrics m{};
    ASSERT_EQ(bl_font_get_text_metrics(&font, &gb, &m), BL_SUCCESS);
    // The x origin centres the bounding box's width on the 510-pixel display, truncated to a whole
    // pixel. The y origin is int(0.73f * 120.0f) = int(87.6) = 87.
    const BLPoint origin{static_cast<double>(static_cast<int>((510.0 - m.boundingBox.x1 + m.boundingBox.x0) * 0.5)),
                         static_cast<double>(static_cast<int>(0.73f * 120.0f))};
    ASSERT_EQ(origin.y, 87.0);
    c.setFill(white);
    const BLStringView text{bypassed, SIZE_MAX};
    ASSERT_EQ(c.ops().fill_text_op_d(c.ctx(), &origin, &font, BL_CONTEXT_RENDER_TEXT_OP_UTF8, &text), BL_SUCCESS);
    c.end();

    // Scans for every pixel that is no longer black, counting them, counting the fully white ones,
    // and tracking the box they span.
    int minX = INT_MAX, maxX = INT_MIN, minY = INT_MAX, maxY = INT_MIN, changed = 0, solid = 0;
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            const uint32_t p = c.at(x, y);
            if (p == black)
                continue;
            ++changed;
            solid += p == white ? 1 : 0;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
            // Grey levels only: the fill colour at some coverage.
            ASSERT_EQ(tarvo_test::redOf(p), tarvo_test::blueOf(p));
        }
    ASSERT_GT(changed, 1000);
    EXPECT_GT(solid, 500); // a bold 66-pixel font has solid strokes
    // Horizontally the ink matches the metrics' bounding box. (The display's
    // origin centres the box's width and then the ink sits x0 further right.)
    EXPECT_NEAR(minX, origin.x + m.boundingBox.x0, 1.5);
    EXPECT_NEAR(maxX + 1, origin.x + m.boundingBox.x1, 1.5);
    // Centring on the box's width means the left margin minus the right margin is (origin.x + x0)
    // - (510 - origin.x - x1). With origin.x about (510 - x1 + x0) / 2, that comes to 2 * x0.
    EXPECT_NEAR(minX - (c.w - 1 - maxX), 2.0 * m.boundingBox.x0, 2.0);
    // Vertically: capitals standing on the baseline, below the ascent.
    EXPECT_GE(minY, static_cast<int>(origin.y + m.boundingBox.y0));
    // The capitals must reach more than 40 pixels above the baseline at row 87, and their bottoms
    // must sit within two rows of it.
    EXPECT_LT(minY, 87 - 40);
    EXPECT_LE(maxY, 87);
    EXPECT_GE(maxY, 85);
}

TEST_F(Blend2dText, FillTextUsesTheFillStyle)
{
    Canvas c(400, 100);
    c.fillAll(black);
    c.setFill(0x2933FFFFu); // the display's bypass colour
    // The stroke colour is set so that any use of it by the text fill would show as red.
    c.setStroke(0xFFFF0000u);
    const BLPoint origin{10, 80};
    const BLStringView text{bypassed, 8};
    ASSERT_EQ(c.ops().fill_text_op_d(c.ctx(), &origin, &font, BL_CONTEXT_RENDER_TEXT_OP_UTF8, &text), BL_SUCCESS);
    c.end();
    // The pixel with the most blue is taken as fully covered. Premultiplying 0x2933FFFF gives R
    // 0x33 * 0x29 / 255 ≈ 8 and G = B = 0x29, and over black the alpha comes to 0x29 + 0xFF * (255
    // - 0x29)/255 = 0xFF.
    uint32_t brightest = black;
    for (uint32_t p : c.pixels)
        if (tarvo_test::blueOf(p) > tarvo_test::blueOf(brightest))
            brightest = p;
    // Fully covered: 0x33, 0xFF, 0xFF at alpha 0x29 over black.
    EXPECT_TRUE(tarvo_test::pixelNear(brightest, 0xFF082929u, 1)) << std::hex << brightest;
}

TEST_F(Blend2dText, FontOutlivesTheFaceAndDataItWasMadeFrom)
{
    // The display destroys its face and data before its font.
    bl_font_face_destroy(&face);
    // TearDown calls destroy on this face and data a second time after this.
    bl_font_data_destroy(&data);
    Canvas c(400, 100);
    c.fillAll(black);
    c.setFill(white);
    const BLPoint origin{10, 80};
    const BLStringView text{bypassed, SIZE_MAX};
    EXPECT_EQ(c.ops().fill_text_op_d(c.ctx(), &origin, &font, BL_CONTEXT_RENDER_TEXT_OP_UTF8, &text), BL_SUCCESS);
    c.end();
    EXPECT_GT(std::count(c.pixels.begin(), c.pixels.end(), white), 500);
}

TEST_F(Blend2dText, RecreatingTheFontReplacesIt)
{
    // Creating over an existing font each time replaces it.
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(bl_font_create_from_face(&font, &face, 66.0f), BL_SUCCESS);
    // A size of 0 fails and leaves the font empty. Creating it again at a valid size then
    // succeeds.
    EXPECT_EQ(bl_font_create_from_face(&font, &face, 0.0f), BL_ERROR_INVALID_VALUE);
    EXPECT_EQ(font.impl, nullptr);
    EXPECT_EQ(bl_font_create_from_face(&font, &face, 12.0f), BL_SUCCESS);
    EXPECT_NE(font.impl, nullptr);
}

TEST_F(Blend2dText, FaceIndexBeyondTheFileIsAnError)
{
    BLFontFaceCore other;
    bl_font_face_init(&other);
    // The file holds only face 0, so index 1 fails and leaves the face empty.
    EXPECT_EQ(bl_font_face_create_from_data(&other, &data, 1), BL_ERROR_INVALID_VALUE);
    EXPECT_EQ(other.impl, nullptr);
    bl_font_face_destroy(&other);
}

// Everything made from invalid font bytes stays empty, and drawing text with
// it reports an error and changes no pixel.
void expectUnusable(const BLFontFaceCore& face)
{
    EXPECT_EQ(face.impl, nullptr);
    BLFontCore font;
    bl_font_init(&font);
    EXPECT_NE(bl_font_create_from_face(&font, &face, 66.0f), BL_SUCCESS);
    EXPECT_EQ(font.impl, nullptr);

    BLGlyphBufferCore gb;
    bl_glyph_buffer_init(&gb);
    EXPECT_EQ(bl_glyph_buffer_set_text(&gb, bypassed, SIZE_MAX, BL_TEXT_ENCODING_UTF8), BL_SUCCESS);
    EXPECT_EQ(bl_font_shape(&font, &gb), BL_ERROR_FONT_NOT_INITIALIZED);
    BLTextMetrics m;
    // Filling the metrics with 0x7F bytes beforehand means that zeros afterwards can only come
    // from the call clearing them.
    std::memset(&m, 0x7F, sizeof m);
    EXPECT_EQ(bl_font_get_text_metrics(&font, &gb, &m), BL_ERROR_FONT_NOT_INITIALIZED);
    EXPECT_EQ(m.boundingBox.x0, 0.0); // cleared, never left undefined
    EXPECT_EQ(m.boundingBox.x1, 0.0);
    EXPECT_EQ(m.advance.x, 0.0);

    Canvas c(200, 80);
    c.fillAll(black);
    c.setFill(white);
    const BLPoint origin{10, 60};
    const BLStringView text{bypassed, SIZE_MAX};
    EXPECT_EQ(c.ops().fill_text_op_d(c.ctx(), &origin, &font, BL_CONTEXT_RENDER_TEXT_OP_UTF8, &text),
              BL_ERROR_FONT_NOT_INITIALIZED);
    c.end();
    for (uint32_t p : c.pixels)
        ASSERT_EQ(p, black);
    bl_glyph_buffer_destroy(&gb);
    bl_font_destroy(&font);
}

TEST(Blend2dFont, InvalidFontBytesGiveAnErrorAndAnEmptyFace)
{
    static const char junk[] = "This is not a font file, only some text that looks nothing like one.";
    BLFontDataCore data;
    BLFontFaceCore face;
    bl_font_data_init(&data);
    bl_font_face_init(&face);
    // `sizeof junk` includes the terminating zero. Neither this data nor a face made from it may
    // be created.
    EXPECT_NE(bl_font_data_create_from_data(&data, junk, sizeof junk, nullptr, nullptr), BL_SUCCESS);
    EXPECT_EQ(data.impl, nullptr);
    EXPECT_NE(bl_font_face_create_from_data(&face, &data, 0), BL_SUCCESS);
    expectUnusable(face);
    // Null data with a non-zero size, and a size of zero, are both rejected as invalid values.
    EXPECT_EQ(bl_font_data_create_from_data(&data, nullptr, 100, nullptr, nullptr), BL_ERROR_INVALID_VALUE);
    EXPECT_EQ(bl_font_data_create_from_data(&data, junk, 0, nullptr, nullptr), BL_ERROR_INVALID_VALUE);
    bl_font_face_destroy(&face);
    bl_font_data_destroy(&data);
    bl_font_face_destroy(&face); // twice: harmless
    bl_font_data_destroy(&data);
}

TEST(Blend2dFont, TruncatedFontBytesGiveAnErrorAndAnEmptyFace)
{
    std::vector<unsigned char> bytes = readFontFile();
    ASSERT_GT(bytes.size(), 100u);
    // Keeping only the first 100 bytes may fail at the data step or at the face step, but the face
    // must fail in either case.
    bytes.resize(100); // the table directory without its tables
    BLFontDataCore data;
    BLFontFaceCore face;
    bl_font_data_init(&data);
    bl_font_face_init(&face);
    const BLResult dataResult = bl_font_data_create_from_data(&data, bytes.data(), bytes.size(), nullptr, nullptr);
    const BLResult faceResult = bl_font_face_create_from_data(&face, &data, 0);
    EXPECT_TRUE(dataResult != BL_SUCCESS || faceResult != BL_SUCCESS);
    EXPECT_NE(faceResult, BL_SUCCESS);
    expectUnusable(face);
    bl_font_face_destroy(&face);
    bl_font_data_destroy(&data);
}

// Counts how many times the font data's release callback runs.
struct ReleaseCount {
    int calls = 0;
};

// Has the three-pointer signature `bl_font_data_create_from_data` takes for its release callback.
// Only userData is used, and it must point at a ReleaseCount.
void countRelease(void*, void*, void* userData)
{
    ++static_cast<ReleaseCount*>(userData)->calls;
}

TEST(Blend2dFont, FontBytesAreReleasedOnceWhenNothingUsesThemAnyMore)
{
    std::vector<unsigned char> bytes = readFontFile();
    ASSERT_FALSE(bytes.empty());
    ReleaseCount count;
    BLFontDataCore data;
    BLFontFaceCore face;
    BLFontCore font;
    bl_font_data_init(&data);
    bl_font_face_init(&face);
    bl_font_init(&font);
    ASSERT_EQ(bl_font_data_create_from_data(&data, bytes.data(), bytes.size(), countRelease, &count), BL_SUCCESS);
    ASSERT_EQ(bl_font_face_create_from_data(&face, &data, 0), BL_SUCCESS);
    ASSERT_EQ(bl_font_create_from_face(&font, &face, 20.0f), BL_SUCCESS);
    {
        // The canvas is scoped, so its context is destroyed before the font is. The count checks
        // below then see no user of the bytes other than the font.
        Canvas c(100, 30);
        c.setFill(white);
        const BLPoint origin{2, 25};
        const BLStringView text{bypassed, SIZE_MAX};
        EXPECT_EQ(c.ops().fill_text_op_d(c.ctx(), &origin, &font, BL_CONTEXT_RENDER_TEXT_OP_UTF8, &text), BL_SUCCESS);
    }
    bl_font_data_destroy(&data);
    bl_font_face_destroy(&face);
    // Destroying the data and face does not release the bytes while the font still exists.
    EXPECT_EQ(count.calls, 0); // the font still reads the bytes
    bl_font_destroy(&font);
    // Cairo may keep a released font in its cache for a while; emptying its
    // caches must release the bytes, once.
    cairo_debug_reset_static_data();
    // The bytes must be released exactly once, after the font is destroyed and cairo's caches have
    // been emptied.
    EXPECT_EQ(count.calls, 1);
}

} // namespace
