#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdlib>

// JUCE's LV2 hosting always searches the user's LV2 folder first, and the
// first bundle found for a URI wins: an empty home folder keeps an installed
// copy of the plug-in from standing in for the build under test.
static void useEmptyHomeFolder()
{
    const juce::File home (TARVO_TEST_HOME);
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
}

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    useEmptyHomeFolder();
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
