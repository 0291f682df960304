/*
 * Checks the registry tree that is built from Linux system text such as cpuinfo, cpufreq values,
 * os-release and the login record. Apart from the last one, the tests fill a TLiveSources by hand,
 * turn it into a tree with MakeLiveTree and read values back through StringValue and DwordValue,
 * so their results do not depend on the host. Both helpers turn an absent or badly typed value
 * into nullopt, which lets one table row expect either a value or its absence. The last test reads
 * the real machine instead.
 */
#include "platform/LiveRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <sys/utsname.h>

namespace {

// The second processor differs in name, stepping and MHz, so a parser that let later entries
// overwrite the first would fail the tests. The keys "model" and "model name" share a prefix and
// must be told apart, and "flags" has nothing after its colon.
const char* const IntelCpuInfo = "processor\t: 0\n"
                                 "vendor_id\t: GenuineIntel\n"
                                 "cpu family\t: 6\n"
                                 "model\t\t: 158\n"
                                 "model name\t: Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz\n"
                                 "stepping\t: 10\n"
                                 "cpu MHz\t\t: 4299.871\n"
                                 "flags\t\t:\n"
                                 "\n"
                                 "processor\t: 1\n"
                                 "vendor_id\t: GenuineIntel\n"
                                 "cpu family\t: 6\n"
                                 "model\t\t: 158\n"
                                 "model name\t: Second processor\n"
                                 "stepping\t: 11\n"
                                 "cpu MHz\t\t: 800.000\n"
                                 "\n";

// The blanks that pad the model name are part of the expected value and must not be trimmed.
// 3700.5 lies exactly between two integers, which makes the rounding rule visible.
const char* const AmdCpuInfo = "processor\t: 0\n"
                               "vendor_id\t: AuthenticAMD\n"
                               "cpu family\t: 25\n"
                               "model\t\t: 33\n"
                               "model name\t: AMD Ryzen 9 5900X 12-Core Processor            \n"
                               "stepping\t: 0\n"
                               "cpu MHz\t\t: 3700.5\n"
                               "\n";

// The text of a string value without its terminating NUL; nullopt when absent or not a string.
std::optional<std::string> StringValue(const TRegistryTree& Tree, const char* Path,
                                       const char* Name) {
    const TRegistryValue* value = Tree.FindValue(Path, Name);
    // The empty test has to come before back(), which is undefined on an empty vector.
    if (value == nullptr || value->Type != REG_SZ || value->Data.empty() || value->Data.back() != 0)
        return std::nullopt;
    // Only the last byte is dropped, so a NUL inside the data stays in the result and makes a
    // comparison with plain text fail.
    return std::string(value->Data.begin(), value->Data.end() - 1);
}

// Gives nullopt unless the value is a REG_DWORD of exactly four bytes, so a wrong type or length
// fails a test just as a missing value does.
std::optional<DWORD> DwordValue(const TRegistryTree& Tree, const char* Path, const char* Name) {
    const TRegistryValue* value = Tree.FindValue(Path, Name);
    if (value == nullptr || value->Type != REG_DWORD || value->Data.size() != 4)
        return std::nullopt;
    DWORD number;
    // Copying avoids reading a byte buffer through a DWORD pointer, which the aliasing rules
    // forbid. The bytes are taken in the host's order.
    std::memcpy(&number, value->Data.data(), 4);
    return number;
}

TEST(LiveRegistryTree, ProcessorKeyDescribesTheFirstProcessor) {
    struct TCase {
        const char* CpuInfo;
        const char* Name;
        const char* Vendor;
        const char* Identifier;
    };
    // In the Arm row the identifier takes Family 8 from the architecture line, Model D0C from part
    // 0xd0c in upper case without its prefix, and Revision 1 from the revision line. The variant
    // 0x3 shows up only in the name, as r3.
    const TCase cases[] = {
        {IntelCpuInfo, "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz", "GenuineIntel",
         "Intel64 Family 6 Model 158 Stepping 10"},
        {AmdCpuInfo, "AMD Ryzen 9 5900X 12-Core Processor            ", "AuthenticAMD",
         "AMD64 Family 25 Model 33 Stepping 0"},
        // 64-bit Arm names neither: the main ID register's numbers stand in.
        {"processor\t: 0\nBogoMIPS\t: 243.75\nCPU implementer\t: 0x41\nCPU architecture: 8\n"
         "CPU variant\t: 0x3\nCPU part\t: 0xd0c\nCPU revision\t: 1\n",
         "Arm Neoverse-N1 r3p1", "Arm", "ARMv8 (64-bit) Family 8 Model D0C Revision 1"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Vendor);
        TLiveSources sources;
        sources.CpuInfo = c.CpuInfo;
        TRegistryTree tree = MakeLiveTree(sources);
        EXPECT_EQ(StringValue(tree, ProcessorKeyPath, "ProcessorNameString"), c.Name);
        EXPECT_EQ(StringValue(tree, ProcessorKeyPath, "VendorIdentifier"), c.Vendor);
        EXPECT_EQ(StringValue(tree, ProcessorKeyPath, "Identifier"), c.Identifier);
    }
}

TEST(LiveRegistryTree, MhzComesFromBaseThenMaximumThenCpuinfo) {
    struct TCase {
        const char* Label;
        const char* CpuInfo;
        const char* BaseKhz;
        const char* MaxKhz;
        std::optional<DWORD> Mhz;
    };
    // The two frequency sources are in kHz and cpuinfo is in MHz; each result is rounded, not cut
    // off. 4599600 kHz is 4599.6 MHz and gives 4600, 4299.871 gives 4300, and the tie 3700.5 goes
    // to the even 3700. Text that is no number counts as a missing source, so "garbage" falls
    // through to the maximum.
    const TCase cases[] = {
        {"base frequency first", IntelCpuInfo, "3200000\n", "4600000\n", 3200},
        {"maximum without base", IntelCpuInfo, "", "4599600\n", 4600},
        {"unreadable base skipped", IntelCpuInfo, "garbage\n", "3700000\n", 3700},
        {"cpu MHz rounded without cpufreq", IntelCpuInfo, "", "", 4300},
        {"half MHz rounds to even", AmdCpuInfo, "", "", 3700},
        {"no source at all", "processor\t: 0\nvendor_id\t: GenuineIntel\n", "", "", std::nullopt},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        TLiveSources sources;
        sources.CpuInfo = c.CpuInfo;
        sources.BaseFrequency = c.BaseKhz;
        sources.MaxFrequency = c.MaxKhz;
        TRegistryTree tree = MakeLiveTree(sources);
        EXPECT_EQ(DwordValue(tree, ProcessorKeyPath, "~Mhz"), c.Mhz);
        // DwordValue also gives nullopt for a value of the wrong type or size; this line makes
        // sure that an expected absence is a real one.
        EXPECT_EQ(tree.FindValue(ProcessorKeyPath, "~Mhz") != nullptr, c.Mhz.has_value());
    }
}

// With nothing to read, both keys must still exist, so that opening them works and only the single
// values are missing. Not even the "Linux" product name is filled in here.
TEST(LiveRegistryTree, MissingSourcesLeaveValuesOutButKeepBothKeys) {
    TRegistryTree tree = MakeLiveTree(TLiveSources{});
    EXPECT_TRUE(tree.HasKey(ProcessorKeyPath));
    EXPECT_TRUE(tree.HasKey(WindowsVersionKeyPath));
    for (const char* name : {"ProcessorNameString", "VendorIdentifier", "Identifier", "~Mhz"})
        EXPECT_EQ(tree.FindValue(ProcessorKeyPath, name), nullptr) << name;
    for (const char* name : {"ProductName", "CurrentVersion", "CurrentBuildNumber",
                             "RegisteredOwner", "RegisteredOrganization"})
        EXPECT_EQ(tree.FindValue(WindowsVersionKeyPath, name), nullptr) << name;
}

TEST(LiveRegistryTree, VersionKeyComesFromOsReleaseAndKernel) {
    struct TCase {
        const char* Label;
        const char* OsRelease;
        std::optional<std::string> ProductName;
        std::optional<std::string> Version;
    };
    // A backslash before a quote is removed, a lone $ stays, and a line starting with # is ignored
    // even though it contains the key. NAME is no substitute for PRETTY_NAME: "NAME=Arch" gives
    // the product name "Linux". Without VERSION_ID the version is left out, not set to an empty
    // string.
    const TCase cases[] = {
        {"double quotes",
         "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
         "VERSION_ID=\"12\"\n",
         "Debian GNU/Linux 12 (bookworm)", "12"},
        {"single quotes and bare", "PRETTY_NAME='Fedora Linux 39'\nVERSION_ID=39\n",
         "Fedora Linux 39", "39"},
        {"escapes and comments",
         "# PRETTY_NAME=\"commented\"\nPRETTY_NAME=\"A \\\"quoted\\\" $\"\n", "A \"quoted\" $",
         std::nullopt},
        {"no pretty name", "NAME=Arch\n", "Linux", std::nullopt},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        TLiveSources sources;
        sources.OsRelease = c.OsRelease;
        sources.KernelRelease = "6.1.0-13-amd64";
        TRegistryTree tree = MakeLiveTree(sources);
        EXPECT_EQ(StringValue(tree, WindowsVersionKeyPath, "ProductName"), c.ProductName);
        EXPECT_EQ(StringValue(tree, WindowsVersionKeyPath, "CurrentVersion"), c.Version);
        EXPECT_EQ(StringValue(tree, WindowsVersionKeyPath, "CurrentBuildNumber"), "6.1.0-13-amd64");
        EXPECT_EQ(tree.FindValue(WindowsVersionKeyPath, "RegisteredOrganization"), nullptr);
    }
}

// The full name is the part of the Gecos text before the first comma. When that part is empty, as
// in ",Room 7,,", the login is used, and with no login either the value is left out.
TEST(LiveRegistryTree, OwnerIsTheFullNameElseTheLogin) {
    struct TCase {
        const char* Gecos;
        std::optional<std::string> Login;
        std::optional<std::string> Owner;
    };
    const TCase cases[] = {
        {"Ada Lovelace,Room 7,555-0100,", "ada", "Ada Lovelace"},
        {"Ada Lovelace", "ada", "Ada Lovelace"},
        {"", "ada", "ada"},
        {",Room 7,,", "ada", "ada"},
        {"", std::nullopt, std::nullopt},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Gecos);
        TLiveSources sources;
        sources.Gecos = c.Gecos;
        sources.Login = c.Login;
        // The tree is a temporary that lives until the end of this statement, which is enough
        // because StringValue returns a copy of the text.
        EXPECT_EQ(StringValue(MakeLiveTree(sources), WindowsVersionKeyPath, "RegisteredOwner"),
                  c.Owner);
    }
}

TEST(LiveRegistryTree, ThisMachineDescribesItsProcessorAndKernel) {
    TLiveSources sources = ReadLiveSources();
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    EXPECT_EQ(sources.KernelRelease, names.release);

    std::shared_ptr<const TRegistryTree> tree = BuildLiveRegistryTree();
    // value_or turns absence into an empty string or zero, so these checks fail both for a missing
    // value and for a blank one.
    EXPECT_NE(StringValue(*tree, ProcessorKeyPath, "ProcessorNameString").value_or(""), "");
    EXPECT_NE(StringValue(*tree, ProcessorKeyPath, "VendorIdentifier").value_or(""), "");
    EXPECT_GT(DwordValue(*tree, ProcessorKeyPath, "~Mhz").value_or(0), 0u);
}

} // namespace
