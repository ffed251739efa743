/*
 * Builds a square ARGB texture pixel by pixel. Each pixel's colour is a bilinear blend of four
 * corner tints, and its alpha falls along a curve towards the bottom right. Both then get a little
 * seeded random grain. Every pixel takes two draws, colour first and then alpha, in row order, so
 * the output repeats exactly.
 */
#include "DisplayOverlayTexture.h"

#include <cmath>

namespace
{
constexpr int textureSize = 341;
constexpr juce::int64 grainSeed = 0x7a72766f;
// Alpha bounds in 0 to 255 units, which keep the grainy alpha in range.
constexpr float minimumAlpha = 4.0f;
constexpr float maximumAlpha = 150.0f;
constexpr float colourGrain = 0.035f;
constexpr float alphaGrain = 3.0f;

juce::uint8 shiftedChannel (juce::uint8 channel, float shift)
{
    // The shift is a fraction of full scale: 0.01 moves a channel by about 3 levels.
    return static_cast<juce::uint8> (juce::jlimit (0, 255, juce::roundToInt (static_cast<float> (channel) + shift * 255.0f)));
}

juce::Colour withGrain (juce::Colour colour, float shift)
{
    // The same shift goes to all three channels, so the grain changes brightness but not hue.
    return { shiftedChannel (colour.getRed(), shift),
             shiftedChannel (colour.getGreen(), shift),
             shiftedChannel (colour.getBlue(), shift) };
}
} // namespace

juce::Image DisplayOverlayTexture::render() const
{
    juce::Image texture (juce::Image::ARGB, textureSize, textureSize, true);
    juce::Random grain (grainSeed);
    // Dividing by 340 lets u and v reach exactly 0 and 1 at the edge pixels.
    const auto span = static_cast<float> (textureSize - 1);

    for (int y = 0; y < textureSize; ++y)
    {
        for (int x = 0; x < textureSize; ++x)
        {
            const auto u = static_cast<float> (x) / span;
            const auto v = static_cast<float> (y) / span;
            // The shift stays within ±0.035, at most about 9 levels per channel.
            const auto colour = withGrain (tintAt (u, v), colourGrain * (grain.nextFloat() - 0.5f) * 2.0f);
            // Alpha grain is ±1.5, clamped afterwards so the bounds hold.
            const auto alpha = juce::jlimit (minimumAlpha, maximumAlpha,
                                             opacityAt (u, v) + alphaGrain * (grain.nextFloat() - 0.5f));
            texture.setPixelAt (x, y, colour.withAlpha (static_cast<juce::uint8> (juce::roundToInt (alpha))));
        }
    }

    return texture;
}

// Bilinear blend of four corner tints: peach, pale yellow, pink and lilac.
juce::Colour DisplayOverlayTexture::tintAt (float u, float v)
{
    const juce::Colour topLeft (0xfffff1e6), topRight (0xfffff4c2);
    const juce::Colour bottomLeft (0xffffc4da), bottomRight (0xffd9c2ff);
    return topLeft.interpolatedWith (topRight, u)
        .interpolatedWith (bottomLeft.interpolatedWith (bottomRight, u), v);
}

float DisplayOverlayTexture::opacityAt (float u, float v)
{
    // Gives 1 at the top left, 0.5 at the other two corners and 0 at the bottom right.
    const auto towardsTopLeft = 1.0f - 0.5f * (u + v);
    // At the top right, 0.5 to the power 1.7 is about 0.308, so alpha is about 4 + 146 × 0.308 ≈
    // 49. The top left gives 150 and the bottom right gives 4.
    return minimumAlpha + (maximumAlpha - minimumAlpha) * std::pow (towardsTopLeft, 1.7f);
}
