/*
 * Tests how a processor record is built from CPUID answers by feeding Identify a fake source
 * instead of the real instruction. A table of fake processors covers several vendors, missing
 * leaves and the extended range, and each row gives the full record expected. The fake also counts
 * queries, which shows that leaves beyond the reported maximum are not asked for. The last test
 * reads the record of the machine it runs on, where only general properties can be checked.
 */
#include "engine/cpu_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace {

using platform::CpuidRegs;

// A recorded processor: the registers of each leaf it answers.
class FakeCpuid final : public platform::CpuidSource {
public:
    explicit FakeCpuid(bool available = true) : available_(available) {}

    // Leaf 0 with `vendor` split over EBX, EDX, ECX.
    FakeCpuid& Vendor(const char* vendor, uint32_t maxLeaf) {
        CpuidRegs r;
        r.eax = maxLeaf;
        // CPUID returns the vendor text in EBX, EDX, ECX order: "GenuineIntel" is stored as
        // "Genu", "ineI" and "ntel". The text needs at least 12 characters, since the three copies
        // read four bytes each.
        std::memcpy(&r.ebx, vendor + 0, 4);
        std::memcpy(&r.edx, vendor + 4, 4);
        std::memcpy(&r.ecx, vendor + 8, 4);
        leaves_[0] = r;
        return *this;
    }
    // The arguments run EAX, EDX, ECX, which is not the register order. Returning the object lets
    // a table row chain its leaves.
    FakeCpuid& Leaf(uint32_t leaf, uint32_t eax, uint32_t edx, uint32_t ecx = 0) {
        CpuidRegs r;
        r.eax = eax;
        r.ecx = ecx;
        r.edx = edx;
        leaves_[leaf] = r;
        return *this;
    }

    bool Available() const override { return available_; }
    // Counts even a leaf that was never set, which is answered with a default CpuidRegs. The
    // counter map is mutable because the interface makes this method const.
    CpuidRegs Query(uint32_t leaf) const override {
        ++queries_[leaf];
        auto it = leaves_.find(leaf);
        return it == leaves_.end() ? CpuidRegs{} : it->second;
    }
    int Queries(uint32_t leaf) const { return queries_[leaf]; }

private:
    bool available_;
    std::map<uint32_t, CpuidRegs> leaves_;
    mutable std::map<uint32_t, int> queries_;
};

// Feature bits in EDX: 23 for MMX, 18 for the processor serial number. Extended leaves start at
// 0x80000000, and that leaf's EAX gives the highest one available.
constexpr uint32_t kMmx = 1u << 23;
constexpr uint32_t kPsn = 1u << 18;
constexpr uint32_t kExt = 0x80000000u;

struct Expected {
    bool cpuid;
    int32_t type, family, model, stepping;
    uint32_t features;
    const char* vendor;
    int32_t signature;
    int32_t serial0, serial1;
};

void ExpectInfo(const JnCpuInfo& info, const Expected& e) {
    EXPECT_EQ(info.cpuidAvailable, e.cpuid);
    EXPECT_EQ(info.type, e.type);
    EXPECT_EQ(info.family, e.family);
    EXPECT_EQ(info.model, e.model);
    EXPECT_EQ(info.stepping, e.stepping);
    // Compared unsigned because one AMD row expects bit 31 set.
    EXPECT_EQ(static_cast<uint32_t>(info.featureBits), e.features);
    EXPECT_STREQ(info.vendor, e.vendor);
    EXPECT_EQ(info.signature, e.signature);
    EXPECT_EQ(info.serialNumber[0], e.serial0);
    EXPECT_EQ(info.serialNumber[1], e.serial1);
    EXPECT_EQ(info.HasMmx(), (e.features & kMmx) != 0);
}

TEST(CpuInfo, IdentifiesByVendor) {
    struct Case {
        const char* name;
        FakeCpuid cpu;
        Expected expected;
    };
    // The signature holds stepping in bits 0-3, model in 4-7, family in 8-11 and type in 12-13:
    // 0x2673 gives 3, 7, 6 and 2. For AMD and Cyrix a usable extended leaf replaces both signature
    // and features: 0x611 gives way to 0x722, so the family is 7. The signature and serial fields
    // are 0 except in the row with the serial feature bit, where leaf 3's EDX and ECX fill the two
    // serial words.
    Case cases[] = {
        {"no CPUID: MMX reported so the kernels' rules hold",
         FakeCpuid(false),
         {false, 0, -1, -1, -1, kMmx, "", 0, 0, 0}},
        {"Intel without leaf 1: MMX reported",
         FakeCpuid().Vendor("GenuineIntel", 0),
         {true, 0, -1, -1, -1, kMmx, "GenuineIntel", 0, 0, 0}},
        {"Intel leaf 1",
         FakeCpuid().Vendor("GenuineIntel", 2).Leaf(1, 0x000006A2, kMmx | 0x1),
         {true, 0, 6, 0xA, 2, kMmx | 0x1, "GenuineIntel", 0, 0, 0}},
        {"Intel with a serial number",
         FakeCpuid()
             .Vendor("GenuineIntel", 3)
             .Leaf(1, 0x00002673, kMmx | kPsn)
             .Leaf(3, 0, 0x11223344, 0x55667788),
         {true, 2, 6, 7, 3, kMmx | kPsn, "GenuineIntel", 0x2673, 0x11223344, 0x55667788}},
        {"Intel without MMX",
         FakeCpuid().Vendor("GenuineIntel", 1).Leaf(1, 0x00000543, 0x1),
         {true, 0, 5, 4, 3, 0x1, "GenuineIntel", 0, 0, 0}},
        {"AMD with extended leaves",
         FakeCpuid()
             .Vendor("AuthenticAMD", 1)
             .Leaf(1, 0x00000611, 0x1)
             .Leaf(kExt, kExt + 8, 0)
             .Leaf(kExt + 1, 0x00000722, kMmx | 0x80000000u),
         {true, 0, 7, 2, 2, kMmx | 0x80000000u, "AuthenticAMD", 0, 0, 0}},
        {"AMD without extended leaves",
         FakeCpuid().Vendor("AuthenticAMD", 1).Leaf(1, 0x00000511, kMmx).Leaf(kExt, kExt, 0),
         {true, 0, 5, 1, 1, kMmx, "AuthenticAMD", 0, 0, 0}},
        {"Cyrix with extended leaves",
         FakeCpuid()
             .Vendor("CyrixInstead", 1)
             .Leaf(1, 0x00000520, 0x1)
             .Leaf(kExt, kExt + 5, 0)
             .Leaf(kExt + 1, 0x00000600, kMmx),
         {true, 0, 6, 0, 0, kMmx, "CyrixInstead", 0, 0, 0}},
        {"Cyrix reporting a highest extended leaf without bit 31",
         FakeCpuid()
             .Vendor("CyrixInstead", 1)
             .Leaf(1, 0x00000520, kMmx)
             .Leaf(kExt, 5, 0)
             .Leaf(kExt + 1, 0x00000600, 0),
         {true, 0, 5, 2, 0, kMmx, "CyrixInstead", 0, 0, 0}},
        {"Centaur",
         FakeCpuid().Vendor("CentaurHauls", 1).Leaf(1, 0x00000585, kMmx),
         {true, 0, 5, 8, 5, kMmx, "CentaurHauls", 0, 0, 0}},
        {"Rise",
         FakeCpuid().Vendor("RiseRiseRise", 1).Leaf(1, 0x00000500, kMmx),
         {true, 0, 5, 0, 0, kMmx, "RiseRiseRise", 0, 0, 0}},
        {"Rise without leaf 1",
         FakeCpuid().Vendor("RiseRiseRise", 0),
         {true, 0, -1, -1, -1, kMmx, "RiseRiseRise", 0, 0, 0}},
        {"other vendors keep the initial values",
         FakeCpuid().Vendor("SomeOtherCPU", 1).Leaf(1, 0x00000500, kMmx),
         {true, 0, -1, -1, -1, 0, "SomeOtherCPU", 0, 0, 0}},
        {"every signature field",
         FakeCpuid().Vendor("GenuineIntel", 1).Leaf(1, 0xFFFFFFFF, kMmx),
         {true, 3, 15, 15, 15, kMmx, "GenuineIntel", 0, 0, 0}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectInfo(JnCpuInfo::Identify(c.cpu), c.expected);
    }
}

TEST(CpuInfo, AsksOnlyForLeavesTheProcessorHas) {
    FakeCpuid intel;
    intel.Vendor("GenuineIntel", 0);
    JnCpuInfo::Identify(intel);
    EXPECT_EQ(intel.Queries(1), 0);

    FakeCpuid amd;
    // Leaf 0x80000000 names itself as the highest, so 0x80000001 is out of range.
    amd.Vendor("AuthenticAMD", 1).Leaf(1, 0x511, kMmx).Leaf(kExt, kExt, 0);
    JnCpuInfo::Identify(amd);
    EXPECT_EQ(amd.Queries(kExt + 1), 0);

    FakeCpuid none(false);
    JnCpuInfo::Identify(none);
    EXPECT_EQ(none.Queries(0), 0);
}

TEST(CpuInfo, HostRecord) {
    const JnCpuInfo& info = JnCpuInfo::Get();
    // Equal addresses show that both calls return one shared record.
    EXPECT_EQ(&info, &JnCpuInfo::Get());
    EXPECT_EQ(std::strlen(info.vendor) == 12 || std::strlen(info.vendor) == 0, true);
#if defined(__x86_64__)
    EXPECT_TRUE(info.cpuidAvailable);
    const std::string vendor = info.vendor;
    if (vendor == "GenuineIntel" || vendor == "AuthenticAMD") {
        EXPECT_TRUE(info.HasMmx());  // every x86-64 processor has MMX
        EXPECT_GE(info.family, 0);
    }
#else
    // Builds for other targets also report MMX, as in the table's first row.
    EXPECT_TRUE(info.HasMmx());
#endif
}

}  // namespace
