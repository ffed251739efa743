/*
 * Runs the plug-in window: it builds and lays out the controls, then polls the processor sixty
 * times a second. Each tick first honours a pending control reset, then checks that every stage
 * agrees on the channel count. Only then does it copy the gain reductions, trace rings, solo flags
 * and bypass into the band display, repaint it, and update the solo buttons from the display's
 * hover fields. The two loudness read-outs are refreshed in turn at a slower rate. A press on the
 * band display comes back as a change message and clicks the bypass button.
 */
#include "TarvoAudioProcessorEditor.h"

#include "ControlSetup.h"
#include "ParameterIds.h"
#include "TarvoAudioProcessor.h"
#include "TarvoBinaryData.h"

namespace
{
// Relaxed loads: each value is only shown, and none orders other data.
constexpr auto relaxed = std::memory_order_relaxed;


// Layout factors of the 600 by 275 panel. Some lie one float step away from
// the short decimal on purpose: truncation to whole units shows the step.
constexpr float bandKnobX[] = { 0.0315f, 0.1365f, 0.2415f, 0.34649998f, 0.4525f, 0.5575f, 0.66249996f, 0.7675f };
constexpr float soloButtonX[] = { 0.063999996f, 0.169f, 0.274f, 0.37899998f, 0.48499998f, 0.59000003f, 0.695f, 0.8f };

// Where the control reset puts the knobs: the parameters' defaults, except
// the master threshold, which starts at -3.0 rather than -3.6.
constexpr float bandThresholdResetValues[] = { -1.6f, -1.0f, 0.8f, -0.5f, 0.0f, 0.8f, 1.8f, 1.8f };
// Passed to the sliders as doubles, with asynchronous notification.
constexpr float thresholdResetValue = -3.0f;
constexpr float softnessResetValue = 28.0f;
constexpr float mixResetValue = 25.0f;

// Truncates toward zero, so 75.75 becomes 75 and -0.5 becomes 0.
int truncated (float value)
{
    return static_cast<int> (value);
}

// Every side and corner is truncated on its own, so a square keeps equal sides.
void placeSquare (juce::Component& component, float x, float y, float side)
{
    component.setBounds (truncated (x), truncated (y), truncated (side), truncated (side));
}
} // namespace

TarvoAudioProcessorEditor::TarvoAudioProcessorEditor (TarvoAudioProcessor& p, juce::AudioProcessorValueTreeState& vts)
    : juce::AudioProcessorEditor (p), audioProcessor (p), valueTreeState (vts)
{
    // The starting count; acceptsProcessorChannels takes over any count a later layout change
    // announces.
    numChannels = audioProcessor.getMainBusNumInputChannels();
    backgroundImage = juce::ImageFileFormat::loadFrom (TarvoBinaryData::backgroundJpeg,
                                                       static_cast<size_t> (TarvoBinaryData::backgroundJpegSize));
    setSize (600, 275);
    // Desktop's global scale applies to every framework window in the process, not only this
    // editor.
    juce::Desktop::getInstance().setGlobalScaleFactor (1.1f);
    // Must be undone in the destructor before editorLookAndFeel is destroyed.
    setLookAndFeel (&editorLookAndFeel);

    addAndMakeVisible (bandDisplay);
    // Lets a press on the display reach changeListenerCallback.
    bandDisplay.addChangeListener (this);

    setupKnob (thresholdKnob, *this, valueTreeState, editorLookAndFeel, "threshold");

    for (int band = 0; band < numBands; ++band)
        setupKnob (bandThresholdKnobs[band], *this, valueTreeState, editorLookAndFeel, ParameterIds::bandThresholds[band]);

    setupKnob (softnessKnob, *this, valueTreeState, editorLookAndFeel, "softness");
    setupKnob (mixKnob, *this, valueTreeState, editorLookAndFeel, "mix");

    setupToggleButton (bypassButton, false, *this, this, valueTreeState, editorLookAndFeel, "Bypass", "bypass");

    for (int band = 0; band < numBands; ++band)
        setupToggleButton (soloButtons[band], true, *this, this, valueTreeState, editorLookAndFeel, "S", ParameterIds::solos[band]);

    addAndMakeVisible (inputLoudnessDisplay);
    addAndMakeVisible (outputLoudnessDisplay);

    // Because -1 differs from the initial -2, this call does run and hides every solo button that
    // is not on.
    updateSoloButtonVisibility (-1);

    refreshHz = 60;
    startTimerHz (refreshHz);
}

TarvoAudioProcessorEditor::~TarvoAudioProcessorEditor()
{
    // The timer stops first, so no tick reads members while they are torn down.
    stopTimer();
    setLookAndFeel (nullptr);
}

void TarvoAudioProcessorEditor::paint (juce::Graphics& g)
{
    // Always drawn at 600 × 275, whatever the current size.
    g.drawImage (backgroundImage, 0, 0, 600, 275, 0, 0, backgroundImage.getWidth(), backgroundImage.getHeight(), false);
}

void TarvoAudioProcessorEditor::resized()
{
    const auto W = static_cast<float> (getWidth());
    const auto H = static_cast<float> (getHeight());

    // At 600 × 275 the display gets x 14, y 145, width 510 and height 120.
    bandDisplay.setBounds (truncated (0.024f * W), truncated (0.53f * H),
                           static_cast<int> (static_cast<double> (W) * 0.851),
                           static_cast<int> (static_cast<double> (H) * 0.437));

    for (int band = 0; band < numBands; ++band)
        placeSquare (bandThresholdKnobs[band].slider, bandKnobX[band] * W, -0.0525f * W + 0.39f * H, 0.105f * W);

    // The same centring: 0.056 is half of 0.112, and 0.0425 is half of 0.085 for the two smaller
    // knobs.
    placeSquare (thresholdKnob.slider, 0.874f * W, -0.056f * W + 0.377f * H, 0.112f * W);
    placeSquare (softnessKnob.slider, 0.8925f * W, 0.609f * H - 0.0425f * W, 0.085f * W);
    placeSquare (mixKnob.slider, 0.8925f * W, 0.81f * H - 0.0425f * W, 0.085f * W);

    for (int band = 0; band < numBands; ++band)
        soloButtons[band].button.setBounds (truncated (soloButtonX[band] * W), truncated (0.88000005f * H),
                                            truncated (0.04f * W), truncated (0.06f * H));

    inputLoudnessDisplay.setBounds (truncated (0.808f * W), truncated (0.046f * H), truncated (0.086f * W), truncated (0.06f * H));
    outputLoudnessDisplay.setBounds (truncated (0.897f * W), truncated (0.046f * H), truncated (0.086f * W), truncated (0.06f * H));
}

//==============================================================================
void TarvoAudioProcessorEditor::timerCallback()
{
    // The request is taken even when it is not acted on: settings that someone
    // has made are never put back by it.
    if (audioProcessor.controlsResetPending.exchange (0, relaxed) != 0
        && audioProcessor.settingsTouched.load (relaxed) == 0)
        resetControls();

    // On a mismatch nothing is handed over or repainted, and hover changes wait, so the display
    // keeps its last picture.
    if (! acceptsProcessorChannels())
        return;

    handOverToBandDisplay();

    // The flag is cleared only after acting, so a hover change is acted on at most once.
    if (bandDisplay.hoverChanged != 0)
    {
        updateSoloButtonVisibility (bandDisplay.hoveredBand);
        bandDisplay.hoverChanged = 0;
    }

    bandDisplay.repaint();

    // With refreshHz at 60 this runs every 20 ticks, alternating input and output, so each
    // read-out changes every 40 ticks. refreshHz must be at least 3, or the modulo divides by
    // zero.
    if (tickCount % (refreshHz / 3) == 0)
        refreshReadout();

    ++tickCount;
}

void TarvoAudioProcessorEditor::resetControls()
{
    for (int band = 0; band < numBands; ++band)
        bandThresholdKnobs[band].slider.setValue (static_cast<double> (bandThresholdResetValues[band]), juce::sendNotificationAsync);

    thresholdKnob.slider.setValue (static_cast<double> (thresholdResetValue), juce::sendNotificationAsync);
    softnessKnob.slider.setValue (static_cast<double> (softnessResetValue), juce::sendNotificationAsync);
    mixKnob.slider.setValue (static_cast<double> (mixResetValue), juce::sendNotificationAsync);

    // Synchronous, so the toggle's listeners run before the next line.
    bypassButton.button.setToggleState (false, juce::sendNotification);

    for (auto& solo : soloButtons)
        solo.button.setToggleState (false, juce::sendNotification);
}

// The displays follow the processor only while every stage runs with the
// channel count the editor took over; a preparation in progress shows as a
// mismatch until all engines are prepared.
bool TarvoAudioProcessorEditor::acceptsProcessorChannels()
{
    // Taken and lowered in one step, so that a preparation raising it again
    // meanwhile is never lost; acquired, so the channel count it announces is seen.
    if (audioProcessor.layoutChanged.exchange (0, std::memory_order_acquire) != 0)
    {
        // Adopts the announced count, then still requires every engine to match it.
        numChannels = audioProcessor.numChannels.load (relaxed);
    }
    else if (numChannels != audioProcessor.numChannels.load (relaxed))
    {
        // The count changed without an announcement, so it is treated as a preparation in
        // progress.
        return false;
    }

    // Any single engine that lags is enough to hold the display back.
    for (const auto& engine : audioProcessor.engines)
        if (engine.numChannels.load (relaxed) != numChannels)
            return false;

    return true;
}

void TarvoAudioProcessorEditor::handOverToBandDisplay()
{
    for (int band = 0; band < numBands; ++band)
    {
        const auto& engine = audioProcessor.engines[band];
        const float first = engine.gainReductionDb[0].load (relaxed);
        // Mono negates the first channel, so 3 gives -3. With two or more channels only the first
        // two are read and their sum is scaled by -0.707, so 3 and 3 give -4.242.
        bandDisplay.gainReduction[band] = numChannels <= 1 ? -first
                                                           : (first + engine.gainReductionDb[1].load (relaxed)) * -0.707f;
    }

    for (int band = 0; band < numBands; ++band)
    {
        // Copied again at every tick, so the display always holds the processor's current ring
        // pointers.
        bandDisplay.maxTrace[band] = audioProcessor.bandMaxTrace[band];
        bandDisplay.minTrace[band] = audioProcessor.bandMinTrace[band];
    }

    // Read once per tick, so all bands drawn in the same paint use the same write index.
    bandDisplay.traceWriteIndex = audioProcessor.traceWriteIndex.load (relaxed);

    for (int band = 0; band < numBands; ++band)
        bandDisplay.soloed[band] = audioProcessor.solo[band].load (relaxed);

    bandDisplay.bypassed = audioProcessor.bypass.load (relaxed);
}

void TarvoAudioProcessorEditor::refreshReadout()
{
    if (readoutToggle == 0)
    {
        // Shown with one decimal place.
        inputLoudnessDisplay.text = juce::String (audioProcessor.delayedInputLoudness.load (relaxed), 1);
        inputLoudnessDisplay.repaint();
    }
    else
    {
        showOutputLoudness();
    }

    // Flips between 0 and 1, so the two read-outs take turns.
    readoutToggle = 1 - readoutToggle;
}

void TarvoAudioProcessorEditor::showOutputLoudness()
{
    // Bypass shows N/A instead of a value.
    outputLoudnessDisplay.text = bypassButton.button.getToggleState()
                                   ? juce::String ("N/A")
                                   : juce::String (audioProcessor.outputLoudness.load (relaxed), 1);
    outputLoudnessDisplay.repaint();
}

//==============================================================================
void TarvoAudioProcessorEditor::buttonClicked (juce::Button* button)
{
    // Only the bypass button is handled here; solo clicks pass straight through.
    if (button != &bypassButton.button)
        return;

    // Refreshes the read-out at once instead of waiting for its next turn.
    showOutputLoudness();
    // Hides every solo button that is not on, unless -1 was already the recorded band.
    updateSoloButtonVisibility (-1);
}

// A press anywhere on the band display toggles bypass through the hidden
// Bypass button, so the parameter changes as one complete gesture.
void TarvoAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &bandDisplay)
        bypassButton.button.triggerClick();
}

void TarvoAudioProcessorEditor::updateSoloButtonVisibility (int band)
{
    // While bypass is on, no band counts as hovered.
    if (bypassButton.button.getToggleState())
        band = -1;

    // A repeated band changes nothing, so hover moves within one band cost nothing.
    if (band == soloVisibilityBand)
        return;

    soloVisibilityBand = band;

    // An out-of-range band other than -1 is recorded but leaves visibility as it was.
    if (band < -1 || band >= numBands)
        return;

    for (int k = 0; k < numBands; ++k)
        soloButtons[k].button.setVisible (k == band || soloButtons[k].button.getToggleState());
}
