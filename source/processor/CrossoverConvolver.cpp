#include "CrossoverConvolver.h"

#ifndef TARVO_CROSSOVER_CONVOLVER_SHARED
#define TARVO_CROSSOVER_CONVOLVER_SHARED

#include <algorithm>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace crossover_kernels
{
// One level of JUCE's recursive transform: `radix` sub-transforms of
// `length` values each, combined by `length` radix-2 or radix-4 butterflies
// whose twiddles are every `stride`-th of the table.
struct Stage
{
    int radix, length, stride;
};

// JUCE's fallback transform of one power-of-two length, laid out for the
// vector kernels: its factorisation, the order in which the input values reach
// the leaves of its recursion, and its twiddle tables.
struct Transform
{
    int size = 0;
    std::vector<int> leafOrder;
    // Where each input sample goes in the forward transform's input layout.
    std::vector<int> timePlace;
    // Where the inverse input of each leaf position comes from in the
    // accumulated spectrum, extended by a zero at N + 1 and the previous
    // transform's leftover at N + 2, and whether its imaginary part is negated.
    std::vector<int> inverseReal, inverseImaginary;
    std::vector<float> inverseSign;
    std::vector<Stage> stages; // from the whole length down to the leaves
    std::vector<float> forwardTwiddles, inverseTwiddles; // interleaved real, imaginary
};

// Four floats per value: a channel's value repeated across them (mono) or the
// two channels' values alternating (stereo).
constexpr size_t quad = 4;

struct GroupJob
{
    const Transform* transform;
    // [fftSize + 1][segmentsPerValue][kernelWidth]: one float per lane, or
    // with sharedKernels one per kernel, which both channels' lanes share.
    const float* spectra;
    int kernelWidth;
    bool sharedKernels;
    const std::int32_t* laneSegments;
    int minSegments, maxSegments, segmentsPerValue;
    const float* inputRing; // [fftSize + 1][ringSize][quad]
    size_t quadOffset;
    int ringSize;
    const int* segmentSlots; // where in the ring each partition's input is
    float* olderSum;         // [fftSize + 1][lanes]
    float* spectrum;         // [fftSize + 3][lanes]
    float* work;             // [fftSize][real, imaginary][lanes]
    float* overlap;          // [fftSize][lanes]
    float* nyquistImaginary; // [lanes]
    float* output;           // [length][lanes]
    int blockSize, position, length;
    bool startsBlock, endsBlock;
};

struct VectorKernels
{
    size_t (*laneCount)();
    void (*transformInput) (const Transform&, const float* time, float* work, float* ring, int ringSize, int slot);
    void (*convolveGroup) (const GroupJob&);
    void (*scatterLanes) (const float* samples, size_t lanes, float* const* destinations, int length);
};
} // namespace crossover_kernels

#endif

// The vector kernels below are compiled once per instruction set that
// Highway knows for this processor family; prepare() picks the one to use.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "CrossoverConvolver.cpp"
#include <hwy/foreach_target.h>

#include <hwy/highway.h>

#include "VectorTarget.h"

HWY_BEFORE_NAMESPACE();
namespace crossover_kernels
{
namespace HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// Every operation below is one IEEE single-precision operation per lane, in
// the order JUCE's scalar code performs it, with no fused multiply-add, so
// each lane rounds exactly as the scalar code does.
template <class D>
struct Complex
{
    hn::Vec<D> re, im;
};

template <class D>
HWY_INLINE Complex<D> loadComplex (D d, const float* p)
{
    return { hn::LoadU (d, p), hn::LoadU (d, p + hn::Lanes (d)) };
}

template <class D>
HWY_INLINE void storeComplex (D d, const Complex<D>& value, float* p)
{
    hn::StoreU (value.re, d, p);
    hn::StoreU (value.im, d, p + hn::Lanes (d));
}

// (a.re b.re - a.im b.im, a.re b.im + a.im b.re), as std::complex<float>
// multiplies finite values.
template <class D>
HWY_INLINE Complex<D> multiply (const Complex<D>& a, const Complex<D>& b)
{
    return { hn::Sub (hn::Mul (a.re, b.re), hn::Mul (a.im, b.im)), hn::Add (hn::Mul (a.re, b.im), hn::Mul (a.im, b.re)) };
}

template <class D>
HWY_INLINE Complex<D> add (const Complex<D>& a, const Complex<D>& b)
{
    return { hn::Add (a.re, b.re), hn::Add (a.im, b.im) };
}

template <class D>
HWY_INLINE Complex<D> subtract (const Complex<D>& a, const Complex<D>& b)
{
    return { hn::Sub (a.re, b.re), hn::Sub (a.im, b.im) };
}

// A sign flip, as unary minus is: zeros change sign too.
template <class D>
HWY_INLINE hn::Vec<D> negate (D d, hn::Vec<D> v)
{
    return hn::Xor (v, hn::SignBit (d));
}

template <class D>
HWY_INLINE Complex<D> twiddle (D d, const float* table, int index)
{
    return { hn::Set (d, table[2 * index]), hn::Set (d, table[2 * index + 1]) };
}

// One butterfly of JUCE's butterfly4(), on values x0 to x3 and twiddles w1
// to w3, written to p0 to p3.
template <class D, bool inverse>
HWY_INLINE void butterfly4 (D d, Complex<D> x0, Complex<D> x1, Complex<D> x2, Complex<D> x3, const Complex<D>& w1,
                            const Complex<D>& w2, const Complex<D>& w3, float* p0, float* p1, float* p2, float* p3)
{
    const auto s0 = multiply (x1, w1);
    const auto s1 = multiply (x2, w2);
    const auto s2 = multiply (x3, w3);
    const auto s3 = add (s0, s2);
    const auto s4 = subtract (s0, s2);
    const auto s5 = subtract (x0, s1);

    x0 = add (x0, s1);
    storeComplex (d, subtract (x0, s3), p2);
    storeComplex (d, add (x0, s3), p0);

    const Complex<D> plus { hn::Add (s5.re, s4.im), hn::Sub (s5.im, s4.re) };
    const Complex<D> minus { hn::Sub (s5.re, s4.im), hn::Add (s5.im, s4.re) };
    storeComplex (d, inverse ? minus : plus, p1);
    storeComplex (d, inverse ? plus : minus, p3);
}

// One butterfly of JUCE's butterfly2().
template <class D>
HWY_INLINE void butterfly2 (D d, const Complex<D>& x0, const Complex<D>& x1, const Complex<D>& w, float* p0, float* p1)
{
    const auto s = multiply (x1, w);
    storeComplex (d, subtract (x0, s), p1);
    storeComplex (d, add (x0, s), p0);
}

// JUCE's butterfly4() or butterfly2() over `length` runs of values.
template <class D, bool inverse>
void butterflies (D d, float* data, const Stage& stage, const float* twiddles)
{
    const size_t step = 2 * hn::Lanes (d);
    const int length = stage.length;
    const size_t apart = static_cast<size_t> (length) * step;

    for (int i = 0; i < length; ++i)
    {
        float* p0 = data + static_cast<size_t> (i) * step;

        if (stage.radix == 4)
            butterfly4<D, inverse> (d, loadComplex (d, p0), loadComplex (d, p0 + apart), loadComplex (d, p0 + 2 * apart),
                                    loadComplex (d, p0 + 3 * apart), twiddle (d, twiddles, i * stage.stride),
                                    twiddle (d, twiddles, 2 * i * stage.stride), twiddle (d, twiddles, 3 * i * stage.stride), p0,
                                    p0 + apart, p0 + 2 * apart, p0 + 3 * apart);
        else if (stage.radix == 2)
            butterfly2 (d, loadComplex (d, p0), loadComplex (d, p0 + apart), twiddle (d, twiddles, i * stage.stride), p0, p0 + apart);
    }
}

// JUCE's recursive transform from factor `level` down, into data, whose
// first value is leaf position `first`; leaf (o) gives the input value that
// lands at leaf position o. Walking the recursion depth first, as JUCE does,
// keeps the small transforms in the nearest cache; the deepest butterflies
// take their inputs straight from the leaves.
template <class D, bool inverse, class Leaf>
void transformRange (D d, float* data, const Transform& transform, size_t level, int first, const Leaf& leaf)
{
    const auto& stage = transform.stages[level];
    const size_t step = 2 * hn::Lanes (d);
    const float* twiddles = inverse ? transform.inverseTwiddles.data() : transform.forwardTwiddles.data();

    if (stage.length > 1)
    {
        for (int q = 0; q < stage.radix; ++q)
            transformRange<D, inverse> (d, data + static_cast<size_t> (q * stage.length) * step, transform, level + 1,
                                        first + q * stage.length, leaf);

        butterflies<D, inverse> (d, data, stage, twiddles);
        return;
    }

    const auto w = twiddle (d, twiddles, 0);

    if (stage.radix == 4)
        butterfly4<D, inverse> (d, leaf (first), leaf (first + 1), leaf (first + 2), leaf (first + 3), w, w, w, data, data + step,
                                data + 2 * step, data + 3 * step);
    else if (stage.radix == 2)
        butterfly2 (d, leaf (first), leaf (first + 1), w, data, data + step);
    else
        storeComplex (d, leaf (first), data);
}

size_t laneCount()
{
    return hn::Lanes (hn::ScalableTag<float>());
}

// Where leaf position o's input sits in the forward transform's input: the
// top level's sub-transforms side by side, one value of each at a time.
HWY_INLINE size_t inputPlace (const Transform& transform, int o)
{
    const auto& top = transform.stages[0];
    return static_cast<size_t> ((o % top.length) * top.radix + o / top.length);
}

// JUCE's forward transform with the top level's four sub-transforms run side
// by side in one wider vector, and only its last butterflies on single
// values: a quarter of the operations for most of the work. Leaves the
// spectrum as [N][real quad][imaginary quad].
void transformSideBySide (const Transform& transform, const float* time, float* sideBySide, float* spectrum)
{
    hn::CappedTag<float, 4 * quad> wide;
    hn::CappedTag<float, quad> d;
    const size_t wideWidth = hn::Lanes (wide);
    const size_t together = wideWidth / quad;
    const auto& top = transform.stages[0];
    const auto length = static_cast<size_t> (top.length);

    for (size_t pass = 0; pass * together < 4; ++pass)
    {
        const auto leaf = [&] (int o)
        {
            const size_t place = static_cast<size_t> (o) * 4 + pass * together;
            return Complex<decltype (wide)> { hn::LoadU (wide, time + place * quad), hn::Zero (wide) };
        };
        transformRange<decltype (wide), false> (wide, sideBySide + pass * length * 2 * wideWidth, transform, 1, 0, leaf);
    }

    const auto valueOf = [&] (size_t q, size_t i)
    {
        const float* p = sideBySide + ((q / together) * length + i) * 2 * wideWidth + (q % together) * quad;
        return Complex<decltype (d)> { hn::LoadU (d, p), hn::LoadU (d, p + wideWidth) };
    };
    const float* twiddles = transform.forwardTwiddles.data();

    for (size_t i = 0; i < length; ++i)
    {
        const int index = static_cast<int> (i) * top.stride;
        float* out = spectrum + i * 2 * quad;
        butterfly4<decltype (d), false> (d, valueOf (0, i), valueOf (1, i), valueOf (2, i), valueOf (3, i), twiddle (d, twiddles, index),
                                         twiddle (d, twiddles, 2 * index), twiddle (d, twiddles, 3 * index), out,
                                         out + length * 2 * quad, out + 2 * length * 2 * quad, out + 3 * length * 2 * quad);
    }
}

// JUCE's real forward transform of every channel's input (as a complex one
// with zero imaginary parts), rearranged the way its convolution engine
// rearranges spectra: the real parts of bins 0 to N/2 - 1, a zero, the
// negated imaginary parts of bins N - 1 down to N/2 + 1, and at N the real
// part of bin N/2. Value j goes to ring[j][slot].
void transformInput (const Transform& transform, const float* time, float* work, float* ring, int ringSize, int slot)
{
    hn::CappedTag<float, quad> d;
    const size_t width = hn::Lanes (d);
    const int size = transform.size;
    const int half = size / 2;

    const auto rearrange = [&] (const float* spectrum, size_t first)
    {
        const size_t step = 2 * width;
        const auto re = [&] (int bin) { return hn::LoadU (d, spectrum + static_cast<size_t> (bin) * step); };
        const auto im = [&] (int bin) { return hn::LoadU (d, spectrum + static_cast<size_t> (bin) * step + width); };
        const auto out = [&] (int index) { return ring + (static_cast<size_t> (index) * static_cast<size_t> (ringSize) + static_cast<size_t> (slot)) * quad + first; };

        for (int j = 0; j < half; ++j)
            hn::StoreU (re (j), d, out (j));

        hn::StoreU (hn::Zero (d), d, out (half));

        for (int i = 1; i < half; ++i)
            hn::StoreU (negate (d, im (size - i)), d, out (half + i));

        hn::StoreU (re (half), d, out (size));
    };

    if (width == quad && transform.stages[0].radix == 4 && transform.stages[0].length > 1)
    {
        float* spectrum = work + 8 * static_cast<size_t> (size);
        transformSideBySide (transform, time, work, spectrum);
        rearrange (spectrum, 0);
        return;
    }

    for (size_t first = 0; first < quad; first += width)
    {
        const auto leaf = [&] (int o)
        {
            const float* value = time + inputPlace (transform, o) * quad + first;
            return Complex<decltype (d)> { hn::LoadU (d, value), hn::Zero (d) };
        };
        transformRange<decltype (d), false> (d, work, transform, 0, 0, leaf);
        rearrange (work, first);
    }
}

// sum += input x kernel for one value of the rearranged spectra, as JUCE's
// four vector calls do it: real parts (sum + a c) - b d, imaginary parts
// (sum + a d) + b c. `keep` holds the lanes whose kernels have this
// partition, when only some of them do.
template <bool someLanes, class D, class M>
HWY_INLINE void accumulate (Complex<D>& sum, hn::Vec<D> a, hn::Vec<D> b, hn::Vec<D> c, hn::Vec<D> e, M keep)
{
    const auto re = hn::Sub (hn::Add (sum.re, hn::Mul (a, c)), hn::Mul (b, e));
    const auto im = hn::Add (hn::Add (sum.im, hn::Mul (a, e)), hn::Mul (b, c));
    sum.re = someLanes ? hn::IfThenElse (keep, re, sum.re) : re;
    sum.im = someLanes ? hn::IfThenElse (keep, im, sum.im) : im;
}

// A vector of kernel values for the lanes. Shared, the two channels' lanes of
// a kernel take the same value from one float: [k0, k0, k1, k1, ...].
template <bool shared, class D>
HWY_INLINE hn::Vec<D> loadKernel (D d, const float* p)
{
    if constexpr (shared)
    {
        alignas (64) static constexpr std::int32_t pairs[] = { 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7,
                                                               8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15 };
        static_assert (sizeof (pairs) / sizeof (pairs[0]) >= HWY_MAX_BYTES / sizeof (float));
        return hn::TableLookupLanes (hn::LoadU (d, p), hn::SetTableIndices (d, pairs));
    }
    else
    {
        return hn::LoadU (d, p);
    }
}

// The accumulated spectrum of the current call: at a block's first call, the
// sum over the older partitions (kept for the block's later calls), then the
// newest partition on top. Every value goes through the partitions in JUCE's
// order, but all partitions of a value are summed before the next values;
// `count` values at a time, so that their sums' additions overlap instead of
// waiting on one another.
template <int count, bool shared, class D>
HWY_INLINE void accumulateValues (D d, const GroupJob& job, int first)
{
    hn::RebindToSigned<D> di;
    const size_t width = hn::Lanes (d);
    const auto half = static_cast<size_t> (job.transform->size / 2);
    const auto segments = static_cast<size_t> (job.segmentsPerValue);
    const auto kernelWidth = static_cast<size_t> (job.kernelWidth);
    const auto ringSize = static_cast<size_t> (job.ringSize);
    const auto laneSegments = hn::LoadU (di, job.laneSegments);
    const int* slots = job.segmentSlots;
    const auto kernelAt = [&] (const float* p) { return loadKernel<shared> (d, p); };
    const float* kernelRe[static_cast<size_t> (count)];
    const float* kernelIm[static_cast<size_t> (count)];
    const float* inputRe[static_cast<size_t> (count)];
    const float* inputIm[static_cast<size_t> (count)];

    for (int v = 0; v < count; ++v)
    {
        const auto j = static_cast<size_t> (first + v);
        kernelRe[v] = job.spectra + j * segments * kernelWidth;
        kernelIm[v] = job.spectra + (half + j) * segments * kernelWidth;
        inputRe[v] = job.inputRing + j * ringSize * quad + job.quadOffset;
        inputIm[v] = job.inputRing + (half + j) * ringSize * quad + job.quadOffset;
    }

    const auto step = [&] (Complex<D>* sums, int s, auto someLanes)
    {
        const auto keep = hn::RebindMask (d, hn::Lt (hn::Set (di, s), laneSegments));
        const auto kernelOffset = static_cast<size_t> (s) * kernelWidth;
        const auto inputOffset = static_cast<size_t> (slots[s]) * quad;

        for (int v = 0; v < count; ++v)
            accumulate<decltype (someLanes)::value> (sums[v], hn::LoadDup128 (d, inputRe[v] + inputOffset),
                                                     hn::LoadDup128 (d, inputIm[v] + inputOffset), kernelAt (kernelRe[v] + kernelOffset),
                                                     kernelAt (kernelIm[v] + kernelOffset), keep);
    };
    const auto at = [&] (float* base, size_t value) { return base + value * width; };
    Complex<D> sums[static_cast<size_t> (count)];

    if (job.startsBlock)
    {
        for (auto& sum : sums)
            sum = { hn::Zero (d), hn::Zero (d) };

        int s = 1;

        for (; s < job.minSegments; ++s)
            step (sums, s, std::false_type());

        for (; s < job.maxSegments; ++s)
            step (sums, s, std::true_type());

        for (int v = 0; v < count; ++v)
        {
            const auto j = static_cast<size_t> (first + v);
            hn::StoreU (sums[v].re, d, at (job.olderSum, j));
            hn::StoreU (sums[v].im, d, at (job.olderSum, half + j));
        }
    }
    else
    {
        for (int v = 0; v < count; ++v)
        {
            const auto j = static_cast<size_t> (first + v);
            sums[v] = { hn::LoadU (d, at (job.olderSum, j)), hn::LoadU (d, at (job.olderSum, half + j)) };
        }
    }

    step (sums, 0, std::false_type());

    for (int v = 0; v < count; ++v)
    {
        const auto j = static_cast<size_t> (first + v);
        hn::StoreU (sums[v].re, d, at (job.spectrum, j));
        hn::StoreU (sums[v].im, d, at (job.spectrum, half + j));
    }
}

// The Nyquist value, JUCE's lone sum + a c after the four vector calls.
template <class D>
void accumulateNyquist (D d, const GroupJob& job)
{
    hn::RebindToSigned<D> di;
    const size_t width = hn::Lanes (d);
    const int size = job.transform->size;
    const auto laneSegments = hn::LoadU (di, job.laneSegments);
    const auto segments = static_cast<size_t> (job.segmentsPerValue);
    const auto kernelWidth = static_cast<size_t> (job.kernelWidth);
    const auto ringSize = static_cast<size_t> (job.ringSize);
    const auto input = [&] (int segment)
    {
        const auto slot = static_cast<size_t> (job.segmentSlots[segment]);
        return hn::LoadDup128 (d, job.inputRing + (static_cast<size_t> (size) * ringSize + slot) * quad + job.quadOffset);
    };
    const auto kernel = [&] (int segment)
    {
        const float* p = job.spectra + (static_cast<size_t> (size) * segments + static_cast<size_t> (segment)) * kernelWidth;
        return job.sharedKernels ? loadKernel<true> (d, p) : loadKernel<false> (d, p);
    };
    float* older = job.olderSum + static_cast<size_t> (size) * width;
    auto nyquist = job.startsBlock ? hn::Zero (d) : hn::LoadU (d, older);

    if (job.startsBlock)
    {
        for (int s = 1; s < job.maxSegments; ++s)
        {
            const auto keep = hn::RebindMask (d, hn::Lt (hn::Set (di, s), laneSegments));
            const auto updated = hn::Add (nyquist, hn::Mul (input (s), kernel (s)));
            nyquist = s < job.minSegments ? updated : hn::IfThenElse (keep, updated, nyquist);
        }

        hn::StoreU (nyquist, d, older);
    }

    hn::StoreU (hn::Add (nyquist, hn::Mul (input (0), kernel (0))), d, job.spectrum + static_cast<size_t> (size) * width);
}

template <class D>
void accumulateSpectrum (D d, const GroupJob& job)
{
    constexpr int together = 2;
    const int half = job.transform->size / 2;
    int j = 0;

    if (job.sharedKernels)
    {
        for (; j + together <= half; j += together)
            accumulateValues<together, true> (d, job, j);

        for (; j < half; ++j)
            accumulateValues<1, true> (d, job, j);
    }
    else
    {
        for (; j + together <= half; j += together)
            accumulateValues<together, false> (d, job, j);

        for (; j < half; ++j)
            accumulateValues<1, false> (d, job, j);
    }

    accumulateNyquist (d, job);
}

void convolveGroup (const GroupJob& job)
{
    hn::ScalableTag<float> d;
    const size_t width = hn::Lanes (d);
    const int size = job.transform->size;

    accumulateSpectrum (d, job);

    // JUCE's inverse input: the accumulated spectrum made conjugate-symmetric,
    // except that the Nyquist bin's imaginary part is the negated leftover of
    // the previous inverse transform.
    const Transform& transform = *job.transform;
    hn::StoreU (hn::Zero (d), d, job.spectrum + static_cast<size_t> (size + 1) * width);
    hn::StoreU (hn::LoadU (d, job.nyquistImaginary), d, job.spectrum + static_cast<size_t> (size + 2) * width);
    const auto y = [&] (int index) { return hn::LoadU (d, job.spectrum + static_cast<size_t> (index) * width); };
    const auto leaf = [&] (int o)
    {
        const auto at = static_cast<size_t> (o);
        return Complex<decltype (d)> { y (transform.inverseReal[at]),
                                       hn::Xor (y (transform.inverseImaginary[at]), hn::Set (d, transform.inverseSign[at])) };
    };
    transformRange<decltype (d), true> (d, job.work, *job.transform, 0, 0, leaf);

    // JUCE scales the inverse by 1 / N and adds the overlap of the blocks
    // before; the imaginary part of the second sample is the leftover the
    // next inverse transform starts from.
    const auto scale = hn::Set (d, 1.0f / static_cast<float> (size));
    const auto timeAt = [&] (int index) { return hn::Mul (hn::LoadU (d, job.work + static_cast<size_t> (index) * 2 * width), scale); };

    for (int i = 0; i < job.length; ++i)
    {
        const size_t at = static_cast<size_t> (job.position + i) * width;
        hn::StoreU (hn::Add (timeAt (job.position + i), hn::LoadU (d, job.overlap + at)), d, job.output + static_cast<size_t> (i) * width);
    }

    hn::StoreU (hn::Mul (hn::LoadU (d, job.work + 3 * width), scale), d, job.nyquistImaginary);

    if (job.endsBlock)
    {
        const int blockSize = job.blockSize;

        for (int m = 0; m < size - blockSize; ++m)
        {
            auto value = timeAt (blockSize + m);

            if (m < size - 2 * blockSize)
                value = hn::Add (value, hn::LoadU (d, job.overlap + static_cast<size_t> (blockSize + m) * width));

            hn::StoreU (value, d, job.overlap + static_cast<size_t> (m) * width);
        }
    }
}

// Copies lane l of samples ([length][lanes]) to destinations[l], four lanes
// by four samples at a time, turned round in registers.
void scatterLanes (const float* samples, size_t lanes, float* const* destinations, int length)
{
    int i = 0;

#if HWY_TARGET != HWY_SCALAR
    const hn::Full128<float> d;

    for (; i + 4 <= length; i += 4)
    {
        const float* row = samples + static_cast<size_t> (i) * lanes;

        for (size_t l = 0; l + 4 <= lanes; l += 4)
        {
            const auto r0 = hn::LoadU (d, row + l);
            const auto r1 = hn::LoadU (d, row + lanes + l);
            const auto r2 = hn::LoadU (d, row + 2 * lanes + l);
            const auto r3 = hn::LoadU (d, row + 3 * lanes + l);
            const auto t0 = hn::InterleaveLower (d, r0, r1);
            const auto t1 = hn::InterleaveLower (d, r2, r3);
            const auto t2 = hn::InterleaveUpper (d, r0, r1);
            const auto t3 = hn::InterleaveUpper (d, r2, r3);
            hn::StoreU (hn::ConcatLowerLower (d, t1, t0), d, destinations[l] + i);
            hn::StoreU (hn::ConcatUpperUpper (d, t1, t0), d, destinations[l + 1] + i);
            hn::StoreU (hn::ConcatLowerLower (d, t3, t2), d, destinations[l + 2] + i);
            hn::StoreU (hn::ConcatUpperUpper (d, t3, t2), d, destinations[l + 3] + i);
        }
    }
#endif

    for (; i < length; ++i)
        for (size_t l = 0; l < lanes; ++l)
            destinations[l][i] = samples[static_cast<size_t> (i) * lanes + l];
}

const VectorKernels* kernelSet()
{
    static const VectorKernels kernels { laneCount, transformInput, convolveGroup, scatterLanes };
    return &kernels;
}
} // namespace HWY_NAMESPACE
} // namespace crossover_kernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace crossover_kernels
{
namespace
{
// The factors JUCE's fallback transform splits a length into: fours while
// they divide it, then a two, each with the length that remains.
std::vector<Stage> factorise (int size)
{
    std::vector<Stage> factors;
    const auto root = static_cast<int> (std::sqrt (static_cast<double> (size)));
    int divisor = 4, n = size, stride = 1;

    while (true)
    {
        while ((n % divisor) != 0)
        {
            if (divisor == 2)
                divisor = 3;
            else if (divisor == 4)
                divisor = 2;
            else
                divisor += 2;

            if (divisor > root)
                divisor = n;
        }

        n /= divisor;
        factors.push_back ({ divisor, n, stride });
        stride *= divisor;

        if (n == 1)
            return factors;
    }
}

void collectLeaves (const std::vector<Stage>& factors, size_t factor, int input, int output, std::vector<int>& leafOrder)
{
    const auto& f = factors[factor];

    for (int i = 0; i < f.radix; ++i)
    {
        if (f.length == 1)
            leafOrder[static_cast<size_t> (output + i)] = input + i * f.stride;
        else
            collectLeaves (factors, factor + 1, input + i * f.stride, output + i * f.length, leafOrder);
    }
}

std::vector<float> twiddleTable (int size, bool inverse)
{
    std::vector<std::complex<float>> table (static_cast<size_t> (size));
    const auto at = [&] (int i) -> std::complex<float>& { return table[static_cast<size_t> (i)]; };
    const double factor = (inverse ? 2.0 : -2.0) * juce::MathConstants<double>::pi / static_cast<double> (size);

    if (size <= 4)
    {
        for (int i = 0; i < size; ++i)
            at (i) = { static_cast<float> (std::cos (i * factor)), static_cast<float> (std::sin (i * factor)) };
    }
    else
    {
        for (int i = 0; i < size / 4; ++i)
            at (i) = { static_cast<float> (std::cos (i * factor)), static_cast<float> (std::sin (i * factor)) };

        for (int i = size / 4; i < size / 2; ++i)
        {
            const auto other = at (i - size / 4);
            at (i) = { inverse ? -other.imag() : other.imag(), inverse ? other.real() : -other.real() };
        }

        at (size / 2) = { -1.0f, 0.0f };

        for (int i = size / 2; i < size; ++i)
            at (i) = std::conj (at (size / 2 - (i - size / 2)));
    }

    std::vector<float> interleaved;

    for (const auto& value : table)
    {
        interleaved.push_back (value.real());
        interleaved.push_back (value.imag());
    }

    return interleaved;
}

std::unique_ptr<Transform> makeTransform (int size)
{
    auto transform = std::make_unique<Transform>();
    transform->size = size;
    const auto factors = factorise (size);
    transform->leafOrder.assign (static_cast<size_t> (size), 0);
    collectLeaves (factors, 0, 0, 0, transform->leafOrder);
    transform->stages = factors;

    transform->timePlace.assign (static_cast<size_t> (size), 0);

    for (int o = 0; o < size; ++o)
        transform->timePlace[static_cast<size_t> (transform->leafOrder[static_cast<size_t> (o)])]
            = (o % factors[0].length) * factors[0].radix + o / factors[0].length;

    const int half = size / 2;

    for (int bin : transform->leafOrder)
    {
        const bool upper = bin > half;
        const int mirrored = upper ? size - bin : bin;
        transform->inverseReal.push_back (bin == half ? size : mirrored);
        transform->inverseImaginary.push_back (bin == 0 ? size + 1 : bin == half ? size + 2 : half + mirrored);
        transform->inverseSign.push_back (upper || bin == half ? -0.0f : 0.0f);
    }
    transform->forwardTwiddles = twiddleTable (size, false);
    transform->inverseTwiddles = twiddleTable (size, true);
    return transform;
}

} // namespace
} // namespace crossover_kernels

namespace
{
size_t toSize (int count)
{
    return static_cast<size_t> (count);
}

// Per kernel: the number of partitions JUCE cuts it into.
int segmentsFor (int kernelLength, int segmentLength)
{
    return kernelLength / segmentLength + 1;
}
} // namespace

void CrossoverConvolver::FloatsDeleter::operator() (float* memory) const
{
    ::operator delete[] (memory, std::align_val_t { 64 });
}

CrossoverConvolver::Floats CrossoverConvolver::makeFloats (size_t count)
{
    auto* memory = static_cast<float*> (::operator new[] (std::max<size_t> (count, 1) * sizeof (float), std::align_val_t { 64 }));
    std::fill (memory, memory + std::max<size_t> (count, 1), 0.0f);
    return Floats (memory);
}

CrossoverConvolver::CrossoverConvolver (int kernelCount)
    : numKernels (kernelCount), kernels (toSize (kernelCount))
{
}

CrossoverConvolver::~CrossoverConvolver() = default;

void CrossoverConvolver::setKernel (int index, juce::AudioBuffer<float>&& kernel)
{
    kernels[toSize (index)] = std::move (kernel);
}

int CrossoverConvolver::getKernelLength (int index) const
{
    return kernels[toSize (index)].getNumSamples();
}

void CrossoverConvolver::prepare (int numChannels, int maximumBlockSize)
{
    channels = juce::jlimit (0, 2, numChannels);
    blockSize = juce::nextPowerOfTwo (std::max (maximumBlockSize, 1));
    fftSize = blockSize > 128 ? 2 * blockSize : 4 * blockSize;
    inputStep = blockSize > 128 ? 1 : 3;
    transform = crossover_kernels::makeTransform (fftSize);
    vectorKernels = TARVO_VECTOR_KERNEL (crossover_kernels, kernelSet)();
    lanes = static_cast<int> (vectorKernels->laneCount());

    const int segmentLength = fftSize - blockSize;
    const int totalLanes = numKernels * channels;
    groups = (totalLanes + lanes - 1) / lanes;
    laneSegments.assign (toSize (groups * lanes), 0);
    maxSegments = 1;
    ringSize = 1;

    for (int lane = 0; lane < totalLanes; ++lane)
    {
        const int length = std::max (kernels[toSize (lane / channels)].getNumSamples(), 1);
        laneSegments[toSize (lane)] = segmentsFor (length, segmentLength);
        maxSegments = std::max (maxSegments, laneSegments[toSize (lane)]);
        ringSize = std::max (ringSize, inputStep * laneSegments[toSize (lane)]);
    }

    segmentSlots.assign (toSize (maxSegments), 0);
    groupMinSegments.assign (toSize (groups), 0);
    groupMaxSegments.assign (toSize (groups), 0);

    for (int g = 0; g < groups; ++g)
    {
        // Lanes past the last kernel have no partitions of their own.
        const auto first = laneSegments.begin() + g * lanes;
        groupMinSegments[toSize (g)] = *std::min_element (first, first + lanes);
        groupMaxSegments[toSize (g)] = *std::max_element (first, first + lanes);
    }

    const size_t values = toSize (fftSize) + 1;
    const size_t groupLanes = toSize (groups * lanes);
    // Stereo lanes come in pairs of one kernel; where a vector holds whole
    // pairs, the pair's lanes share one float. The last vector load of a
    // group may reach a vector past its end.
    sharedKernels = channels == 2 && lanes >= 2;
    kernelWidth = sharedKernels ? lanes / 2 : lanes;
    kernelSpectra = makeFloats ((toSize (groups) * values * toSize (maxSegments) + 1) * toSize (kernelWidth) + toSize (lanes));
    olderSums = makeFloats (groupLanes * values);
    overlaps = makeFloats (groupLanes * toSize (fftSize));
    nyquistImaginary = makeFloats (groupLanes);
    inputTime = makeFloats (toSize (fftSize) * crossover_kernels::quad);
    inputRing = makeFloats (toSize (ringSize) * values * crossover_kernels::quad);
    // Room for the spectrum being built and the inverse transform's complex
    // values, of one group at a time, or for the forward transform's side by
    // side sub-transforms and its spectrum.
    transformScratch = makeFloats (std::max (toSize (lanes) * (values + 2 + 2 * toSize (fftSize)), 16 * toSize (fftSize)));
    groupOutput = makeFloats (toSize (lanes) * toSize (blockSize));
    unusedLaneOutput = makeFloats (toSize (blockSize));
    laneDestinations.assign (toSize (lanes), nullptr);

    loadKernelSpectra();
    reset();
}

// Each kernel's partitions through juce::dsp::FFT itself, as JUCE's engine
// makes them, copied into the lanes of both channels.
void CrossoverConvolver::loadKernelSpectra()
{
    const int segmentLength = fftSize - blockSize;
    const size_t values = toSize (fftSize) + 1;
    const int half = fftSize / 2;
    juce::dsp::FFT fft (juce::roundToInt (std::log2 (fftSize)));
    std::vector<float> buffer (2 * toSize (fftSize));
    const juce::AudioBuffer<float> unitImpulse = [] {
        juce::AudioBuffer<float> impulse (1, 1);
        impulse.setSample (0, 0, 1.0f);
        return impulse;
    }();

    for (int k = 0; k < numKernels; ++k)
    {
        const auto& kernel = kernels[toSize (k)].getNumSamples() > 0 ? kernels[toSize (k)] : unitImpulse;
        const int length = kernel.getNumSamples();
        const float* samples = kernel.getReadPointer (0);

        for (int s = 0; s < segmentsFor (length, segmentLength); ++s)
        {
            std::fill (buffer.begin(), buffer.end(), 0.0f);
            const int start = s * segmentLength;
            std::copy (samples + start, samples + start + std::min (segmentLength, length - start), buffer.begin());
            fft.performRealOnlyForwardTransform (buffer.data());

            for (int j = 0; j < half; ++j)
                buffer[toSize (j)] = buffer[toSize (j) << 1];

            buffer[toSize (half)] = 0.0f;

            for (int j = 1; j < half; ++j)
                buffer[toSize (j + half)] = -buffer[(toSize (fftSize - j) << 1) + 1];

            for (int c = 0; c < (sharedKernels ? 1 : channels); ++c)
            {
                const int lane = k * channels + c;
                const int place = sharedKernels ? (lane % lanes) / 2 : lane % lanes;
                float* group = kernelSpectra.get() + toSize (lane / lanes) * values * toSize (maxSegments) * toSize (kernelWidth);

                for (size_t j = 0; j < values; ++j)
                    group[(j * toSize (maxSegments) + toSize (s)) * toSize (kernelWidth) + toSize (place)] = buffer[j];
            }
        }
    }
}

void CrossoverConvolver::reset()
{
    if (transform == nullptr)
        return;

    const size_t values = toSize (fftSize) + 1;
    const size_t groupLanes = toSize (groups * lanes);
    std::fill (olderSums.get(), olderSums.get() + groupLanes * values, 0.0f);
    std::fill (overlaps.get(), overlaps.get() + groupLanes * toSize (fftSize), 0.0f);
    std::fill (nyquistImaginary.get(), nyquistImaginary.get() + groupLanes, 0.0f);
    std::fill (inputTime.get(), inputTime.get() + toSize (fftSize) * crossover_kernels::quad, 0.0f);
    std::fill (inputRing.get(), inputRing.get() + toSize (ringSize) * values * crossover_kernels::quad, 0.0f);
    inputPosition = 0;
    ringHead = 0;
}

void CrossoverConvolver::process (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>* outputs, int numSamples)
{
    if (transform == nullptr || channels == 0)
        return;

    for (int done = 0; done < numSamples;)
    {
        const int length = std::min (numSamples - done, blockSize - inputPosition);
        processChunk (input, outputs, done, length);
        done += length;
    }
}

// One stretch of input that stays within one of JUCE's blocks.
void CrossoverConvolver::processChunk (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>* outputs, int offset, int length)
{
    using crossover_kernels::quad;
    const size_t values = toSize (fftSize) + 1;

    for (int c = 0; c < channels; ++c)
    {
        const float* samples = input.getReadPointer (c, offset);

        for (int i = 0; i < length; ++i)
        {
            float* place = inputTime.get() + toSize (transform->timePlace[toSize (inputPosition + i)]) * quad;

            for (size_t q = toSize (c); q < quad; q += toSize (channels))
                place[q] = samples[i];
        }
    }

    // Partition s meets the input of s x inputStep blocks ago. The ring is
    // stored by slot modulo inputStep, so the slots one call reads are
    // neighbours.
    const auto placeOf = [this] (int slot) { return (slot % inputStep) * (ringSize / inputStep) + slot / inputStep; };
    vectorKernels->transformInput (*transform, inputTime.get(), transformScratch.get(), inputRing.get(), ringSize, placeOf (ringHead));

    for (int s = 0; s < maxSegments; ++s)
        segmentSlots[toSize (s)] = placeOf ((ringHead + s * inputStep) % ringSize);

    const bool startsBlock = inputPosition == 0;
    const bool endsBlock = inputPosition + length == blockSize;
    const size_t groupLanes = toSize (lanes);

    for (int g = 0; g < groups; ++g)
    {
        crossover_kernels::GroupJob job {};
        job.transform = transform.get();
        job.spectra = kernelSpectra.get() + toSize (g) * toSize (maxSegments) * values * toSize (kernelWidth);
        job.kernelWidth = kernelWidth;
        job.sharedKernels = sharedKernels;
        job.laneSegments = laneSegments.data() + g * lanes;
        job.minSegments = groupMinSegments[toSize (g)];
        job.maxSegments = groupMaxSegments[toSize (g)];
        job.segmentsPerValue = maxSegments;
        job.inputRing = inputRing.get();
        job.quadOffset = toSize ((g * lanes) % channels);
        job.ringSize = ringSize;
        job.segmentSlots = segmentSlots.data();
        job.olderSum = olderSums.get() + toSize (g) * values * groupLanes;
        job.spectrum = transformScratch.get();
        job.work = job.spectrum + (values + 2) * groupLanes;
        job.overlap = overlaps.get() + toSize (g) * toSize (fftSize) * groupLanes;
        job.nyquistImaginary = nyquistImaginary.get() + toSize (g) * groupLanes;
        job.output = groupOutput.get();
        job.blockSize = blockSize;
        job.position = inputPosition;
        job.length = length;
        job.startsBlock = startsBlock;
        job.endsBlock = endsBlock;
        vectorKernels->convolveGroup (job);
        writeGroupOutput (g, outputs, offset, length);
    }

    inputPosition += length;

    if (endsBlock)
    {
        // Only a block's worth of the transform's input is ever written.
        for (int t = 0; t < blockSize; ++t)
            std::fill_n (inputTime.get() + toSize (transform->timePlace[toSize (t)]) * quad, quad, 0.0f);
        inputPosition = 0;
        ringHead = ringHead > 0 ? ringHead - 1 : ringSize - 1;
    }
}

// Lanes past the last kernel are written to a scratch block.
void CrossoverConvolver::writeGroupOutput (int group, juce::AudioBuffer<float>* outputs, int offset, int length)
{
    const int totalLanes = numKernels * channels;

    for (int l = 0; l < lanes; ++l)
    {
        const int lane = group * lanes + l;
        laneDestinations[toSize (l)] = lane < totalLanes ? outputs[lane / channels].getWritePointer (lane % channels, offset)
                                                         : unusedLaneOutput.get();
    }

    vectorKernels->scatterLanes (groupOutput.get(), toSize (lanes), laneDestinations.data(), length);
}

#endif // HWY_ONCE
