/*
 * Tests how setupKnob and setupToggleButton tie controls to a parameter tree, using a bare
 * processor that holds one continuous and one on/off parameter. Each test adds controls to a
 * shared parent with a shared look and feel. It then drives one side (the slider, a button click,
 * or host.set) and checks that the other side follows. Triggered button clicks arrive through the
 * message queue, so those tests call dispatchPendingMessages before they read the parameter. The
 * fixture declares its controls last, so they are destroyed before the listener, look and feel,
 * parent and host they refer to.
 */
#include "ControlSetup.h"
#include "MessageLoop.h"

#include <gtest/gtest.h>

#include <ostream>

namespace
{
// A processor that only carries a parameter tree, like the plug-in's, with one
// continuous and one on/off parameter.
class ParameterHost : public juce::AudioProcessor
{
public:
    // The tree has no undo manager, and its parameters come from createLayout.
    ParameterHost()
        : state (*this, nullptr, "PARAMETERS", createLayout())
    {
    }

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
    {
        // Shows a value with one decimal and a unit, so -12.5 reads "-12.5 dB", as the knob test
        // checks.
        auto decibels = juce::AudioParameterFloatAttributes().withStringFromValueFunction (
            [] (float value, int) { return juce::String (value, 1) + " dB"; });

        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        // Gain runs from -30 to 6 in 0.5 steps with a default of -6. The knob must copy these, and
        // the default becomes its double-click return value.
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "gain", 1 },
                                                                 "Gain",
                                                                 juce::NormalisableRange<float> (-30.0f, 6.0f, 0.5f),
                                                                 -6.0f,
                                                                 decibels));
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "toggle", 1 }, "Toggle", false));
        return layout;
    }

    // Gives the value in the parameter's own units, not 0 to 1. The id must name one of the two
    // parameters in createLayout.
    float valueOf (const juce::String& id) const { return state.getRawParameterValue (id)->load(); }

    void set (const juce::String& id, float value)
    {
        auto* parameter = state.getParameter (id);
        // Maps a value in real units onto 0 to 1 through the parameter's range, so gain 3.0
        // becomes (3 + 30) / 36. A knob attached to it follows within the same call, as
        // KnobAndParameterFollowEachOther expects.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    using juce::AudioProcessor::processBlock;

    // These overrides do nothing, so the class can be built. It has no audio, no editor and no
    // saved state.
    const juce::String getName() const override { return "ParameterHost"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState state;
};

// Counts every buttonClicked call, so a test can tell how many clicks a setup or a click reached
// the listener.
class ClickCounter : public juce::Button::Listener
{
public:
    void buttonClicked (juce::Button*) override { ++clicks; }

    int clicks = 0;
};

class AttachedControlsTest : public ::testing::Test
{
protected:
    void setUpButton (AttachedButton& target, bool showNow)
    {
        // Every button in these tests gets the label "S" and is attached to "toggle".
        setupToggleButton (target, showNow, parent, &listener, host.state, lookAndFeel, "S", "toggle");
    }

    ParameterHost host;
    juce::Component parent;
    juce::Component olderChild;
    KLookAndFeel lookAndFeel;
    ClickCounter listener;
    // Declared after everything they attach to, so they are destroyed first.
    AttachedKnob knob;
    AttachedButton button;
};

TEST_F (AttachedControlsTest, KnobBecomesAFrontMostRotaryKnobWithoutTextBox)
{
    // The older child takes index 0, so index 1 shows that the knob was added in front of it.
    parent.addAndMakeVisible (olderChild);
    setupKnob (knob, parent, host.state, lookAndFeel, "gain");

    EXPECT_TRUE (knob.slider.isVisible());
    EXPECT_EQ (parent.getIndexOfChildComponent (&knob.slider), 1);
    EXPECT_EQ (knob.slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (knob.slider.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ (&knob.slider.getLookAndFeel(), &lookAndFeel);
}

TEST_F (AttachedControlsTest, KnobTakesTheParametersRangeDefaultTextAndCurrentValue)
{
    // The value is set before setup, so the knob's 0.0 must come from the parameter rather than
    // from the -6 default.
    host.set ("gain", 0.0f);
    setupKnob (knob, parent, host.state, lookAndFeel, "gain");
    auto& slider = knob.slider;

    EXPECT_DOUBLE_EQ (slider.getMinimum(), -30.0);
    EXPECT_DOUBLE_EQ (slider.getMaximum(), 6.0);
    EXPECT_DOUBLE_EQ (slider.getInterval(), 0.5);
    EXPECT_DOUBLE_EQ (slider.getValue(), 0.0);
    EXPECT_TRUE (slider.isDoubleClickReturnEnabled());
    EXPECT_DOUBLE_EQ (slider.getDoubleClickReturnValue(), -6.0);
    EXPECT_EQ (slider.getTextFromValue (-12.5), "-12.5 dB");
}

TEST_F (AttachedControlsTest, KnobAndParameterFollowEachOther)
{
    setupKnob (knob, parent, host.state, lookAndFeel, "gain");

    // A drag notifies synchronously, as here.
    knob.slider.setValue (-12.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (host.valueOf ("gain"), -12.0f);

    host.set ("gain", 3.0f);
    EXPECT_DOUBLE_EQ (knob.slider.getValue(), 3.0);
}

//==============================================================================
struct ButtonSetupCase
{
    // The parameter's value before the button is set up.
    bool parameterOn;
    bool showNow;
    // Clicks the listener should hear during setup: one when the button is set up already on, none
    // when it is off.
    int clicksHeard;
};

// Lets gtest print a case as, for example, "parameter on, hidden" when it fails.
std::ostream& operator<< (std::ostream& stream, const ButtonSetupCase& c)
{
    return stream << "parameter " << (c.parameterOn ? "on" : "off") << ", " << (c.showNow ? "shown" : "hidden");
}

class ToggleButtonSetup : public AttachedControlsTest,
                          public ::testing::WithParamInterface<ButtonSetupCase>
{
};

TEST_P (ToggleButtonSetup, ButtonTakesTheParametersStateAndTheListenerHearsItTurnOn)
{
    const auto& c = GetParam();
    host.set ("toggle", c.parameterOn ? 1.0f : 0.0f);

    setUpButton (button, c.showNow);
    const auto& textButton = button.button;

    EXPECT_EQ (textButton.getToggleState(), c.parameterOn);
    EXPECT_EQ (listener.clicks, c.clicksHeard);
    // When the setup reports its click, the parameter must keep its value rather than flip.
    EXPECT_EQ (host.valueOf ("toggle"), c.parameterOn ? 1.0f : 0.0f);
    EXPECT_EQ (textButton.isVisible(), c.showNow);
    EXPECT_EQ (textButton.getParentComponent(), &parent);
    EXPECT_EQ (textButton.getButtonText(), "S");
    EXPECT_TRUE (textButton.getClickingTogglesState());
    EXPECT_EQ (&textButton.getLookAndFeel(), &lookAndFeel);
}

// Covers every combination of parameter state and visibility.
INSTANTIATE_TEST_SUITE_P (States,
                          ToggleButtonSetup,
                          ::testing::Values (ButtonSetupCase { false, true, 0 },
                                             ButtonSetupCase { true, true, 1 },
                                             ButtonSetupCase { false, false, 0 },
                                             ButtonSetupCase { true, false, 1 }));

TEST_F (AttachedControlsTest, ButtonIsAddedFrontMost)
{
    parent.addAndMakeVisible (olderChild);
    setUpButton (button, true);

    EXPECT_EQ (parent.getIndexOfChildComponent (&button.button), 1);
}

TEST_F (AttachedControlsTest, TriggeredClicksOfAHiddenButtonFlipTheParameterOnceDispatched)
{
    // The button is hidden, yet triggerClick still reaches the parameter.
    setUpButton (button, false);

    button.button.triggerClick();
    EXPECT_EQ (host.valueOf ("toggle"), 0.0f) << "a triggered click arrives through the message queue";

    dispatchPendingMessages();
    EXPECT_EQ (host.valueOf ("toggle"), 1.0f);
    EXPECT_TRUE (button.button.getToggleState());

    // The second click turns the parameter off again, and the listener has now heard both clicks.
    button.button.triggerClick();
    dispatchPendingMessages();
    EXPECT_EQ (host.valueOf ("toggle"), 0.0f);
    EXPECT_FALSE (button.button.getToggleState());
    EXPECT_EQ (listener.clicks, 2);
}

TEST_F (AttachedControlsTest, DestroyedControlsLeaveTheirParametersAndParentBehind)
{
    auto ownKnob = std::make_unique<AttachedKnob>();
    auto ownButton = std::make_unique<AttachedButton>();
    setupKnob (*ownKnob, parent, host.state, lookAndFeel, "gain");
    setUpButton (*ownButton, true);

    // The controls go first, so the parameter changes below must reach neither them nor the
    // listener.
    ownKnob.reset();
    ownButton.reset();
    host.set ("gain", 3.0f);
    host.set ("toggle", 1.0f);
    dispatchPendingMessages();

    EXPECT_EQ (parent.getNumChildComponents(), 0);
    EXPECT_EQ (listener.clicks, 0);
    EXPECT_FLOAT_EQ (host.valueOf ("gain"), 3.0f);
    EXPECT_EQ (host.valueOf ("toggle"), 1.0f);
}
} // namespace
