/*
 * Loads the built VST3 bundle and prepares it for stereo at 44.1 kHz in 512-sample blocks. It then
 * opens and closes the plug-in's editor four times while a separate thread keeps passing random
 * noise through processBlock. Each round puts the editor on the desktop, runs the message loop so
 * the editor can lay itself out, checks its size and peer, and tells the plug-in before deleting
 * it. Once the audio thread stops, the test requires that it processed some blocks and that its
 * output stayed finite.
 */
#include "AudioChecks.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

std::unique_ptr<juce::AudioPluginInstance> loadBuiltVst3()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    format.findAllTypesForFile (descriptions, TARVO_VST3_BUNDLE);

    // Returns null unless the bundle holds exactly one plug-in type; the test's ASSERT_NE then
    // reports it.
    if (descriptions.size() != 1)
        return nullptr;

    juce::String error;
    return format.createInstanceFromDescription (*descriptions.getFirst(), sampleRate, blockSize, error);
}

// Renders blocks on a thread of its own, as a host's audio thread does while
// the user opens and closes the plug-in's window.
class AudioThread
{
public:
    // Members are initialised in declaration order and thread comes last, so running, blocks and
    // finite exist before run() starts.
    explicit AudioThread (juce::AudioPluginInstance& pluginToRun)
        : plugin (pluginToRun), thread ([this] { run(); })
    {
    }

    ~AudioThread()
    {
        // The loop ends after its current block, and join waits for that, so plugin is never used
        // once the destructor returns.
        running = false;
        thread.join();
    }

    int blocksProcessed() const { return blocks.load(); }
    bool outputStayedFinite() const { return finite.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        // Fixed seed, so every run feeds the same noise, each sample within ±0.8.
        juce::Random random (3);

        while (running.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (ch, i, 0.8f * (2.0f * random.nextFloat() - 1.0f));

            plugin.processBlock (block, midi);
            // After one non-finite block, finite stays false for the rest of the run.
            finite = finite.load() && allFinite (block);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    }

    juce::AudioPluginInstance& plugin;
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };
    std::thread thread;
};
} // namespace

TEST (HostedEditor, OpensAndClosesRepeatedlyWhileAudioRuns)
{
    auto plugin = loadBuiltVst3();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());

    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add (juce::AudioChannelSet::stereo());
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (plugin->setBusesLayout (stereo));
    plugin->prepareToPlay (sampleRate, blockSize);

    {
        // This scope stops and joins the audio thread before releaseResources is called below.
        AudioThread audio (*plugin);

        for (int round = 0; round < 4; ++round)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr) << round;

            editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            editor->setVisible (true);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

            // The window is 600 by 275 units, shown 10 % larger: the host's
            // view gets the pixels of that.
            EXPECT_EQ (editor->getWidth(), 660) << round;
            EXPECT_EQ (editor->getHeight(), 302) << round;
            EXPECT_TRUE (editor->isShowing()) << round;
            EXPECT_NE (editor->getPeer(), nullptr) << round;

            // The plug-in is told before the editor is destroyed, so it never keeps a dangling
            // pointer to it.
            plugin->editorBeingDeleted (editor.get());
            editor.reset();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        }

        EXPECT_GT (audio.blocksProcessed(), 0);
        EXPECT_TRUE (audio.outputStayedFinite());
    }

    plugin->releaseResources();
}
