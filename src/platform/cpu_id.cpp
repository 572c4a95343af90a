#include "platform/cpu_id.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace platform {

namespace {

class HostCpuidSource final : public CpuidSource {
public:
    bool Available() const override {
#if defined(__x86_64__)
        return true;  // every x86-64 processor has CPUID
#elif defined(__i386__)
        // Performs the flags-register test and returns 0 when CPUID is
        // missing (also for the rare processor whose highest leaf is 0).
        return __get_cpuid_max(0, nullptr) != 0;
#else
        return false;
#endif
    }

    CpuidRegs Query(uint32_t leaf) const override {
        CpuidRegs r;
#if defined(__i386__) || defined(__x86_64__)
        if (Available()) {
            __cpuid_count(leaf, 0, r.eax, r.ebx, r.ecx, r.edx);
        }
#else
        (void)leaf;
#endif
        return r;
    }
};

}  // namespace

const CpuidSource& HostCpuid() {
    static const HostCpuidSource source;
    return source;
}

}  // namespace platform
