// The processor's output, sample by sample, against renders kept in the
// repository: rewrites of the DSP and the block loops must sound the same, to
// within rounding. With TARVO_REGENERATE_REFERENCES=1 in the environment the
// cases write their renders instead of comparing
// (scripts/regenerate-references.sh).
#include "ParameterIds.h"
#include "ProcessorFixture.h"
#include "TestSignals.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <limits>
#include <vector>

namespace
{
// Rounding alone may move the output this far, of full scale.
constexpr float tolerance = 1.0e-5f;

// Blocks of changing length, as some hosts send them; one is longer than the
// prepared maximum.
constexpr int varyingBlocks[] = { 512, 100, 1, 411, 256, 37, 700, 64, 3, 509 };
// Varying cases are prepared for this size, yet the 700-sample block in varyingBlocks exceeds it,
// so the processor must take a block longer than it was prepared for.
constexpr int varyingMaximum = 512;
// Marks a case whose blocks cycle through varyingBlocks; render checks blockSize against it both
// when preparing and when choosing each block's length.
constexpr int varying = 0;

// The parameter changes applySetting makes after prepare; automated changes nothing there and
// instead applies the automation table during the render.
enum class Setting
{
    defaults,
    hardest,
    softest,
    dry,
    spreadOffsets,
    twoSolos,
    bypassed,
    automated
};

// One parameterised render; its name serves as the test name, the printed case and the reference
// file name.
struct RenderCase
{
    const char* name;
    double sampleRate;
    int channels;
    int blockSize; // or `varying`
    Setting setting;
    // Render length; render truncates seconds times rate to whole samples, e.g. 1.5 × 192000 =
    // 288000.
    double seconds;
};

// Every rate, block shape, channel count and setting appears at least once;
// the long cases give the three-second loudness windows time to move the
// automatic gain.
const RenderCase renderCases[] = {
    { "Defaults_44k1_Stereo_512", 44100.0, 2, 512, Setting::defaults, 8.0 },
    { "Defaults_48k_Stereo_64", 48000.0, 2, 64, Setting::defaults, 4.0 },
    { "Defaults_22k05_Mono_441", 22050.0, 1, 441, Setting::defaults, 4.0 },
    { "Defaults_96k_Stereo_Varying", 96000.0, 2, varying, Setting::defaults, 3.0 },
    { "Defaults_192k_Stereo_512", 192000.0, 2, 512, Setting::defaults, 2.0 },
    { "Defaults_88k2_Mono_64", 88200.0, 1, 64, Setting::defaults, 2.0 },
    { "Hardest_44k1_Stereo_512", 44100.0, 2, 512, Setting::hardest, 6.0 },
    { "Hardest_192k_Mono_Varying", 192000.0, 1, varying, Setting::hardest, 2.0 },
    { "Hardest_22k05_Stereo_64", 22050.0, 2, 64, Setting::hardest, 4.0 },
    { "Softest_48k_Stereo_480", 48000.0, 2, 480, Setting::softest, 4.0 },
    { "Softest_96k_Mono_512", 96000.0, 1, 512, Setting::softest, 2.0 },
    { "Dry_44k1_Stereo_Varying", 44100.0, 2, varying, Setting::dry, 4.0 },
    { "Dry_192k_Stereo_64", 192000.0, 2, 64, Setting::dry, 1.5 },
    { "Offsets_48k_Mono_512", 48000.0, 1, 512, Setting::spreadOffsets, 4.0 },
    { "Offsets_88k2_Stereo_300", 88200.0, 2, 300, Setting::spreadOffsets, 2.0 },
    { "Solos_44k1_Stereo_64", 44100.0, 2, 64, Setting::twoSolos, 4.0 },
    { "Solos_96k_Stereo_1000", 96000.0, 2, 1000, Setting::twoSolos, 2.0 },
    { "Bypass_48k_Stereo_Varying", 48000.0, 2, varying, Setting::bypassed, 3.0 },
    { "Bypass_22k05_Mono_512", 22050.0, 1, 512, Setting::bypassed, 2.0 },
    { "Automated_44k1_Stereo_441", 44100.0, 2, 441, Setting::automated, 6.0 },
};

// Lets googletest print a failing case by its name rather than as raw bytes.
void PrintTo (const RenderCase& c, std::ostream* out)
{
    *out << c.name;
}

// One host move: at this time in seconds, set the parameter with this id to this value.
struct Automation
{
    double seconds;
    const char* id;
    float value;
};

// Moves a host makes between blocks in the automated case: every control
// once, bypass in and out, a solo in and out.
const Automation automation[] = {
    { 1.5, "threshold", -9.0f }, { 2.5, "softness", 70.0f }, { 3.0, "mix", 100.0f }, { 3.5, "bypass", 1.0f },
    { 4.0, "bypass", 0.0f },     { 4.5, "soloC", 1.0f },      { 5.0, "threshD", 3.0f }, { 5.5, "soloC", 0.0f },
};

// Storing every sample of every case would take tens of megabytes; about
// four thousand frames a second, a prime stride apart so that over a render
// they fall on every position within a block, keep the data small.
int strideFor (double sampleRate)
{
    // Trial division up to the square root; 0 and 1 fall through the loop and are rejected by n >
    // 1.
    auto isPrime = [] (int n) {
        for (int d = 2; d * d <= n; ++d)
            if (n % d == 0)
                return false;

        return n > 1;
    };

    // 44100 / 4000 = 11.025 rounds up to 12, which is not prime, so the stride becomes 13; 192000
    // gives 48 and then 53.
    int stride = static_cast<int> (std::ceil (sampleRate / 4000.0));

    // The stride is stored in each file and the comparison thins with the stored one, so changing
    // this search affects only renders written afterwards.
    while (! isPrime (stride))
        ++stride;

    return stride;
}

// The file lies under the directory TARVO_REFERENCE_DATA_DIR names, in renders, named after the
// case.
juce::File referenceFile (const RenderCase& c)
{
    return juce::File (TARVO_REFERENCE_DATA_DIR).getChildFile ("renders").getChildFile (juce::String (c.name) + ".zlib");
}

// Only a value that parses as a non-zero integer regenerates; JUCE's getIntValue reads text
// without leading digits as 0, so such text compares.
bool regenerating()
{
    const char* value = std::getenv ("TARVO_REGENERATE_REFERENCES");
    return value != nullptr && juce::String (value).getIntValue() != 0;
}

// A thinned render, both as written and as read back; numSamples keeps the full length so a fresh
// render can be checked against it before thinning.
struct StoredRender
{
    int channels = 0;
    int numSamples = 0;
    int stride = 1;
    std::vector<float> frames; // interleaved, every `stride`th frame
};

// Keeps frames 0, stride, 2·stride and so on, with channels interleaved; a stereo buffer of 30
// samples at stride 13 keeps frames 0, 13 and 26, six floats.
StoredRender thin (const juce::AudioBuffer<float>& output, int stride)
{
    StoredRender stored { output.getNumChannels(), output.getNumSamples(), stride, {} };

    for (int i = 0; i < output.getNumSamples(); i += stride)
        for (int ch = 0; ch < output.getNumChannels(); ++ch)
            stored.frames.push_back (output.getSample (ch, i));

    return stored;
}

// Floats are written byte plane by byte plane (all lowest bytes first): the
// signs and exponents, alike from sample to sample, then compress well.
void write (const StoredRender& stored, const juce::File& file)
{
    // The directory may not exist before the first regeneration, and deleting the old file keeps
    // JUCE's FileOutputStream, which appends to an existing file, from adding to it.
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    // ASSERT_TRUE returns only from write; the failure is still recorded and the test goes on to
    // its skip.
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    juce::GZIPCompressorOutputStream zipped (out, 9);
    zipped.writeInt (stored.channels);
    zipped.writeInt (stored.numSamples);
    zipped.writeInt (stored.stride);
    // Four ints of header, in the order read takes them back, then four byte planes of count bytes
    // each.
    zipped.writeInt (static_cast<int> (stored.frames.size()));

    for (int plane = 0; plane < 4; ++plane)
        for (float value : stored.frames)
        {
            // Copying the bits through memcpy reinterprets the float without breaking aliasing
            // rules.
            std::uint32_t bits;
            std::memcpy (&bits, &value, sizeof bits);
            zipped.writeByte (static_cast<char> ((bits >> (8 * plane)) & 0xff));
        }
}

// An unopenable file yields empty frames, which the test reports as a missing reference.
StoredRender read (const juce::File& file)
{
    StoredRender stored;
    juce::FileInputStream in (file);

    if (! in.openedOk())
        return stored;

    juce::GZIPDecompressorInputStream unzipped (in);
    stored.channels = unzipped.readInt();
    stored.numSamples = unzipped.readInt();
    stored.stride = unzipped.readInt();
    const int count = unzipped.readInt();
    // A negative count from a damaged header becomes an empty vector; zero-filled because each
    // plane is ORed into place.
    std::vector<std::uint32_t> bits (static_cast<size_t> (juce::jmax (0, count)), 0);

    for (int plane = 0; plane < 4; ++plane)
        for (auto& value : bits)
            value |= static_cast<std::uint32_t> (static_cast<std::uint8_t> (unzipped.readByte())) << (8 * plane);

    stored.frames.resize (bits.size());
    // The bits go back unchanged, so every stored float, including a NaN, reads exactly as
    // written.
    std::memcpy (stored.frames.data(), bits.data(), bits.size() * sizeof (float));
    return stored;
}

// ProcessorFixture supplies prepare, setParameter and process; the parameter supplies the case.
class ReferenceRender : public ProcessorFixture, public ::testing::WithParamInterface<RenderCase>
{
protected:
    // Called after prepare; parameters not named here keep their defaults.
    void applySetting (Setting setting)
    {
        switch (setting)
        {
            case Setting::hardest:
                setParameter ("threshold", -9.0f);
                setParameter ("softness", 0.0f);
                setParameter ("mix", 100.0f);
                break;
            case Setting::softest:
                setParameter ("softness", 100.0f);
                break;
            case Setting::dry:
                setParameter ("mix", 0.0f);
                break;
            case Setting::spreadOffsets:
            {
                // The loop reads offsets[band] for every band below numBands, so this table needs
                // at least that many entries.
                const float offsets[] = { -3.0f, -2.1f, -1.3f, -0.4f, 0.4f, 1.3f, 2.1f, 3.0f };

                for (int band = 0; band < TarvoAudioProcessor::numBands; ++band)
                    setParameter (ParameterIds::bandThresholds[band], offsets[band]);

                break;
            }
            case Setting::twoSolos:
                setParameter ("soloB", 1.0f);
                setParameter ("soloF", 1.0f);
                break;
            case Setting::bypassed:
                setParameter ("bypass", 1.0f);
                break;
            case Setting::defaults:
            case Setting::automated:
                break;
        }
    }

    // Prepares the processor, applies the setting, then feeds the music-like input block by block
    // and collects the processed blocks into one buffer of the same length.
    juce::AudioBuffer<float> render (const RenderCase& c)
    {
        const int numSamples = static_cast<int> (c.seconds * c.sampleRate);
        const auto input = TestSignals::musicLike (c.channels, numSamples, c.sampleRate);
        prepare (c.sampleRate, c.blockSize == varying ? varyingMaximum : c.blockSize, c.channels);
        applySetting (c.setting);

        juce::AudioBuffer<float> output (c.channels, numSamples);
        // nextMove walks the time-ordered automation table; blockIndex selects the next varying
        // length.
        size_t nextMove = 0;
        size_t blockIndex = 0;

        for (int start = 0; start < numSamples; ++blockIndex)
        {
            // Moves land only between blocks, before the first block starting at or after their
            // time: at 44100 Hz, 1.5 s is sample 66150 = 150 × 441, exactly a block boundary in
            // the automated case; the while applies several moves due at one boundary.
            while (c.setting == Setting::automated && nextMove < std::size (automation)
                   && automation[nextMove].seconds * c.sampleRate <= start)
            {
                setParameter (automation[nextMove].id, automation[nextMove].value);
                ++nextMove;
            }

            // The ten lengths cycle, 2593 samples a round, so blocks start at many different
            // offsets.
            const int wanted = c.blockSize == varying ? varyingBlocks[blockIndex % std::size (varyingBlocks)] : c.blockSize;
            // The last block is cut to what remains.
            const int length = juce::jmin (wanted, numSamples - start);
            // A new buffer of exactly this length, so the processor sees each block's length as a
            // host would send it.
            juce::AudioBuffer<float> block (c.channels, length);

            for (int ch = 0; ch < c.channels; ++ch)
                block.copyFrom (ch, 0, input, ch, start, length);

            // Processes the block in place; the result is then copied into output at the same
            // position.
            process (block);

            for (int ch = 0; ch < c.channels; ++ch)
                output.copyFrom (ch, start, block, ch, 0, length);

            start += length;
        }

        return output;
    }
};
} // namespace

TEST_P (ReferenceRender, MatchesTheStoredOutput)
{
    const auto& c = GetParam();
    const auto output = render (c);
    const auto file = referenceFile (c);

    // Regeneration writes the render and skips, never comparing.
    if (regenerating())
    {
        write (thin (output, strideFor (c.sampleRate)), file);
        GTEST_SKIP() << "wrote " << file.getFullPathName();
    }

    const auto stored = read (file);
    // Empty frames means the file is missing, unreadable or holds no frames.
    ASSERT_FALSE (stored.frames.empty()) << "no reference at " << file.getFullPathName()
                                         << "; scripts/regenerate-references.sh writes it";
    ASSERT_EQ (stored.channels, c.channels);
    ASSERT_EQ (stored.numSamples, output.getNumSamples());
    // Thinned with the stride stored in the file, so both lists hold the same frames.
    const auto actual = thin (output, stored.stride);
    ASSERT_EQ (actual.frames.size(), stored.frames.size());

    const float allowed = tolerance;
    float largest = 0.0f;
    size_t largestAt = 0;
    size_t firstBeyond = actual.frames.size();

    for (size_t i = 0; i < actual.frames.size(); ++i)
    {
        const float difference = std::abs (actual.frames[i] - stored.frames[i]);
        // A NaN difference counts as infinite, so it becomes the largest and the final check fails
        // on it.
        const float counted = std::isnan (difference) ? std::numeric_limits<float>::infinity() : difference;

        if (counted > largest)
        {
            largest = counted;
            largestAt = i;
        }

        // Written as a negation so that a NaN difference, which compares false, is also caught as
        // beyond.
        if (! (difference <= allowed) && firstBeyond == actual.frames.size())
            firstBeyond = i;
    }

    // Index to sample: stereo at stride 13, index 7 is thinned frame 3, sample 39, channel 7 % 2 =
    // 1.
    const auto sampleOf = [&] (size_t index) { return static_cast<int> (index) / c.channels * stored.stride; };
    std::cout << "[ reference ] " << c.name << ": largest difference " << largest;

    if (largest > 0.0f)
        std::cout << " (sample " << sampleOf (largestAt) << ")";

    std::cout << std::endl;
    // Adds the largest difference to googletest's report, with ten decimals.
    RecordProperty ("largestDifference", juce::String (largest, 10).toStdString());

    if (firstBeyond < actual.frames.size())
    {
        ADD_FAILURE() << "first beyond " << allowed << " at sample " << sampleOf (firstBeyond) << " (channel "
                      << static_cast<int> (firstBeyond) % c.channels << "): " << actual.frames[firstBeyond]
                      << " instead of " << stored.frames[firstBeyond];
    }

    // Fails again on the largest difference even when the first-beyond report was already added.
    EXPECT_LE (largest, allowed);
}

// Each test is named after its case, so names must keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (Cases, ReferenceRender, ::testing::ValuesIn (renderCases),
                          [] (const ::testing::TestParamInfo<RenderCase>& caseInfo) { return std::string (caseInfo.param.name); });
