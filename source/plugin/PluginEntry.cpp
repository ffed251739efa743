/*
 * JUCE's plug-in wrapper calls this to get a new TarvoAudioProcessor, which the caller then owns.
 */
#include "TarvoAudioProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TarvoAudioProcessor();
}
