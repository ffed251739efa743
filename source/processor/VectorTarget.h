#pragma once

#include <hwy/highway.h>

// Which instruction set the vector kernels run with. Our kernels are compiled
// once per set through Highway's foreach_target; the choice among them is made
// here from the processor's own feature flags instead of Highway's run-time
// library, whose start-up timer calibration uses an instruction that some
// virtual machines and valgrind do not provide, so a host could fail to load
// the plug-in.
class VectorTarget
{
public:
    enum Level
    {
        baseline = 0,
        sse4 = 1,
        avx2 = 2,
        avx512 = 3
    };

    // The best level this processor supports.
    static Level best() noexcept;

    // The level kernels run with: the best one unless restricted.
    static Level current() noexcept;

    // Makes kernels run with a lower level than the best, so that tests can
    // check every compiled variant; restricting to best() lifts it.
    static void restrictTo (Level level) noexcept;

    template <typename Function>
    static Function pick (Function baselineKernel, Function sse4Kernel, Function avx2Kernel, Function avx512Kernel) noexcept
    {
        const Function kernels[] = { baselineKernel, sse4Kernel, avx2Kernel, avx512Kernel };
        return kernels[current()];
    }
};

// The variant of NAMESPACE's kernel FUNCTION for the current level; for use
// in the HWY_ONCE part of a file compiled through hwy/foreach_target.h.
#if HWY_ARCH_X86
    #define TARVO_VECTOR_KERNEL(NAMESPACE, FUNCTION)                                                      \
        (VectorTarget::pick (NAMESPACE::HWY_STATIC_DISPATCH (FUNCTION), NAMESPACE::N_SSE4::FUNCTION,     \
                             NAMESPACE::N_AVX2::FUNCTION, NAMESPACE::N_AVX3::FUNCTION))
#else
    #define TARVO_VECTOR_KERNEL(NAMESPACE, FUNCTION) (NAMESPACE::HWY_STATIC_DISPATCH (FUNCTION))
#endif
