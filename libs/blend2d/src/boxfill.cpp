// Solid rectangle fills written straight into the image's pixels.
//
// Cairo spends microseconds setting up every fill, whatever its size, and the
// band display fills thousands of rectangles a few pixels large per paint. So
// rectangles are filled here, reproducing what cairo's image backend makes of
// them: the same corners on its 1/256 grid, the same coverage of the edge
// pixels and pixman's rounding of the blend (cairo rounds about one in a
// hundred partly covered opaque blends down instead, a step of one). Only the
// path to the pixels is shorter.
#include "internal.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int32_t one = 256; // a pixel in 1/256 units

// Cairo's conversion to its 24.8 fixed point, done its way: adding 1.5 x 2^44
// leaves the value rounded to the nearest 1/256 (ties to even) in the low 32
// bits of the sum.
int32_t toFixed(double value) noexcept
{
    const double shifted = value + 26388279066624.0;
    uint64_t bits = 0;
    std::memcpy(&bits, &shifted, sizeof bits);
    return static_cast<int32_t>(static_cast<uint32_t>(bits));
}

// The run of pixels [first, last] that the span [begin, end) (1/256 units,
// inside the image) touches, and how much of the first and last one it covers.
struct PixelRun {
    int first;
    int last;
    int32_t firstCover;
    int32_t lastCover;
};

PixelRun pixelRun(int32_t begin, int32_t end) noexcept
{
    PixelRun run{begin / one, (end - 1) / one, 0, 0};
    if (run.first == run.last) {
        run.firstCover = run.lastCover = end - begin;
    } else {
        run.firstCover = (run.first + 1) * one - begin;
        run.lastCover = end - run.last * one;
    }
    return run;
}

// Cairo's coverage of a pixel: covered width times covered height, in 1/256
// of the pixel's area, rounded down and capped at full.
uint32_t coverage(int32_t width, int32_t height) noexcept
{
    return std::min<uint32_t>(static_cast<uint32_t>(width * height) >> 8, 255u);
}

// The source as each pixel of a row of the run gets it, scaled by the pixel's
// coverage, laid over the pixel without a branch: a fully covered opaque
// source replaces the pixel and an empty one leaves it, as the arithmetic
// gives exactly.
#if defined(__SSE2__)

// Every x86-64 processor has SSE2: two pixels at once in 16-bit channels, with
// the same arithmetic and rounding as over() below.
struct WideSource {
    __m128i channels;
    __m128i inverseAlpha; // 255 - the source's alpha, in each channel
};

// Each 16-bit channel times its factor / 255, rounded as pixman rounds it.
__m128i scaleWide(__m128i channels, __m128i factors) noexcept
{
    const __m128i product = _mm_adds_epu16(_mm_mullo_epi16(channels, factors), _mm_set1_epi16(0x80));
    return _mm_mulhi_epu16(product, _mm_set1_epi16(0x101));
}

// Two pixels of the source, the low one scaled by lowFactor and the high one
// by highFactor.
WideSource scaledSource(__m128i source, uint32_t lowFactor, uint32_t highFactor) noexcept
{
    const __m128i factors = _mm_unpacklo_epi64(_mm_set1_epi16(static_cast<short>(lowFactor)),
                                               _mm_set1_epi16(static_cast<short>(highFactor)));
    const __m128i channels = scaleWide(source, factors);
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(channels, 0xFF), 0xFF);
    return {channels, _mm_sub_epi16(_mm_set1_epi16(255), alpha)};
}

__m128i overWide(const WideSource& source, __m128i destination) noexcept
{
    return _mm_add_epi16(source.channels, scaleWide(destination, source.inverseAlpha));
}

void blendOne(uint32_t* pixel, const WideSource& source) noexcept
{
    const __m128i destination = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(*pixel)), _mm_setzero_si128());
    const __m128i blended = overWide(source, destination);
    *pixel = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(blended, blended)));
}

void blendTwo(uint32_t* pixels, const WideSource& sources) noexcept
{
    auto* pair = reinterpret_cast<__m128i*>(pixels);
    const __m128i destination = _mm_unpacklo_epi8(_mm_loadl_epi64(pair), _mm_setzero_si128());
    const __m128i blended = overWide(sources, destination);
    _mm_storel_epi64(pair, _mm_packus_epi16(blended, blended));
}

struct RowSources {
    WideSource firstAndLast; // the first pixel's in the low half
    WideSource last;         // in the low half, for runs over two pixels
    WideSource inner;        // in both halves, for runs over two pixels
};

RowSources rowSources(const PixelRun& columns, int32_t height, uint32_t source) noexcept
{
    const __m128i pixel = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(source)), _mm_setzero_si128());
    const __m128i twice = _mm_unpacklo_epi64(pixel, pixel);
    const uint32_t lastCoverage = coverage(columns.lastCover, height);
    RowSources sources{scaledSource(twice, coverage(columns.firstCover, height), lastCoverage), {}, {}};
    // Most runs, a trace column's among them, are one or two pixels long.
    if (columns.last > columns.first + 1) {
        const uint32_t innerCoverage = coverage(one, height);
        sources.last = scaledSource(twice, lastCoverage, lastCoverage);
        sources.inner = scaledSource(twice, innerCoverage, innerCoverage);
    }
    return sources;
}

void blendRow(uint32_t* row, const PixelRun& columns, const RowSources& sources) noexcept
{
    if (columns.last == columns.first) {
        blendOne(row + columns.first, sources.firstAndLast);
        return;
    }
    if (columns.last == columns.first + 1) {
        blendTwo(row + columns.first, sources.firstAndLast);
        return;
    }
    blendOne(row + columns.first, sources.firstAndLast);
    int x = columns.first + 1;
    for (; x + 1 < columns.last; x += 2)
        blendTwo(row + x, sources.inner);
    if (x < columns.last)
        blendOne(row + x, sources.inner);
    blendOne(row + columns.last, sources.last);
}

#else

// Each byte of the pixel times factor / 255, rounded as pixman rounds it.
uint32_t scaleChannels(uint32_t pixel, uint32_t factor) noexcept
{
    uint32_t redBlue = (pixel & 0x00FF00FFu) * factor + 0x00800080u;
    redBlue = ((redBlue + ((redBlue >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    uint32_t alphaGreen = ((pixel >> 8) & 0x00FF00FFu) * factor + 0x00800080u;
    alphaGreen = (alphaGreen + ((alphaGreen >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
    return redBlue | alphaGreen;
}

// Source-over of premultiplied pixels; no channel can overflow.
uint32_t over(uint32_t source, uint32_t destination) noexcept
{
    return source + scaleChannels(destination, 255u - (source >> 24));
}

struct RowSources {
    uint32_t first;
    uint32_t inner;
    uint32_t last;
};

RowSources rowSources(const PixelRun& columns, int32_t height, uint32_t source) noexcept
{
    return {scaleChannels(source, coverage(columns.firstCover, height)),
            scaleChannels(source, coverage(one, height)),
            scaleChannels(source, coverage(columns.lastCover, height))};
}

void blendRow(uint32_t* row, const PixelRun& columns, const RowSources& sources) noexcept
{
    row[columns.first] = over(sources.first, row[columns.first]);
    if (columns.last == columns.first)
        return;
    for (int x = columns.first + 1; x < columns.last; ++x)
        row[x] = over(sources.inner, row[x]);
    row[columns.last] = over(sources.last, row[columns.last]);
}

#endif

} // namespace

namespace tarvo_bl {

uint32_t premultipliedLikeCairo(uint32_t argb32) noexcept
{
    // Cairo keeps a colour as 16-bit premultiplied channels and hands pixman
    // their high bytes.
    const double alpha = static_cast<double>(argb32 >> 24) / 255.0;
    const auto channel = [alpha, argb32](unsigned shift) {
        const double premultiplied = static_cast<double>((argb32 >> shift) & 0xFFu) / 255.0 * alpha;
        return static_cast<uint32_t>(static_cast<uint16_t>(premultiplied * 65535.0 + 0.5)) >> 8;
    };
    const auto alphaShort = static_cast<uint32_t>(static_cast<uint16_t>(alpha * 65535.0 + 0.5));
    return (alphaShort >> 8) << 24 | channel(16) << 16 | channel(8) << 8 | channel(0);
}

void fillBox(const BLImageImpl& image, const BLRect& rect, uint32_t premultiplied) noexcept
{
    if (premultiplied == 0u)
        return; // fully transparent: cairo draws nothing either

    // Corners as cairo_rectangle makes them: the far one from the rounded size.
    const int32_t x0 = toFixed(rect.x);
    const int32_t y0 = toFixed(rect.y);
    const int32_t x1 = x0 + toFixed(rect.w);
    const int32_t y1 = y0 + toFixed(rect.h);

    const int32_t left = std::max(x0, 0);
    const int32_t top = std::max(y0, 0);
    const int32_t right = std::min(x1, image.width * one);
    const int32_t bottom = std::min(y1, image.height * one);
    if (left >= right || top >= bottom)
        return;

    const PixelRun columns = pixelRun(left, right);
    const PixelRun rows = pixelRun(top, bottom);
    const auto rowAt = [&image](int y) {
        return reinterpret_cast<uint32_t*>(image.pixels + static_cast<intptr_t>(y) * image.stride);
    };

    blendRow(rowAt(rows.first), columns, rowSources(columns, rows.firstCover, premultiplied));
    if (rows.last == rows.first)
        return;
    const RowSources inner = rowSources(columns, one, premultiplied);
    for (int y = rows.first + 1; y < rows.last; ++y)
        blendRow(rowAt(y), columns, inner);
    blendRow(rowAt(rows.last), columns, rowSources(columns, rows.lastCover, premultiplied));
}

} // namespace tarvo_bl
