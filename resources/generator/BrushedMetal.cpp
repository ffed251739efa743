/*
 * Renders a brushed-metal image one row at a time from a single seeded random generator. Each
 * row's grain is two box-blurred lines of white noise, short strokes and long streaks, plus a
 * small shade for the whole row. That grain is added to a light level that depends only on the
 * row's height. The generator is drawn from in a fixed order, row after row, so a given width and
 * height always give the same pixels, and any change to the number or order of draws changes the
 * whole image.
 */
#include "BrushedMetal.h"

#include <cmath>

namespace
{
// A fixed seed makes every run produce the same grain.
constexpr juce::int64 grainSeed = 0x54617276;

// Short strokes give the fine tooth, long ones the streaks visible from afar.
constexpr int fineStrokeLength = 5;
constexpr int longStrokeLength = 90;
constexpr float fineStrokeDepth = 0.016f;
constexpr float longStrokeDepth = 0.028f;
constexpr float rowDepth = 0.008f;

std::vector<float> whiteNoise (juce::Random& noise, int length)
{
    std::vector<float> samples (static_cast<size_t> (length));

    for (auto& sample : samples)
        sample = 2.0f * noise.nextFloat() - 1.0f;

    return samples;
}

// A wrapping box blur, scaled back to unit spread so that the depths above
// mean the same for any stroke length.
std::vector<float> strokes (const std::vector<float>& samples, int strokeLength)
{
    const auto length = static_cast<int> (samples.size());
    // Wraps the index both ways so the blur runs around the row's ends: with length 600, index -2
    // gives (-2 % 600 + 600) % 600 = 598.
    const auto at = [&samples, length] (int index) { return samples[static_cast<size_t> ((index % length + length) % length)]; };
    std::vector<float> blurred (samples.size());
    float sum = 0.0f;

    // Primes the running sum with the window centred on x = 0: for a stroke length of 5 that is
    // indices -2 to 2.
    for (int i = 0; i < strokeLength; ++i)
        sum += at (i - strokeLength / 2);

    // Samples are uniform in [-1, 1], and a sum of n independent ones spreads by the square root
    // of n, so dividing by it keeps the spread steady: for 90 the factor is about 0.105.
    const auto normalise = 1.0f / std::sqrt (static_cast<float> (strokeLength));

    for (int x = 0; x < length; ++x)
    {
        blurred[static_cast<size_t> (x)] = sum * normalise;
        // Slides the window one step: for length 5 at x = 0 it adds index 3 and drops index -2,
        // leaving -1 to 3, centred on 1.
        sum += at (x + strokeLength - strokeLength / 2) - at (x - strokeLength / 2);
    }

    return blurred;
}

juce::uint8 toByte (float level)
{
    // Levels above 1 or below 0 saturate at 255 or 0 instead of wrapping.
    return static_cast<juce::uint8> (juce::jlimit (0, 255, juce::roundToInt (level * 255.0f)));
}
} // namespace

BrushedMetal::BrushedMetal (int widthToUse, int heightToUse)
    : width (widthToUse), height (heightToUse)
{
}

juce::Image BrushedMetal::render() const
{
    // Left uncleared because the loop writes every pixel.
    juce::Image metal (juce::Image::RGB, width, height, false);
    juce::Random noise (grainSeed);
    const juce::Image::BitmapData pixels (metal, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < height; ++y)
    {
        const auto grain = grainRow (noise);
        const auto light = lightAt (static_cast<float> (y) / static_cast<float> (height - 1));

        for (int x = 0; x < width; ++x)
        {
            const auto level = light + grain[static_cast<size_t> (x)];
            // Red and green are scaled slightly below blue for a cool tint: level 0.8 gives 199,
            // 201 and 204.
            pixels.setPixelColour (x, y, juce::Colour (toByte (level * 0.975f), toByte (level * 0.985f), toByte (level)));
        }
    }

    return metal;
}

std::vector<float> BrushedMetal::grainRow (juce::Random& noise) const
{
    // Each row draws width, then width again, then one more value, always in this order.
    const auto fine = strokes (whiteNoise (noise, width), fineStrokeLength);
    const auto streaks = strokes (whiteNoise (noise, width), longStrokeLength);
    const auto rowShade = rowDepth * (2.0f * noise.nextFloat() - 1.0f);
    std::vector<float> row (static_cast<size_t> (width));

    for (size_t x = 0; x < row.size(); ++x)
        row[x] = rowShade + fineStrokeDepth * fine[x] + longStrokeDepth * streaks[x];

    return row;
}

// Brightest a third of the way down, as if lit by a broad source above the panel.
float BrushedMetal::lightAt (float v) const
{
    // A bell centred at v = 0.3 plus a gentle ramp: the top gives about 0.768, v = 0.3 gives 0.802
    // and the bottom about 0.662.
    const auto sheen = std::exp (-std::pow ((v - 0.3f) / 0.35f, 2.0f));
    return 0.66f + 0.1f * sheen + 0.06f * (1.0f - v);
}
