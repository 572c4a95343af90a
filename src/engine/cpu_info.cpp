/*
 * Turns raw CPUID registers into one JnCpuInfo record and keeps the host's record for the life of
 * the process. Identify reads the vendor from leaf 0, and the vendor then decides which leaf fills
 * the signature and feature fields through TakeSignature. Get caches the result for the host,
 * while Identify can run on another source without touching that cache.
 */
#include "engine/cpu_info.h"

#include <cstring>

namespace {

constexpr uint32_t kExtendedBase = 0x80000000u;

// Fills the signature fields and the feature word from one leaf's registers.
void TakeSignature(JnCpuInfo& info, const platform::CpuidRegs& r) {
    // An EAX of 0x543 splits into type 0, family 5, model 4 and stepping 3; bits above 13 are
    // dropped.
    info.type = static_cast<int32_t>((r.eax >> 12) & 0x3);
    info.family = static_cast<int32_t>((r.eax >> 8) & 0xF);
    info.model = static_cast<int32_t>((r.eax >> 4) & 0xF);
    info.stepping = static_cast<int32_t>(r.eax & 0xF);
    info.featureBits = static_cast<int32_t>(r.edx);
}

// Leaf 1, or MMX alone when the processor has no leaf 1.
void TakeLeaf1(JnCpuInfo& info, const platform::CpuidSource& cpu, uint32_t maxLeaf) {
    // Family, model and stepping stay at -1 on this path, which tells that no signature was read.
    if (maxLeaf < 1) {
        info.featureBits = JnCpuInfo::kMmxBit;
        return;
    }
    TakeSignature(info, cpu.Query(1));
}

}  // namespace

JnCpuInfo JnCpuInfo::Identify(const platform::CpuidSource& cpu) {
    JnCpuInfo info;
    if (!cpu.Available()) {
        info.featureBits = kMmxBit;  // no leaf 1 to ask
        return info;
    }
    info.cpuidAvailable = true;

    const platform::CpuidRegs leaf0 = cpu.Query(0);
    const uint32_t maxLeaf = leaf0.eax;
    // Leaf 0 spells the vendor in the order EBX, EDX, ECX: "Genu", "ineI", "ntel".
    std::memcpy(info.vendor + 0, &leaf0.ebx, 4);
    std::memcpy(info.vendor + 4, &leaf0.edx, 4);
    std::memcpy(info.vendor + 8, &leaf0.ecx, 4);
    info.vendor[12] = '\0';

    auto is = [&](const char* name) { return std::memcmp(info.vendor, name, 12) == 0; };
    if (is("AuthenticAMD") || is("CyrixInstead")) {
        const uint32_t maxExtended = cpu.Query(kExtendedBase).eax;
        bool extended = maxExtended > kExtendedBase;  // reports at least one extended leaf
        if (is("CyrixInstead")) {
            extended = extended && (maxExtended & 0x80000000u) != 0;
        }
        if (extended) {
            TakeSignature(info, cpu.Query(kExtendedBase + 1));
        } else {
            TakeLeaf1(info, cpu, maxLeaf);
        }
    } else if (is("CentaurHauls") || is("RiseRiseRise")) {
        TakeLeaf1(info, cpu, maxLeaf);
    } else if (is("GenuineIntel")) {
        TakeLeaf1(info, cpu, maxLeaf);
        // The serial number bit is in the feature word, so TakeLeaf1 has to run before this test.
        if (maxLeaf >= 1 && (info.featureBits & kSerialNumberBit) != 0) {
            info.signature = static_cast<int32_t>(cpu.Query(1).eax);
            if (maxLeaf >= 3) {
                const platform::CpuidRegs leaf3 = cpu.Query(3);
                info.serialNumber[0] = static_cast<int32_t>(leaf3.edx);
                info.serialNumber[1] = static_cast<int32_t>(leaf3.ecx);
            }
        }
    }
    // Other vendors keep the initial values.
    return info;
}

const JnCpuInfo& JnCpuInfo::Get() {
    // A function-local static is built once, even when another static initialiser asks before
    // g_cpuInfoAtStart does.
    static const JnCpuInfo info = Identify(platform::HostCpuid());
    return info;
}

namespace {
// Identify during static initialisation, as start-up expects the record ready.
[[maybe_unused]] const JnCpuInfo& g_cpuInfoAtStart = JnCpuInfo::Get();
}  // namespace
