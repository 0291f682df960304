// Naming a 64-bit Arm processor from the main ID register numbers its cpuinfo lists.

#include "platform/ArmProcessor.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace vemra::platform;

// One processor of an Arm cpuinfo, as the kernel writes it.
std::string Processor(int Number, const char* Implementer, const char* Variant, const char* Part,
                      const char* Revision) {
    return "processor\t: " + std::to_string(Number) +
           "\nBogoMIPS\t: 50.00\nFeatures\t: fp asimd evtstrm aes pmull sha1 sha2 crc32 atomics\n"
           "CPU implementer\t: " +
           Implementer + "\nCPU architecture: 8\nCPU variant\t: " + Variant +
           "\nCPU part\t: " + Part + "\nCPU revision\t: " + Revision + "\n\n";
}

TEST(ArmProcessor, NamesTheCoresOfAnArmCpuinfo) {
    struct Case {
        const char* name;
        std::string cpuinfo;
        const char* expected;
    };
    const Case cases[] = {
        {"Graviton2",
         Processor(0, "0x41", "0x3", "0xd0c", "1") + Processor(1, "0x41", "0x3", "0xd0c", "1"),
         "Arm Neoverse-N1 r3p1"},
        {"Raspberry Pi 4", Processor(0, "0x41", "0x0", "0xd08", "3"), "Arm Cortex-A72 r0p3"},
        // big.LITTLE: the little cores first, each kind once, the maker named once.
        {"RK3588",
         Processor(0, "0x41", "0x2", "0xd05", "0") + Processor(1, "0x41", "0x2", "0xd05", "0") +
             Processor(4, "0x41", "0x4", "0xd0b", "0"),
         "Arm Cortex-A55 r2p0 + Cortex-A76 r4p0"},
        {"Apple M1 under Linux",
         Processor(0, "0x61", "0x1", "0x022", "1") + Processor(4, "0x61", "0x1", "0x023", "1"),
         "Apple Icestorm (M1) r1p1 + Firestorm (M1) r1p1"},
        {"AmpereOne", Processor(0, "0xc0", "0x0", "0xac3", "0"), "Ampere AmpereOne r0p0"},
        // Not in the table: named by its numbers, nothing guessed.
        {"unknown core", Processor(0, "0x41", "0x0", "0xd99", "2"), "Arm core 0xd99 r0p2"},
        {"unknown maker", Processor(0, "0x99", "0x0", "0x001", "0"),
         "implementer 0x99 core 0x001 r0p0"},
        {"x86 cpuinfo", "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Xeon\n", ""},
        {"no part number", "processor\t: 0\nCPU implementer\t: 0x41\nCPU part\t: junk\n", ""},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ArmProcessorName(c.cpuinfo), c.expected);
    }
}

TEST(ArmProcessor, ReadsEveryFieldOfTheMainIdRegister) {
    const auto cores = ArmCoresFrom(Processor(0, "0x41", "0x3", "0xd0c", "1"));
    ASSERT_EQ(cores.size(), 1u);
    EXPECT_EQ(cores[0], (ArmCoreId{0x41, 3, 0xd0c, 1}));
    EXPECT_EQ(ArmImplementerName(0x41), "Arm");
    EXPECT_EQ(ArmPartName(0x41, 0xd4f), "Neoverse-V2");
    EXPECT_FALSE(ArmPartName(0x61, 0xd0c)); // a part number means nothing without its maker
}

} // namespace
