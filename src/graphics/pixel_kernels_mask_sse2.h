#pragma once

// SSE2 versions of the mask, filter and mask-plane kernels. Built only where
// the compiler targets SSE2; elsewhere the functions leave the tables as they
// are, so the portable kernels run.

#include "graphics/pixel_kernels_mask.h"

namespace pixel_kernels {

// Replace the entries that have an SSE2 version. With allowAvx2 the mask
// kernels take 32 bytes a step where the processor has AVX2 (tests pass
// false to check the SSE2 bodies on such processors too).
void InstallSse2MaskKernels(MaskKernels& set, bool allowAvx2 = true);
void InstallSse2Filters(FilterKernels& set);
void InstallSse2PlaneKernels(PlaneKernels& set);

}  // namespace pixel_kernels
