#include "ProcessorFixture.h"
#include "TestSignals.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>

// Every heap allocation of this test binary, by operator new or straight
// from malloc as JUCE's buffers do, is counted while a thread has asked for
// it, so a block that allocates shows up however deep the call. Sanitizer
// builds bring their own allocator, so there the count is not taken.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define TARVO_COUNTS_ALLOCATIONS 0
#else
 #define TARVO_COUNTS_ALLOCATIONS 1
#endif

namespace
{
thread_local bool countingAllocations = false;
std::atomic<int> allocationCount { 0 };
} // namespace

#if TARVO_COUNTS_ALLOCATIONS
static void countAllocation()
{
    if (countingAllocations)
        allocationCount.fetch_add (1, std::memory_order_relaxed);
}

extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);

void* malloc (std::size_t size)
{
    countAllocation();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    countAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* memory, std::size_t size)
{
    countAllocation();
    return __libc_realloc (memory, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** memory, std::size_t alignment, std::size_t size)
{
    countAllocation();
    *memory = __libc_memalign (alignment, size);
    return *memory != nullptr ? 0 : ENOMEM;
}
}
#endif

TEST_F (ProcessorFixture, BlocksOfConstantShapeAllocateNothingAfterTheFirst)
{
    if (! TARVO_COUNTS_ALLOCATIONS)
        GTEST_SKIP() << "the sanitizer's allocator replaces ours";

    for (int channels : { 1, 2 })
    {
        processor = std::make_unique<TarvoAudioProcessor>();
        prepare (48000.0, 480, channels);
        juce::MidiBuffer midi;
        auto block = TestSignals::sine (channels, 480, 440.0, 48000.0, 0.8f);
        processor->processBlock (block, midi);
        setParameter ("bypass", 1.0f);

        allocationCount = 0;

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

// A host may prepare again (a new rate, block size or channel layout) while
// automation or the host's controls change parameters on other threads. Run
// under the sanitizers this shows any storage a preparation replaces under a
// parameter change, and any unsynchronised value they share.
TEST_F (ProcessorFixture, ParameterChangesFromAnotherThreadWhilePreparingAgainAndAgain)
{
    prepare (44100.0, 256);
    std::atomic<bool> running { true };

    std::thread automation ([this, &running] {
        juce::Random random (7);

        while (running.load())
            for (auto* parameter : processor->getParameters())
                parameter->setValueNotifyingHost (random.nextFloat());
    });

    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    const int blockSizes[] = { 256, 512, 64, 1024 };
    juce::MidiBuffer midi;

    for (int round = 0; round < 24; ++round)
    {
        const int channels = 1 + round % 2;
        const int block = blockSizes[round % 4];
        const double rate = rates[round % 3];
        prepare (rate, block, channels);

        auto buffer = TestSignals::sine (channels, block, 300.0, rate, 0.7f);
        processor->processBlock (buffer, midi);
        ASSERT_TRUE (allFinite (buffer)) << "round " << round;
    }

    running = false;
    automation.join();
}
