/*
 * Drives the plug-in's editor through EditorFixture, which stops the editor's timer so that each
 * test calls timerCallback itself as a tick. The tests check the fixed layout and what a tick does
 * before and after the processor is prepared. They also check how gain reduction is shown for mono
 * and stereo, the threshold reset at the first tick, and the timing of the two loudness readouts.
 * Bypass and solo changes made through controls reach the parameters only after
 * dispatchPendingMessages, so the tests call it before reading values.
 */
#include "EditorFixture.h"

TEST_F (EditorFixture, LaysOutEveryComponentAtItsFixedBounds)
{
    openEditor();
    EXPECT_EQ (editor->getWidth(), 600);
    EXPECT_EQ (editor->getHeight(), 275);
    EXPECT_EQ (editor->bandDisplay.getBounds(), juce::Rectangle<int> (14, 145, 510, 120));

    // Each solo button sits 20 pixels to the right of its knob's left edge.
    const int knobX[] = { 18, 81, 144, 207, 271, 334, 397, 460 };
    const int soloX[] = { 38, 101, 164, 227, 291, 354, 417, 480 };

    for (int band = 0; band < 8; ++band)
    {
        EXPECT_EQ (editor->bandThresholdKnobs[band].slider.getBounds(), juce::Rectangle<int> (knobX[band], 75, 62, 62)) << band;
        EXPECT_EQ (editor->soloButtons[band].button.getBounds(), juce::Rectangle<int> (soloX[band], 242, 24, 16)) << band;
    }

    EXPECT_EQ (editor->thresholdKnob.slider.getBounds(), juce::Rectangle<int> (524, 70, 67, 67));
    EXPECT_EQ (editor->softnessKnob.slider.getBounds(), juce::Rectangle<int> (535, 141, 51, 51));
    EXPECT_EQ (editor->mixKnob.slider.getBounds(), juce::Rectangle<int> (535, 197, 51, 51));
    EXPECT_EQ (editor->inputLoudnessDisplay.getBounds(), juce::Rectangle<int> (484, 12, 51, 16));
    EXPECT_EQ (editor->outputLoudnessDisplay.getBounds(), juce::Rectangle<int> (538, 12, 51, 16));

    // The bypass button is hidden and has no area but stays enabled. It is switched through
    // presses on the band display instead.
    EXPECT_TRUE (editor->bypassButton.button.getBounds().isEmpty());
    EXPECT_FALSE (editor->bypassButton.button.isVisible());
    EXPECT_TRUE (editor->bypassButton.button.isEnabled());
    // Index 0 puts the band display behind every other child.
    EXPECT_EQ (editor->getIndexOfChildComponent (&editor->bandDisplay), 0);
}

TEST_F (EditorFixture, TicksDoNothingButTheResetBeforeThePreparation)
{
    openEditor();
    // Set before prepare, to show that an unprepared tick still clears this flag.
    processor.controlsResetPending = 1;
    editor->timerCallback();

    EXPECT_EQ (processor.controlsResetPending.load(), 0);
    EXPECT_EQ (editor->tickCount, 0);
    EXPECT_TRUE (editor->inputLoudnessDisplay.text.isEmpty());
    // No trace is linked yet, so the display has nothing to draw.
    EXPECT_EQ (editor->bandDisplay.maxTrace[0], nullptr);

    prepare();
    editor->timerCallback();
    EXPECT_EQ (editor->tickCount, 1);
    EXPECT_EQ (editor->numChannels, 2);
    EXPECT_EQ (processor.layoutChanged.load(), 0);
    // After preparation the display shares the processor's trace pointers instead of owning its
    // own.
    EXPECT_EQ (editor->bandDisplay.maxTrace[3], processor.bandMaxTrace[3]);
    // Before any block the readout shows -20.0.
    EXPECT_EQ (editor->inputLoudnessDisplay.text, "-20.0") << "no block has reached the meters yet";
}

TEST_F (EditorFixture, GainReductionIsShownPerChannelCount)
{
    for (int channels : { 1, 2 })
    {
        // Each pass prepares again and opens a new editor, which replaces the one from the pass
        // before.
        prepare (channels);
        openEditor();
        processor.engines[4].gainReductionDb[0] = 3.0f;
        processor.engines[4].gainReductionDb[1] = 1.0f;
        editor->timerCallback();
        // With the same per-channel values, mono shows the first channel's 3 dB as -3, while
        // stereo combines both channels into -2.828.
        EXPECT_FLOAT_EQ (editor->bandDisplay.gainReduction[4], channels == 1 ? -3.0f : -2.828f) << channels;
    }
}

TEST_F (EditorFixture, FreshInstanceShowsAndSetsMinusThreeAtItsFirstTick)
{
    prepare();
    openEditor();

    editor->timerCallback();
    // The first tick moves the knob to -3 and clears the pending reset. The parameter follows once
    // messages are dispatched.
    EXPECT_DOUBLE_EQ (editor->thresholdKnob.slider.getValue(), -3.0);
    EXPECT_EQ (processor.controlsResetPending.load(), 0);
    dispatchPendingMessages();
    EXPECT_FLOAT_EQ (parameterValue ("threshold"), -3.0f);

    // The first block reads every parameter again and asks for another reset.
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    juce::MidiBuffer midi;
    // Processing the block raises the reset request again, so the next tick must repeat the reset
    // and clear it.
    processor.processBlock (block, midi);
    editor->timerCallback();
    dispatchPendingMessages();
    EXPECT_FLOAT_EQ (parameterValue ("threshold"), -3.0f);
    EXPECT_EQ (processor.controlsResetPending.load(), 0);
}

TEST_F (EditorFixture, ReadoutsRefreshInTurnEveryTwentyTicks)
{
    prepare();
    openEditor();
    // Written straight into the processor, so the readouts show exactly these values.
    processor.delayedInputLoudness = -14.3f;
    processor.outputLoudness = -9.5f;

    editor->timerCallback();
    EXPECT_EQ (editor->inputLoudnessDisplay.text, "-14.3");
    // Only the input readout refreshes on the first tick.
    EXPECT_TRUE (editor->outputLoudnessDisplay.text.isEmpty());

    for (int tick = 1; tick < 20; ++tick)
        editor->timerCallback();

    EXPECT_TRUE (editor->outputLoudnessDisplay.text.isEmpty());
    editor->timerCallback();
    // The twenty-first tick is the first to refresh the output readout.
    EXPECT_EQ (editor->outputLoudnessDisplay.text, "-9.5");
}

TEST_F (EditorFixture, PressOnTheBandDisplayTogglesBypassAndBack)
{
    prepare();
    openEditor();
    // A single click whose source and originator are both the band display.
    const auto press = juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f,
                                         0.0f, 0.0f, &editor->bandDisplay, &editor->bandDisplay, juce::Time(), {},
                                         juce::Time(), 1, false);

    editor->bandDisplay.mouseDown (press);
    EXPECT_EQ (parameterValue ("bypass"), 0.0f) << "the toggle goes through the message loop";
    dispatchPendingMessages();
    EXPECT_EQ (parameterValue ("bypass"), 1.0f);
    // While bypassed, the output readout shows "N/A".
    EXPECT_EQ (editor->outputLoudnessDisplay.text, "N/A");

    editor->bandDisplay.mouseDown (press);
    dispatchPendingMessages();
    EXPECT_EQ (parameterValue ("bypass"), 0.0f);
}

TEST_F (EditorFixture, SoloButtonsShowForTheHoveredBandOrWhileOn)
{
    prepare();
    // Solo for band B is already on before the editor opens, so its button, at index 1, starts out
    // visible.
    setParameter ("soloB", 1.0f);
    openEditor();

    auto visibleSolos = [this] {
        juce::String pattern;

        for (auto& solo : editor->soloButtons)
            pattern << (solo.button.isVisible() ? "1" : "0");

        return pattern;
    };

    EXPECT_EQ (visibleSolos(), "01000000");

    editor->updateSoloButtonVisibility (5);
    EXPECT_EQ (visibleSolos(), "01000100");

    // An index past the last band is stored, yet the pattern stays as it was.
    editor->updateSoloButtonVisibility (8);
    EXPECT_EQ (editor->soloVisibilityBand, 8);
    EXPECT_EQ (visibleSolos(), "01000100");

    // Band -1 means no band is hovered, so only the button that is on stays visible.
    editor->updateSoloButtonVisibility (-1);
    EXPECT_EQ (visibleSolos(), "01000000");

    // Sent with notification, so the editor sees the bypass before the hover below.
    editor->bypassButton.button.setToggleState (true, juce::sendNotification);
    editor->updateSoloButtonVisibility (3);
    EXPECT_EQ (visibleSolos(), "01000000") << "hovering changes nothing while bypassed";
}

TEST_F (EditorFixture, OpenedWhileBypassedShowsEverySoloButtonAndNotApplicable)
{
    prepare();
    setParameter ("bypass", 1.0f);
    openEditor();

    // Opened while bypassed, the editor shows every solo button.
    for (auto& solo : editor->soloButtons)
        EXPECT_TRUE (solo.button.isVisible());

    EXPECT_EQ (editor->outputLoudnessDisplay.text, "N/A");
}
