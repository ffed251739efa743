/*
 * Drives the editor's timerCallback by hand to check each job of a tick: a pending control reset
 * after a preparation, that reset being skipped once the settings are touched, the loudness
 * read-outs, the band display's hover report, and channel counts announced from another thread.
 * Every suite builds on EditorFixture, which supplies the processor, the editor, prepare,
 * openEditor, setParameter and parameterValue. Before ticking, the tests set or clear the
 * processor's atomic flags so that each outcome depends on a single flag. Parameter changes made
 * from the editor reach the processor only after dispatchPendingMessages runs the message queue.
 */
#include "CaseNames.h"
#include "EditorFixture.h"
#include "ParameterIds.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace
{
//==============================================================================
// Every control with the value the control reset gives it, and a value away
// from that for the test to start from.
struct ResetRow
{
    // Parameter ID; rowName also uses it as the test case's name, and PrintTo shows it in failure
    // output.
    const char* id;
    // Set before the editor opens; every row picks a value different from resetValue so that the
    // reset can be seen.
    float awayValue;
    float resetValue;
    // Reads what the editor shows for this control as a double; toggle buttons map to 1.0 or 0.0
    // so they compare with the same tolerance as knobs.
    std::function<double (TarvoAudioProcessorEditor&)> shownValue;
};

// Lets gtest print a row by its ID rather than dumping its bytes.
void PrintTo (const ResetRow& row, std::ostream* stream)
{
    *stream << row.id;
}

std::string rowName (const ::testing::TestParamInfo<ResetRow>& rowInfo)
{
    return rowInfo.param.id;
}

// band is captured by value, so the returned reader stays valid after this call returns; it is
// called below with bands 0 to 7.
std::function<double (TarvoAudioProcessorEditor&)> bandKnob (int band)
{
    return [band] (TarvoAudioProcessorEditor& editor) { return editor.bandThresholdKnobs[band].slider.getValue(); };
}

std::function<double (TarvoAudioProcessorEditor&)> soloButton (int band)
{
    return [band] (TarvoAudioProcessorEditor& editor) { return editor.soloButtons[band].button.getToggleState() ? 1.0 : 0.0; };
}

// One row per control the reset touches: eight band thresholds, three main knobs, bypass and eight
// solo buttons; TouchedSettings::allControls walks this same table.
const ResetRow resetRows[] = {
    { "threshA", 2.0f, -1.6f, bandKnob (0) },
    { "threshB", 2.0f, -1.0f, bandKnob (1) },
    { "threshC", -2.0f, 0.8f, bandKnob (2) },
    { "threshD", 2.0f, -0.5f, bandKnob (3) },
    { "threshE", 2.0f, 0.0f, bandKnob (4) },
    { "threshF", -2.0f, 0.8f, bandKnob (5) },
    { "threshG", -2.0f, 1.8f, bandKnob (6) },
    { "threshH", -2.0f, 1.8f, bandKnob (7) },
    { "threshold", -8.0f, -3.0f, [] (TarvoAudioProcessorEditor& editor) { return editor.thresholdKnob.slider.getValue(); } },
    { "softness", 80.0f, 28.0f, [] (TarvoAudioProcessorEditor& editor) { return editor.softnessKnob.slider.getValue(); } },
    { "mix", 90.0f, 25.0f, [] (TarvoAudioProcessorEditor& editor) { return editor.mixKnob.slider.getValue(); } },
    { "bypass", 1.0f, 0.0f, [] (TarvoAudioProcessorEditor& editor) { return editor.bypassButton.button.getToggleState() ? 1.0 : 0.0; } },
    { "soloA", 1.0f, 0.0f, soloButton (0) },
    { "soloB", 1.0f, 0.0f, soloButton (1) },
    { "soloC", 1.0f, 0.0f, soloButton (2) },
    { "soloD", 1.0f, 0.0f, soloButton (3) },
    { "soloE", 1.0f, 0.0f, soloButton (4) },
    { "soloF", 1.0f, 0.0f, soloButton (5) },
    { "soloG", 1.0f, 0.0f, soloButton (6) },
    { "soloH", 1.0f, 0.0f, soloButton (7) },
};

class ControlReset : public EditorFixture, public ::testing::WithParamInterface<ResetRow>
{
};
} // namespace

TEST_P (ControlReset, PutsTheControlAndItsParameterAtTheResetValue)
{
    const auto& row = GetParam();
    prepare();
    setParameter (row.id, row.awayValue);
    openEditor();
    // If the control did not start at awayValue, a later match with resetValue would prove
    // nothing.
    ASSERT_NEAR (row.shownValue (*editor), row.awayValue, 1.0e-5);

    // The reset acts only where nobody has made the settings their own.
    processor.settingsTouched = 0;
    // Sets the request a preparation leaves behind; the tick below consumes it.
    processor.controlsResetPending = 1;
    editor->timerCallback();

    EXPECT_NEAR (row.shownValue (*editor), row.resetValue, 1.0e-5) << "the control moves at once";
    // The control is set inside the tick, but its parameter only follows once the queued messages
    // are delivered.
    dispatchPendingMessages();
    EXPECT_NEAR (parameterValue (row.id), row.resetValue, 1.0e-5) << "its parameter follows";
    // After the reset bypass is off, so the same tick must leave the output read-out showing
    // something other than "N/A"; for the bypass row the editor had opened bypassed.
    EXPECT_NE (editor->outputLoudnessDisplay.text, "N/A");
}

INSTANTIATE_TEST_SUITE_P (EveryControl, ControlReset, ::testing::ValuesIn (resetRows),
                          rowName);

//==============================================================================
namespace
{
// The ways the settings become someone's: from then on a control reset that a
// preparation asks for changes nothing.
struct TouchCase
{
    const char* name;
    std::function<void (TarvoAudioProcessor&, TarvoAudioProcessorEditor&)> touch;
};

void PrintTo (const TouchCase& touchCase, std::ostream* stream)
{
    *stream << touchCase.name;
}

class TouchedSettings : public EditorFixture, public ::testing::WithParamInterface<TouchCase>
{
protected:
    // Reads the parameters in ParameterIds::all order, so two snapshots compare element by
    // element.
    std::vector<float> allParameters()
    {
        std::vector<float> values;

        for (const char* id : ParameterIds::all)
            values.push_back (parameterValue (id));

        return values;
    }

    // Reads each control in resetRows through its shownValue; needs an open editor.
    std::vector<double> allControls()
    {
        std::vector<double> values;

        for (const auto& row : resetRows)
            values.push_back (row.shownValue (*editor));

        return values;
    }
};

// setValueNotifyingHost takes a normalised value, so the plain value is first mapped into 0 to 1
// through the parameter's own range, as a host's change would arrive.
void setFromHost (TarvoAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}
} // namespace

TEST_P (TouchedSettings, AreLeftAsTheyAreByTheControlReset)
{
    prepare();
    openEditor();
    // Drops the request that prepare left, so the request checked below comes only from the later
    // prepareToPlay.
    processor.controlsResetPending = 0;
    GetParam().touch (processor, *editor);
    // Delivers whatever the touch queued before the flag is read.
    dispatchPendingMessages();
    // Each touch case must set settingsTouched, or the test would not be exercising touched
    // settings.
    ASSERT_EQ (processor.settingsTouched.load(), 1);

    const auto parametersBefore = allParameters();
    const auto controlsBefore = allControls();

    // A new preparation, here at 96 kHz with 256-sample blocks, raises the reset request again.
    processor.prepareToPlay (96000.0, 256);
    ASSERT_EQ (processor.controlsResetPending.load(), 1);
    editor->timerCallback();
    dispatchPendingMessages();

    EXPECT_EQ (processor.controlsResetPending.load(), 0) << "the request is taken all the same";
    // Exact equality: neither a parameter nor a control may move, not even by rounding.
    EXPECT_EQ (allParameters(), parametersBefore);
    EXPECT_EQ (allControls(), controlsBefore);
}

INSTANTIATE_TEST_SUITE_P (
    Ways, TouchedSettings,
    ::testing::Values (
        TouchCase { "KnobTurned",
                    [] (TarvoAudioProcessor&, TarvoAudioProcessorEditor& editor) {
                        // Synchronous notification runs the slider's listeners inside setValue, as
                        // a user's drag would.
                        editor.mixKnob.slider.setValue (70.0, juce::sendNotificationSync);
                    } },
        TouchCase { "SoloClicked",
                    [] (TarvoAudioProcessor&, TarvoAudioProcessorEditor& editor) {
                        // triggerClick delivers the click through the message queue, which the
                        // test drains before reading the flag.
                        editor.soloButtons[2].button.triggerClick();
                    } },
        TouchCase { "HostSetsAParameter",
                    [] (TarvoAudioProcessor& processor, TarvoAudioProcessorEditor&) {
                        setFromHost (processor, "threshold", -6.0f);
                    } },
        TouchCase { "AutomationOnTheAudioThread",
                    [] (TarvoAudioProcessor& processor, TarvoAudioProcessorEditor&) {
                        // The change comes from a thread other than the message thread; join makes
                        // sure it has finished before settingsTouched is read.
                        std::thread audio ([&processor] { setFromHost (processor, "softness", 60.0f); });
                        audio.join();
                    } },
        TouchCase { "StateRestored",
                    [] (TarvoAudioProcessor& processor, TarvoAudioProcessorEditor&) {
                        // A separate processor whose saved state differs in mix; restoring that
                        // state into the tested processor counts as a touch.
                        TarvoAudioProcessor saved;
                        setFromHost (saved, "mix", 70.0f);
                        juce::MemoryBlock state;
                        saved.getStateInformation (state);
                        // setStateInformation takes an int size, hence the cast.
                        processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
                    } }),
    caseName<TouchCase>);

//==============================================================================
namespace
{
struct ReadoutCase
{
    const char* name;
    bool bypassed;
    const char* outputText;
};

class ReadoutRefresh : public EditorFixture, public ::testing::WithParamInterface<ReadoutCase>
{
};
} // namespace

TEST_P (ReadoutRefresh, ShowsTheOutputLoudnessOrNotApplicableWhileBypassed)
{
    prepare();
    openEditor();
    processor.controlsResetPending = 0;
    setParameter ("bypass", GetParam().bypassed ? 1.0f : 0.0f);
    // Loudness values are written straight into the processor, with no audio run.
    processor.delayedInputLoudness = -14.3f;
    processor.outputLoudness = -9.5f;

    // Only the timer's refresh can fill them in now.
    editor->inputLoudnessDisplay.text = {};
    editor->outputLoudnessDisplay.text = {};

    // 21 ticks, so the test does not depend on every single tick refreshing the read-outs.
    for (int tick = 0; tick <= 20; ++tick)
        editor->timerCallback();

    EXPECT_EQ (editor->inputLoudnessDisplay.text, "-14.3");
    // The input read-out shows its value in both cases; only the output read-out switches to "N/A"
    // while bypassed.
    EXPECT_EQ (editor->outputLoudnessDisplay.text, GetParam().outputText);
}

INSTANTIATE_TEST_SUITE_P (Bypass, ReadoutRefresh,
                          ::testing::Values (ReadoutCase { "On", true, "N/A" }, ReadoutCase { "Off", false, "-9.5" }),
                          caseName<ReadoutCase>);

//==============================================================================
namespace
{
// What the tick does with the band display's hover report.
struct HoverCase
{
    const char* name;
    bool bypassed;
    // The flag the display raises on a hover change; the tick must clear it again.
    int hoverChanged;
    int hoveredBand;
    // One character per solo button, in order, "1" where the button is visible.
    const char* visibleSolos;
    // Expected soloVisibilityBand after the tick; -1 where nothing has been applied.
    int appliedBand;
};

class HoverStep : public EditorFixture, public ::testing::WithParamInterface<HoverCase>
{
};
} // namespace

TEST_P (HoverStep, AppliesTheHoveredBandOnlyWhenTheDisplayReportsAChange)
{
    const auto& hover = GetParam();
    prepare();
    openEditor();
    processor.controlsResetPending = 0;
    setParameter ("bypass", hover.bypassed ? 1.0f : 0.0f);
    editor->bandDisplay.hoverChanged = hover.hoverChanged;
    editor->bandDisplay.hoveredBand = hover.hoveredBand;

    editor->timerCallback();

    juce::String pattern;

    for (auto& solo : editor->soloButtons)
        pattern << (solo.button.isVisible() ? "1" : "0");

    EXPECT_EQ (pattern, hover.visibleSolos);
    EXPECT_EQ (editor->soloVisibilityBand, hover.appliedBand);
    // Every case, including those where nothing is applied, must find the flag cleared after the
    // tick.
    EXPECT_EQ (editor->bandDisplay.hoverChanged, 0);
}

// With a change reported, band 3 shows only the fourth solo button and is recorded. Without a
// report nothing is applied. Band -1 hides all buttons. Band 8 is recorded but shows no button.
// While bypassed neither the band is recorded nor a button shown.
INSTANTIATE_TEST_SUITE_P (
    Hover, HoverStep,
    ::testing::Values (HoverCase { "BandThree", false, 1, 3, "00010000", 3 },
                       HoverCase { "NoChangeReported", false, 0, 3, "00000000", -1 },
                       HoverCase { "PointerLeft", false, 1, -1, "00000000", -1 },
                       HoverCase { "BandBeyondTheDisplay", false, 1, 8, "00000000", 8 },
                       HoverCase { "WhileBypassed", true, 1, 3, "00000000", -1 }),
    caseName<HoverCase>);

//==============================================================================
TEST_F (EditorFixture, TimerTicksEverySixteenMilliseconds)
{
    // Builds the editor without prepare or openEditor, so the timer must be running straight from
    // construction.
    editor.reset (dynamic_cast<TarvoAudioProcessorEditor*> (processor.createEditor()));
    ASSERT_NE (editor, nullptr);

    EXPECT_TRUE (editor->isTimerRunning());
    // Interval in milliseconds.
    EXPECT_EQ (editor->getTimerInterval(), 16);
}

//==============================================================================
// A preparation on the host's thread announces its channel count while the
// editor's timer runs. Each round announces two counts in quick succession;
// the second must always reach the editor, however the two fall against the
// tick that takes the first.
TEST_F (EditorFixture, TakesOverEveryChannelCountAnnouncedFromAnotherThread)
{
    prepare();
    openEditor();
    // Mirror of editor->numChannels, written only by the ticking thread, so the other thread never
    // reads the editor.
    std::atomic<int> shownChannels { editor->numChannels };
    std::atomic<bool> finished { false };
    // The round that timed out, or -1 while none has.
    std::atomic<int> lostRound { -1 };

    std::thread preparations ([this, &shownChannels, &finished, &lostRound] {
        // numChannels is stored before layoutChanged; release ordering makes that count visible to
        // any thread that reads the flag with acquire, and the engines' counts follow.
        auto announce = [this] (int channels) {
            processor.numChannels.store (channels);
            processor.layoutChanged.store (1, std::memory_order_release);

            for (auto& engine : processor.engines)
                engine.numChannels.store (channels);
        };

        // Up to 20000 rounds, stopping at the first lost one.
        for (int round = 0; round < 20000 && lostRound.load() < 0; ++round)
        {
            // target alternates 1, 2, 1 and so on; round 1 announces 1 and then 2, so the first
            // count repeats the previous target and only the second one changes what must be
            // shown.
            const int target = 1 + round % 2;
            announce (3 - target);
            announce (target);

            // Each round gives the ticking thread two seconds to show the target before the round
            // counts as lost.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (2);

            while (shownChannels.load() != target)
            {
                if (std::chrono::steady_clock::now() > deadline)
                {
                    lostRound = round;
                    break;
                }

                std::this_thread::yield();
            }
        }

        finished = true;
    });

    // This thread plays the message thread, ticking without pause until the announcing thread
    // finishes.
    while (! finished.load())
    {
        editor->timerCallback();
        shownChannels = editor->numChannels;
    }

    preparations.join();
    EXPECT_EQ (lostRound.load(), -1) << "the editor stayed on a stale channel count";
}
