#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

// Twice the sample rate and back again through two half-band FIR filters.
//
// The filters are the ones juce::dsp::Oversampling designs for its equiripple
// half-band stage, run in the same polyphase form (the up filter's odd phase
// and the down filter's odd phase are a single centre tap), and the sums are
// formed in the same order without fused multiply-adds, so the output is that
// stage's output. What differs is the cost: instead of shifting a state line
// once per sample, each block runs through the filters in vector registers,
// with the widest instruction set the processor offers, chosen at run time.
//
// Serves one or two channels. prepare() designs the filters and allocates;
// nothing else allocates, and any block length from 1 to the prepared maximum
// may follow any other.
class HalfBandOversampler
{
public:
    static constexpr int maxChannels = 2;

    // A half-band low-pass by its normalised transition width and its stop
    // band attenuation in dB (negative), as JUCE's filter design takes them.
    struct FilterShape
    {
        float transitionWidth;
        float stopbandDb;
    };

    // Designs both filters, sizes the buffers for blocks of up to
    // maxBlockSize base-rate samples and clears the filters' state.
    void prepare (int numChannels, int maxBlockSize, FilterShape up, FilterShape down);

    // Clears the filters' state, as after prepare().
    void reset();

    // Delay of the way up and down together, in base-rate samples; 0 before
    // prepare().
    float getLatencyInSamples() const;

    // Filters the input up to twice its length into a buffer of this object's
    // and returns that buffer, which the caller may change in place before
    // handing it back down.
    juce::dsp::AudioBlock<float> processSamplesUp (const juce::dsp::AudioBlock<const float>& input);

    // Filters the first 2 x output.getNumSamples() samples of the buffer that
    // processSamplesUp returned down into output.
    void processSamplesDown (juce::dsp::AudioBlock<float>& output);

private:
    // A symmetric half-band kernel of 4 x pairs - 1 taps in polyphase form:
    // the even phase is `pairs` taps, each applied to two samples at the same
    // distance from the centre, and the odd phase is the single centre tap.
    struct HalfBand
    {
        std::vector<float> pairTaps;
        float centreTap = 0.0f;
        int order = 0;

        void design (FilterShape shape, float gain);
        int pairs() const { return static_cast<int> (pairTaps.size()); }
        // Earlier even-phase samples each output needs: the kernel's span.
        int span() const { return 2 * pairs() - 1; }
    };

    // Each line holds the samples the filter still needs from earlier blocks,
    // followed by the current block and some room for whole vectors.
    struct ChannelLines
    {
        std::vector<float> upInput;
        std::vector<float> upOutput;
        std::vector<float> downEven;
        std::vector<float> downOdd;
        std::vector<float> downOutput;
    };

    static void keepTail (std::vector<float>& line, int historyLength, int numSamples);

    HalfBand upFilter, downFilter;
    std::array<ChannelLines, maxChannels> lines;
    std::array<float*, maxChannels> upChannels {};
    int numChannels = 0;
    int maxBlockSize = 0;
};
