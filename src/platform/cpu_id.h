#pragma once

// The processor's CPUID instruction, behind an interface so that the engine's
// identification logic can be run against recorded processors in tests.
//
// Thread rule: any thread.

#include <cstdint>

namespace platform {

struct CpuidRegs {
    uint32_t eax = 0;
    uint32_t ebx = 0;
    uint32_t ecx = 0;
    uint32_t edx = 0;
};

class CpuidSource {
public:
    virtual ~CpuidSource() = default;
    // True when the CPUID instruction exists (on x86, when the identification
    // bit 21 of the flags register can be toggled; never on other processors).
    virtual bool Available() const = 0;
    // The registers for `leaf` (sub-leaf 0); all zero when unavailable.
    virtual CpuidRegs Query(uint32_t leaf) const = 0;
};

// The processor this program runs on.
const CpuidSource& HostCpuid();

}  // namespace platform
