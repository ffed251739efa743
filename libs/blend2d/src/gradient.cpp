// Linear gradients: values and colour stops, turned into a cairo pattern
// when a context fills with them.
#include "internal.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// The gradient's implementation, made on first change of an empty gradient.
BLResult ensureImpl(BLGradientCore* self, BLGradientImpl*& out) noexcept
{
    // An empty gradient (null impl) acts as a default linear gradient with zeroed values and no
    // stops, so only calls that store something allocate it. The nothrow new turns a failed
    // allocation into an error code, so no exception crosses the C interface.
    if (self->impl == nullptr) {
        self->impl = new (std::nothrow) BLGradientImpl;
        if (self->impl == nullptr)
            return BL_ERROR_OUT_OF_MEMORY;
    }
    out = self->impl;
    return BL_SUCCESS;
}

} // namespace

extern "C" {

BLResult bl_gradient_init(BLGradientCore* self)
{
    if (self == nullptr)
        return BL_ERROR_INVALID_VALUE;
    self->impl = nullptr;
    return BL_SUCCESS;
}

BLResult bl_gradient_set_type(BLGradientCore* self, BLGradientType type)
{
    if (self == nullptr)
        return BL_ERROR_INVALID_VALUE;
    if (type != BL_GRADIENT_TYPE_LINEAR)
        return BL_ERROR_NOT_IMPLEMENTED;
    // With no implementation yet there is nothing to store, and linear is the only type accepted,
    // which is also a fresh impl's default.
    if (self->impl != nullptr)
        self->impl->type = type;
    return BL_SUCCESS; // an empty gradient is already linear
}

BLResult bl_gradient_set_values(BLGradientCore* self, size_t index, const double* values, size_t n)
{
    if (self == nullptr || (values == nullptr && n != 0))
        return BL_ERROR_INVALID_VALUE;
    constexpr size_t valueCount = sizeof(BLGradientImpl::values) / sizeof(double);
    // valueCount is 6, from the array. The index test comes first so that valueCount - index
    // cannot wrap. For example, index 4 with n 3 gives 3 > 2 and is rejected.
    if (index > valueCount || n > valueCount - index)
        return BL_ERROR_INVALID_VALUE;
    // Every value is checked before any is written, so a rejected call leaves the gradient
    // unchanged.
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(values[i]))
            return BL_ERROR_INVALID_VALUE;
    // A valid empty write succeeds without allocating the implementation.
    if (n == 0)
        return BL_SUCCESS;

    BLGradientImpl* impl = nullptr;
    if (BLResult r = ensureImpl(self, impl); r != BL_SUCCESS)
        return r;
    std::copy(values, values + n, impl->values + index);
    return BL_SUCCESS;
}

BLResult bl_gradient_reset_stops(BLGradientCore* self)
{
    if (self == nullptr)
        return BL_ERROR_INVALID_VALUE;
    if (self->impl != nullptr)
        self->impl->stops.clear(); // keeps the capacity for the next stops
    return BL_SUCCESS;
}

BLResult bl_gradient_add_stop_rgba32(BLGradientCore* self, double offset, uint32_t argb32)
{
    if (self == nullptr || std::isnan(offset))
        return BL_ERROR_INVALID_VALUE;
    // NaN was rejected above because clamp cannot order it. Out-of-range offsets are pinned, so
    // 1.5 becomes 1.0 and -0.2 becomes 0.0.
    offset = std::clamp(offset, 0.0, 1.0);

    BLGradientImpl* impl = nullptr;
    if (BLResult r = ensureImpl(self, impl); r != BL_SUCCESS)
        return r;
    auto& stops = impl->stops;
    // upper_bound keeps the stops sorted by offset and puts a new stop after any with an equal
    // offset, so stops at the same offset stay in insertion order.
    auto at = std::upper_bound(stops.begin(), stops.end(), offset,
                               [](double o, const BLGradientImpl::Stop& s) { return o < s.offset; });
    // vector::insert may throw bad_alloc, which is caught so no exception leaves the extern "C"
    // function.
    try {
        stops.insert(at, BLGradientImpl::Stop{offset, argb32});
    } catch (const std::bad_alloc&) {
        return BL_ERROR_OUT_OF_MEMORY;
    }
    return BL_SUCCESS;
}

BLResult bl_gradient_destroy(BLGradientCore* self)
{
    if (self == nullptr)
        return BL_ERROR_INVALID_VALUE;
    delete self->impl;
    // Clearing impl after delete lets the gradient be reused or destroyed again, since deleting
    // null does nothing.
    self->impl = nullptr;
    return BL_SUCCESS;
}

} // extern "C"
