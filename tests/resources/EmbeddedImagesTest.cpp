/*
 * Checks the embedded background, overlay and filmstrip images. Each must decode at its listed
 * size and alpha setting. The JPEG's first frame header must show baseline, 8-bit, three-component
 * data, and both PNG headers must show 8-bit RGBA without interlace. The header tests read raw
 * bytes through small big-endian helpers rather than decoding.
 */
#include "ResourceImages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

namespace
{
struct EmbeddedImage
{
    const char* name;
    const char* data;
    int size;
    int width;
    int height;
    bool hasAlpha;
};

std::ostream& operator<< (std::ostream& stream, const EmbeddedImage& image)
{
    return stream << image.name;
}

const EmbeddedImage background { "backgroundJpeg", TarvoBinaryData::backgroundJpeg,
                                 TarvoBinaryData::backgroundJpegSize, 1200, 550, false };
const EmbeddedImage displayOverlay { "displayOverlayPng", TarvoBinaryData::displayOverlayPng,
                                     TarvoBinaryData::displayOverlayPngSize, 341, 341, true };
// The filmstrip holds 129 square 65-pixel frames stacked vertically, hence its height.
const EmbeddedImage knobFilmstrip { "knobFilmstripPng", TarvoBinaryData::knobFilmstripPng,
                                    TarvoBinaryData::knobFilmstripPngSize, 65, 65 * 129, true };

std::uint8_t byteAt (const char* data, int offset)
{
    return static_cast<std::uint8_t> (data[offset]);
}

int bigEndian16 (const char* data, int offset)
{
    // The high byte comes first, so the bytes 0x02 0x26 give 0x0226, which is 550.
    return (byteAt (data, offset) << 8) | byteAt (data, offset + 1);
}

int bigEndian32 (const char* data, int offset)
{
    return (bigEndian16 (data, offset) << 16) | bigEndian16 (data, offset + 2);
}

bool isStartOfFrame (std::uint8_t marker)
{
    // In the JPEG standard, 0xc4, 0xc8 and 0xcc share the 0xc0–0xcf range but are not frame
    // headers.
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

// Offset of the first start-of-frame segment's marker, or -1.
int findStartOfFrame (const char* data, int size)
{
    // Starts after the two-byte start-of-image marker. It stops at any byte that is not a 0xff
    // marker, such as entropy-coded data, or when fewer than four bytes remain for a marker and
    // its length.
    for (int offset = 2; offset + 4 <= size && byteAt (data, offset) == 0xff;)
    {
        if (isStartOfFrame (byteAt (data, offset + 1)))
            return offset;

        // A segment's length counts itself but not the two marker bytes, hence the extra 2.
        offset += 2 + bigEndian16 (data, offset + 2);
    }

    return -1;
}

class EmbeddedImageTest : public ::testing::TestWithParam<EmbeddedImage>
{
};

TEST_P (EmbeddedImageTest, DecodesAtItsStatedSize)
{
    const auto& expected = GetParam();
    const auto image = ResourceImages::decode (expected.data, expected.size);

    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), expected.width);
    EXPECT_EQ (image.getHeight(), expected.height);
    EXPECT_EQ (image.hasAlphaChannel(), expected.hasAlpha);
}

INSTANTIATE_TEST_SUITE_P (Resources, EmbeddedImageTest, ::testing::Values (background, displayOverlay, knobFilmstrip),
                          [] (const auto& instance) { return std::string (instance.param.name); });

TEST (BackgroundJpegTest, IsBaselineWithThreeEightBitComponents)
{
    const auto* data = TarvoBinaryData::backgroundJpeg;
    const auto size = TarvoBinaryData::backgroundJpegSize;
    ASSERT_GT (size, 2);
    ASSERT_EQ (bigEndian16 (data, 0), 0xffd8);

    const auto frame = findStartOfFrame (data, size);
    ASSERT_GE (frame, 0);
    // The frame header holds the precision at 4, the height at 5, the width at 7 and the component
    // count at 9, so byte 9 must be in range.
    ASSERT_LT (frame + 10, size);
    EXPECT_EQ (byteAt (data, frame + 1), 0xc0) << "not a baseline JPEG";
    EXPECT_EQ (byteAt (data, frame + 4), 8) << "sample precision";
    EXPECT_EQ (bigEndian16 (data, frame + 5), 550);
    EXPECT_EQ (bigEndian16 (data, frame + 7), 1200);
    EXPECT_EQ (byteAt (data, frame + 9), 3) << "component count";
}

class EmbeddedPngTest : public ::testing::TestWithParam<EmbeddedImage>
{
};

TEST_P (EmbeddedPngTest, IsEightBitRgbaWithoutInterlace)
{
    const auto& png = GetParam();
    ASSERT_GT (png.size, 29);
    // After the 8-byte PNG signature comes the first chunk's 4-byte length, then its type at
    // offset 12. Width, height, bit depth, colour type and interlace method follow at 16, 20, 24,
    // 25 and 28.
    ASSERT_EQ (juce::String (png.data + 12, 4), "IHDR");

    EXPECT_EQ (bigEndian32 (png.data, 16), png.width);
    EXPECT_EQ (bigEndian32 (png.data, 20), png.height);
    EXPECT_EQ (byteAt (png.data, 24), 8) << "bit depth";
    EXPECT_EQ (byteAt (png.data, 25), 6) << "colour type (6 is RGBA)";
    EXPECT_EQ (byteAt (png.data, 28), 0) << "interlace method";
}

INSTANTIATE_TEST_SUITE_P (Resources, EmbeddedPngTest, ::testing::Values (displayOverlay, knobFilmstrip),
                          [] (const auto& instance) { return std::string (instance.param.name); });
} // namespace
