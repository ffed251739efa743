#pragma once

#include "CrossoverConvolver.h"

#include <juce_dsp/juce_dsp.h>

// Designs one complementary crossover pair: a Blackman-windowed sinc low-pass
// with unity gain at DC, and the high-pass that is a unit impulse at the
// centre tap minus the low-pass. Returns the centre delay in samples.
float designCrossoverFir (juce::AudioBuffer<float>& lowPass,
                          juce::AudioBuffer<float>& highPass,
                          float normalisedCutoff);

// Convolves three one-channel filters into one band kernel, delays it by
// padSamples leading zeros and hands it to the convolver as kernel `band`,
// in force from the convolver's next prepare. The kernel buffer is moved
// into the convolver and is left empty.
void loadBandKernel (CrossoverConvolver& convolver,
                     int band,
                     juce::AudioBuffer<float>& kernel,
                     juce::AudioBuffer<float>& first,
                     juce::AudioBuffer<float>& second,
                     juce::AudioBuffer<float>& third,
                     int padSamples);
