#pragma once

// SSE2 versions of the row kernels. Built only where the compiler targets
// SSE2 (always on x86-64); elsewhere both functions leave the tables as they
// are, so the portable kernels run.

#include "graphics/pixel_kernels.h"

namespace pixel_kernels {

// Replaces the entries of `rows` that have an SSE2 version.
void InstallSse2Rows(RowKernels& rows);
// Replaces the entries of the MMX set `set` that have an SSE2 version.
void InstallSse2Blends(BlendKernels& set);
// True when this build has SSE2 kernels.
bool HasSse2Kernels();

}  // namespace pixel_kernels
