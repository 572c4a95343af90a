#pragma once

// Processor identification by CPUID, made once for the process.
//
// Start-up refuses to run without MMX and the pixel code reads the same
// feature word. A processor that cannot report leaf 1 (no CPUID at all, a
// highest leaf of 0, or a build for another architecture) is reported as
// having MMX, so that the pixel kernels follow the same rules everywhere.

#include <cstdint>

#include "platform/cpu_id.h"

struct JnCpuInfo {
    static constexpr int32_t kMmxBit = 1 << 23;
    static constexpr int32_t kSerialNumberBit = 1 << 18;

    bool cpuidAvailable = false;
    int32_t type = 0;       // bits 12-13 of the signature
    int32_t family = -1;    // bits 8-11
    int32_t model = -1;     // bits 4-7
    int32_t stepping = -1;  // bits 0-3
    int32_t featureBits = 0;
    char vendor[13] = {};          // 12 characters and a terminating zero
    int32_t serialNumber[2] = {};  // leaf 3 EDX, ECX (processors with a serial number)
    int32_t signature = 0;         // leaf 1 EAX (processors with a serial number)

    bool HasMmx() const { return (featureBits & kMmxBit) != 0; }

    // Identifies the processor behind `cpu`.
    static JnCpuInfo Identify(const platform::CpuidSource& cpu);
    // The record of the processor this program runs on, filled during static
    // initialisation (or by the first call, whichever comes first).
    static const JnCpuInfo& Get();
};
