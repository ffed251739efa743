// Images over the caller's premultiplied ARGB pixels.
#include "internal.h"

#include <new>

namespace tarvo_bl {

void retainImage(BLImageImpl* impl) noexcept
{
    // A relaxed increment is enough because the caller already holds a reference that keeps the
    // object alive.
    impl->refCount.fetch_add(1, std::memory_order_relaxed);
}

void releaseImage(BLImageImpl* impl) noexcept
{
    // fetch_sub returns the previous count, so only the release that drops the last reference
    // (previous value 1) cleans up. acq_rel orders every holder's earlier writes before the
    // destruction.
    if (impl->refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (impl->destroyFunc != nullptr)
        impl->destroyFunc(impl, impl->pixels, impl->userData);
    delete impl;
}

BLResult mapCairoStatus(cairo_status_t status) noexcept
{
    if (status == CAIRO_STATUS_SUCCESS)
        return BL_SUCCESS;
    if (status == CAIRO_STATUS_NO_MEMORY)
        return BL_ERROR_OUT_OF_MEMORY;
    // Any other cairo status is reported as an invalid state.
    return BL_ERROR_INVALID_STATE;
}

} // namespace tarvo_bl

extern "C" {

BLResult bl_image_init(BLImageCore* self)
{
    if (self == nullptr)
        return BL_ERROR_INVALID_VALUE;
    self->impl = nullptr;
    return BL_SUCCESS;
}

BLResult bl_image_create_from_data(BLImageCore* self, int width, int height, BLFormat format,
                                   void* pixelData, intptr_t stride, BLDataAccessFlags accessFlags,
                                   BLDestroyExternalDataFunc destroyFunc, void* userData)
{
    if (self == nullptr)
        return BL_ERROR_INVALID_VALUE;
    // The old image is released first, so any later failure leaves self empty rather than holding
    // the previous image.
    bl_image_destroy(self);

    if (format != BL_FORMAT_PRGB32)
        return format == BL_FORMAT_NONE ? BL_ERROR_INVALID_VALUE : BL_ERROR_NOT_IMPLEMENTED;
    // Cairo's image surfaces take at most 32767 pixels a side and a positive
    // stride that is a multiple of 4 bytes.
    if (pixelData == nullptr || width <= 0 || height <= 0 || width > 32767 || height > 32767)
        return BL_ERROR_INVALID_VALUE;
    // Each row needs 4 bytes per 32-bit pixel, so width 100 needs a stride of at least 400. The
    // INT32_MAX bound keeps the stride within cairo's int.
    if (stride < static_cast<intptr_t>(width) * 4 || stride % 4 != 0 || stride > INT32_MAX)
        return BL_ERROR_INVALID_VALUE;
    // Only the read and write bits may be set; any other bit rejects the call.
    if ((static_cast<uint32_t>(accessFlags) & ~static_cast<uint32_t>(BL_DATA_ACCESS_RW)) != 0)
        return BL_ERROR_INVALID_VALUE;

    // A new impl starts with a reference count of 1, and that reference is owned by self.
    auto* impl = new (std::nothrow) BLImageImpl;
    if (impl == nullptr)
        return BL_ERROR_OUT_OF_MEMORY;
    impl->pixels = static_cast<uint8_t*>(pixelData);
    impl->width = width;
    impl->height = height;
    impl->stride = stride;
    impl->format = format;
    impl->accessFlags = static_cast<uint32_t>(accessFlags);
    impl->destroyFunc = destroyFunc;
    impl->userData = userData;
    self->impl = impl;
    return BL_SUCCESS;
}

BLResult bl_image_destroy(BLImageCore* self)
{
    if (self == nullptr)
        return BL_ERROR_INVALID_VALUE;
    if (self->impl != nullptr)
        tarvo_bl::releaseImage(self->impl);
    self->impl = nullptr;
    return BL_SUCCESS;
}

} // extern "C"
