#include "ProcessorFixture.h"
#include "TestSignals.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

// Every allocation of this test binary is counted while a thread has asked
// for it, so a block that allocates shows up however deep the call.
namespace
{
thread_local bool countingAllocations = false;
std::atomic<int> allocationCount { 0 };

void* allocate (std::size_t size)
{
    if (countingAllocations)
        allocationCount.fetch_add (1, std::memory_order_relaxed);

    if (void* memory = std::malloc (size == 0 ? 1 : size))
        return memory;

    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void operator delete (void* memory) noexcept { std::free (memory); }
void operator delete[] (void* memory) noexcept { std::free (memory); }
void operator delete (void* memory, std::size_t) noexcept { std::free (memory); }
void operator delete[] (void* memory, std::size_t) noexcept { std::free (memory); }

TEST_F (ProcessorFixture, BlocksOfConstantShapeAllocateNothingAfterTheFirst)
{
    for (int channels : { 1, 2 })
    {
        processor = std::make_unique<TarvoAudioProcessor>();
        prepare (48000.0, 480, channels);
        juce::MidiBuffer midi;
        auto block = TestSignals::sine (channels, 480, 440.0, 48000.0, 0.8f);
        processor->processBlock (block, midi);
        setParameter ("bypass", 1.0f);

        allocationCount = 0;
        countingAllocations = true;

        for (int i = 0; i < 200; ++i)
        {
            block = TestSignals::sine (channels, 480, 440.0, 48000.0, 0.8f, i * 480);
            countingAllocations = true;
            processor->processBlock (block, midi);
            countingAllocations = false;
        }

        EXPECT_EQ (allocationCount.load(), 0) << channels << " channel(s)";
    }
}

// Parameter changes arrive from other threads while the audio thread renders;
// run under the thread sanitizer this shows any unsynchronised shared value.
TEST_F (ProcessorFixture, ParameterChangesFromAnotherThreadWhileProcessing)
{
    prepare (44100.0, 256);
    std::atomic<bool> running { true };

    std::thread automation ([this, &running] {
        juce::Random random (42);

        while (running.load())
            for (auto* parameter : processor->getParameters())
                parameter->setValueNotifyingHost (random.nextFloat());
    });

    juce::MidiBuffer midi;

    for (int i = 0; i < 400; ++i)
    {
        auto block = TestSignals::sine (2, 256, 300.0, 44100.0, 0.7f, i * 256);
        processor->processBlock (block, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < 256; ++s)
                ASSERT_TRUE (std::isfinite (block.getSample (ch, s)));
    }

    running = false;
    automation.join();
}
