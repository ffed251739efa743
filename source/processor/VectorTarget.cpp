/*
 * Finds once which vector instruction level this processor supports and lets tests cap the level
 * that kernels run with. best() caches the detection in an atomic, current() returns the cap when
 * one is set and best() otherwise, and restrictTo() stores the cap.
 */
#include "VectorTarget.h"

#include <atomic>

namespace
{
VectorTarget::Level detectBest() noexcept
{
#if HWY_ARCH_X86
    // Fills in the feature data that __builtin_cpu_supports reads, so the checks below are valid.
    __builtin_cpu_init();

    // The same features Highway's own targets are compiled to assume.
    const bool hasSse4 = __builtin_cpu_supports ("sse4.1") && __builtin_cpu_supports ("sse4.2")
                      && __builtin_cpu_supports ("popcnt") && __builtin_cpu_supports ("aes")
                      && __builtin_cpu_supports ("pclmul");
    // Each level also requires every feature of the one below, so the levels nest.
    const bool hasAvx2 = hasSse4 && __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma")
                      && __builtin_cpu_supports ("bmi") && __builtin_cpu_supports ("bmi2")
                      && __builtin_cpu_supports ("f16c") && __builtin_cpu_supports ("lzcnt");
    const bool hasAvx512 = hasAvx2 && __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl")
                        && __builtin_cpu_supports ("avx512dq") && __builtin_cpu_supports ("avx512bw");

    if (hasAvx512)
        return VectorTarget::avx512;

    if (hasAvx2)
        return VectorTarget::avx2;

    if (hasSse4)
        return VectorTarget::sse4;
#endif

    return VectorTarget::baseline;
}

// Constant-initialised, so loading the plug-in runs none of our code; the
// first use detects the level, and racing first uses agree on it.
constexpr int undetected = -1;
std::atomic<int> bestLevel { undetected };
std::atomic<int> chosenLevel { undetected };
} // namespace

VectorTarget::Level VectorTarget::best() noexcept
{
    int level = bestLevel.load (std::memory_order_relaxed);

    // Two threads can both see it undetected and both detect, but they store the same value.
    if (level == undetected)
    {
        level = static_cast<int> (detectBest());
        bestLevel.store (level, std::memory_order_relaxed);
    }

    return static_cast<Level> (level);
}

VectorTarget::Level VectorTarget::current() noexcept
{
    const int level = chosenLevel.load (std::memory_order_relaxed);
    return level == undetected ? best() : static_cast<Level> (level);
}

void VectorTarget::restrictTo (Level level) noexcept
{
    // For example, restrictTo (avx512) on an AVX2 processor stores avx2, so pick never selects a
    // variant the processor cannot run.
    chosenLevel.store (static_cast<int> (level < best() ? level : best()), std::memory_order_relaxed);
}
