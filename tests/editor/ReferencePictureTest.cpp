// Pictures of the band display and of the whole window for fixed inputs,
// against pictures kept in the repository: a faster paint must draw the same
// picture, to within a few steps of each colour channel. With
// TARVO_REGENERATE_REFERENCES=1 in the environment the cases write their
// pictures instead of comparing (scripts/regenerate-references.sh).
#include "EditorFixture.h"
#include "MessageLoop.h"
#include "ParameterIds.h"
#include "TVDisplay.h"
#include "TarvoAudioProcessor.h"
#include "TarvoAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Steps of 255 by which any colour channel of any pixel may differ.
constexpr int tolerance = 4;

constexpr int numBands = TVDisplay::numBands;
constexpr int traceSlots = TVDisplay::traceSlots;

bool regenerating()
{
    const char* value = std::getenv ("TARVO_REGENERATE_REFERENCES");
    return value != nullptr && juce::String (value).getIntValue() != 0;
}

juce::File referencePicture (const std::string& name)
{
    return juce::File (TARVO_REFERENCE_DATA_DIR).getChildFile ("pictures").getChildFile (juce::String (name) + ".png");
}

juce::MemoryBlock encodeAsPng (const juce::Image& picture)
{
    juce::MemoryOutputStream stream;
    juce::PNGImageFormat().writeImageToStream (picture, stream);
    return stream.getMemoryBlock();
}

// What a stored picture reads back as: PNG keeps straight alpha, so nearly
// opaque pixels at the window's edge round a little on the way through.
juce::Image asStored (const juce::Image& picture)
{
    const auto png = encodeAsPng (picture);
    return juce::ImageFileFormat::loadFrom (png.getData(), png.getSize());
}

void writePicture (const juce::Image& picture, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    const auto png = encodeAsPng (picture);
    ASSERT_TRUE (file.replaceWithData (png.getData(), png.getSize())) << file.getFullPathName();
}

struct PictureDifference
{
    int largest = 0;
    int pixelsBeyondTolerance = 0;
    juce::Point<int> firstBeyond;
};

PictureDifference compare (const juce::Image& actual, const juce::Image& expected)
{
    PictureDifference difference;

    for (int y = 0; y < actual.getHeight(); ++y)
    {
        for (int x = 0; x < actual.getWidth(); ++x)
        {
            const auto a = actual.getPixelAt (x, y);
            const auto e = expected.getPixelAt (x, y);
            const int largest = std::max ({ std::abs (a.getAlpha() - e.getAlpha()), std::abs (a.getRed() - e.getRed()),
                                            std::abs (a.getGreen() - e.getGreen()), std::abs (a.getBlue() - e.getBlue()) });
            difference.largest = std::max (difference.largest, largest);

            if (largest > tolerance && difference.pixelsBeyondTolerance++ == 0)
                difference.firstBeyond = { x, y };
        }
    }

    return difference;
}

// Compares a picture with its reference, or writes it when regenerating.
// Meant as the last step of a test: it may end the test as skipped.
void checkAgainstReference (const std::string& name, const juce::Image& picture)
{
    const auto file = referencePicture (name);

    if (regenerating())
    {
        writePicture (picture, file);
        GTEST_SKIP() << "wrote " << file.getFullPathName();
    }

    const auto expected = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (expected.isValid()) << "no reference at " << file.getFullPathName()
                                     << "; scripts/regenerate-references.sh writes it";
    ASSERT_EQ (picture.getBounds(), expected.getBounds());

    const auto actual = asStored (picture);
    const auto difference = compare (actual, expected);
    std::cout << "[ reference ] " << name << ": largest channel difference " << difference.largest << ", "
              << difference.pixelsBeyondTolerance << " pixels beyond " << tolerance << std::endl;
    ::testing::Test::RecordProperty ("largestChannelDifference", difference.largest);
    ::testing::Test::RecordProperty ("pixelsBeyondTolerance", difference.pixelsBeyondTolerance);
    const auto at = difference.firstBeyond;
    EXPECT_EQ (difference.pixelsBeyondTolerance, 0) << "first at " << at.toString() << ": " << actual.getPixelAt (at.x, at.y).toString()
                                                    << " instead of " << expected.getPixelAt (at.x, at.y).toString();
}

// A band's trace rings as the processor leaves them: per slot the largest and
// smallest sample of the band's output. The wave grows along the ring and
// overshoots full scale at its loud end; a stretch of silent slots shows as
// the flat bar below the centre line.
void fillBandRings (std::atomic<float>* maxima, std::atomic<float>* minima, int band)
{
    const float cyclesPerSlot = 0.0015f * static_cast<float> (band + 1) + 0.002f;
    const float spread = 0.02f + 0.012f * static_cast<float> (band);
    const int silenceStart = 300 + 40 * band;

    for (int slot = 0; slot < traceSlots; ++slot)
    {
        const float phase = juce::MathConstants<float>::twoPi * cyclesPerSlot * static_cast<float> (slot);
        const float envelope = 0.1f + 0.8f * static_cast<float> (slot) / static_cast<float> (traceSlots);
        const float wave = envelope * (0.8f * std::sin (phase) + 0.25f * std::sin (3.7f * phase));
        const bool silent = slot >= silenceStart && slot < silenceStart + 60;
        maxima[slot] = silent ? 0.0f : wave + spread;
        minima[slot] = silent ? 0.0f : wave - spread;
    }
}

// Gain reductions in dB (as the display takes them: zero or below) that
// put the markers and the trace opacities all over their range.
constexpr float severalReductions[numBands] = { 0.0f, -0.3f, -1.0f, -1.8f, -2.7f, -4.0f, -6.0f, -12.0f };

//==============================================================================
constexpr float noReduction[numBands] = {};
constexpr float deepReduction[numBands] = { -6.0f, -6.0f, -6.0f, -6.0f, -6.0f, -6.0f, -6.0f, -6.0f };

struct DisplayCase
{
    const char* name;
    bool traces;
    const float* gainReductions; // per band
    int soloMask; // bit k: band k soloed
    int bypassed;
    int writeIndex;
    int paintsAfterRelease; // paints with no reduction after the first
};

const DisplayCase displayCases[] = {
    { "Idle", false, noReduction, 0, 0, 0, 0 },
    { "SeveralReductions", true, severalReductions, 0, 0, 0, 0 },
    { "AllDeepAndWrapped", true, deepReduction, 0, 0, 777, 0 },
    { "TwoSoloed", true, severalReductions, 0b00100010, 0, 0, 0 },
    { "Bypassed", true, severalReductions, 0, 1, 0, 0 },
    { "HeldAfterRelease", true, severalReductions, 0, 0, 0, 3 },
};

void PrintTo (const DisplayCase& c, std::ostream* out)
{
    *out << c.name;
}

struct DisplayRings
{
    std::atomic<float> maxima[numBands][traceSlots] {};
    std::atomic<float> minima[numBands][traceSlots] {};
};

class BandDisplayReferencePicture : public ::testing::TestWithParam<DisplayCase>
{
protected:
    // Paints as the framework would, into a native image.
    juce::Image paint()
    {
        juce::Image target (juce::Image::ARGB, display.getWidth(), display.getHeight(), true, juce::NativeImageType());
        juce::Graphics g (target);
        display.paint (g);
        return target;
    }

    std::unique_ptr<DisplayRings> rings = std::make_unique<DisplayRings>();
    TVDisplay display;
};

//==============================================================================
struct EditorCase
{
    const char* name;
    int channels;
    bool traces;
    std::vector<std::pair<const char*, float>> settings;
    int hoverX; // where the pointer rests on the band display, or -1
};

const std::vector<std::pair<const char*, float>> movedControls = {
    { "threshold", -6.5f }, { "softness", 70.0f }, { "mix", 100.0f }, { "threshA", -3.0f }, { "threshC", 2.2f },
    { "threshF", -1.3f },   { "threshH", 3.0f },
};

std::vector<std::pair<const char*, float>> movedControlsAnd (std::vector<std::pair<const char*, float>> more)
{
    auto settings = movedControls;
    settings.insert (settings.end(), more.begin(), more.end());
    return settings;
}

const EditorCase editorCases[] = {
    { "Fresh", 2, false, {}, -1 },
    { "Clipping", 2, true, movedControls, -1 },
    { "HoveredBandD", 2, true, movedControls, 200 },
    { "Bypassed", 2, true, movedControlsAnd ({ { "bypass", 1.0f } }), -1 },
    { "MonoTwoSoloed", 1, true, movedControlsAnd ({ { "soloB", 1.0f }, { "soloF", 1.0f } }), -1 },
};

void PrintTo (const EditorCase& c, std::ostream* out)
{
    *out << c.name;
}

juce::MouseEvent pointerAt (juce::Component& component, int x, int y)
{
    const auto position = juce::Point<int> (x, y).toFloat();
    const auto now = juce::Time();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, {},
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, position, now, 1, false);
}

class EditorReferencePicture : public ::testing::TestWithParam<EditorCase>
{
protected:
    // What a run of blocks would leave behind, written directly so that the
    // picture depends on the editor alone.
    void feedMeters()
    {
        for (int band = 0; band < numBands; ++band)
        {
            fillBandRings (processor.bandMaxTrace[band], processor.bandMinTrace[band], band);
            processor.engines[band].gainReductionDb[0] = -severalReductions[band];
            processor.engines[band].gainReductionDb[1] = -0.8f * severalReductions[band];
        }

        processor.traceWriteIndex = 412;
        processor.delayedInputLoudness = -11.3f;
        processor.outputLoudness = -10.8f;
    }

    void setParameter (const char* id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    void TearDown() override
    {
        editor.reset();
        dispatchPendingMessages();
    }

    TarvoAudioProcessor processor;
    std::unique_ptr<TarvoAudioProcessorEditor> editor;
};
} // namespace

TEST_P (BandDisplayReferencePicture, MatchesTheStoredPicture)
{
    const auto& c = GetParam();
    display.setSize (510, 120);

    for (int band = 0; band < numBands; ++band)
    {
        if (c.traces)
        {
            fillBandRings (rings->maxima[band], rings->minima[band], band);
            display.maxTrace[band] = rings->maxima[band];
            display.minTrace[band] = rings->minima[band];
        }

        display.gainReduction[band] = c.gainReductions[band];
        display.soloed[band] = (c.soloMask >> band) & 1;
    }

    display.traceWriteIndex = c.writeIndex;
    display.bypassed = c.bypassed;
    auto picture = paint();

    for (int repaint = 0; repaint < c.paintsAfterRelease; ++repaint)
    {
        std::fill (std::begin (display.gainReduction), std::end (display.gainReduction), 0.0f);
        picture = paint();
    }

    checkAgainstReference (std::string ("BandDisplay_") + c.name, picture);
}

INSTANTIATE_TEST_SUITE_P (Cases, BandDisplayReferencePicture, ::testing::ValuesIn (displayCases),
                          [] (const ::testing::TestParamInfo<DisplayCase>& caseInfo) { return std::string (caseInfo.param.name); });

TEST_P (EditorReferencePicture, MatchesTheStoredPicture)
{
    const auto& c = GetParam();
    prepareWithChannels (processor, c.channels);

    if (c.traces)
        feedMeters();

    editor.reset (dynamic_cast<TarvoAudioProcessorEditor*> (processor.createEditor()));
    ASSERT_NE (editor, nullptr);
    editor->stopTimer();

    // The first tick puts the controls back to their start values; the host
    // then moves them.
    editor->timerCallback();
    dispatchPendingMessages();

    for (const auto& [id, value] : c.settings)
        setParameter (id, value);

    dispatchPendingMessages();

    if (c.hoverX >= 0)
        editor->bandDisplay.mouseMove (pointerAt (editor->bandDisplay, c.hoverX, 60));

    // Enough ticks for both loudness read-outs to show.
    for (int tick = 0; tick < 20; ++tick)
        editor->timerCallback();

    dispatchPendingMessages();
    const auto picture = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    checkAgainstReference (std::string ("Editor_") + c.name, picture);
}

INSTANTIATE_TEST_SUITE_P (Cases, EditorReferencePicture, ::testing::ValuesIn (editorCases),
                          [] (const ::testing::TestParamInfo<EditorCase>& caseInfo) { return std::string (caseInfo.param.name); });
