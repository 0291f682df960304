/*
 * Checks that the processor and operating system records fill their fields from the registry as
 * they are constructed. The fixture puts an in-memory tree in the registry's place and records the
 * calls through a hook; a test stores values in the tree, constructs a record, then compares its
 * fields and the recorded queries, access rights and closes. Parameterised tests store raw bytes
 * of a chosen type to fix which odd values are tolerated and which stop the reading with an
 * exception. The last test uses no tree and compares the records with the running machine.
 */
#include "sysinfo/uTARQO_SystemInfo.h"

#include "common/Errors.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <sys/utsname.h>
#include <utility>
#include <vector>

namespace {

// The tests both store values under this spelling and compare it with the recorded path, so it
// names no root key.
const char* const CpuKey = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
const char* const OsKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
// KEY_READ without KEY_NOTIFY, so it can still be granted where only notification is denied.
const REGSAM ReducedRead = STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS;

std::vector<uint8_t> Bytes(const std::string& Text) {
    // Copies by length, so embedded NULs survive and no terminator is added: the stored size is
    // exactly the length of the case's text.
    return std::vector<uint8_t>(Text.begin(), Text.end());
}

// The message of the ERegistryException that Action throws, or "<none>".
template <typename TAction> std::string RegistryErrorOf(TAction Action) {
    // Other exception types pass through and fail the test, so a wrong type cannot be taken for a
    // wrong message.
    try {
        Action();
    } catch (const ERegistryException& error) {
        return error.Message();
    }
    return "<none>";
}

// Each test starts from an empty registry of its own and records every registry call.
class SystemInfoTest : public testing::Test {
protected:
    // The tree and the hook are set outside the fixture object, so whatever is set here or during
    // a test has to be undone in TearDown.
    void SetUp() override {
        RegistryUseTree(Tree);
        RegistrySetCallHook([this](const TRegistryCall& Call) { Calls.push_back(Call); });
    }
    void TearDown() override {
        // The hook captures this fixture, which is destroyed after the test; left in place, it
        // would write into a dead Calls vector.
        RegistrySetCallHook(nullptr);
        RegistryUseTree(nullptr);
        // The access rights test ends with KEY_QUERY_VALUE still denied, which would make later
        // tests fail to open their keys.
        RegistryDenyAccess(0);
    }

    // The four processor values, all but Skip.
    void AddProcessor(const std::string& Skip = "") {
        // The default Skip, an empty string, equals none of the names, so all four values are
        // stored. Tests that pass a name either store that value themselves in another form or
        // leave it missing.
        for (auto [name, text] :
             {std::pair{"ProcessorNameString", "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz"},
              std::pair{"VendorIdentifier", "GenuineIntel"},
              std::pair{"Identifier", "Intel64 Family 6 Model 158 Stepping 10"}})
            if (Skip != name)
                Tree->SetString(CpuKey, name, text);
        if (Skip != "~Mhz")
            Tree->SetDword(CpuKey, "~Mhz", 3192);
    }
    void AddOperatingSystem() {
        Tree->SetString(OsKey, "ProductName", "Windows 10 Pro");
        Tree->SetString(OsKey, "CurrentVersion", "6.3");
        Tree->SetString(OsKey, "CurrentBuildNumber", "19045");
        Tree->SetString(OsKey, "RegisteredOwner", "Ada Lovelace");
        Tree->SetString(OsKey, "RegisteredOrganization", "Analytical Engines");
    }

    // The value names asked, in order, once per query.
    std::vector<std::string> Queries() const {
        // Queries are listed whatever their result, so a failed one counts as asked too.
        std::vector<std::string> names;
        for (const TRegistryCall& call : Calls)
            if (call.Kind == TRegistryCallKind::Query)
                names.push_back(call.ValueName);
        return names;
    }
    bool WasQueried(const std::string& Name) const {
        std::vector<std::string> names = Queries();
        return std::find(names.begin(), names.end(), Name) != names.end();
    }
    // Refused attempts are included, which lets a test see the whole sequence of rights tried
    // before one was granted.
    std::vector<REGSAM> OpenRights() const {
        std::vector<REGSAM> rights;
        for (const TRegistryCall& call : Calls)
            if (call.Kind == TRegistryCallKind::Open)
                rights.push_back(call.Access);
        return rights;
    }
    // Every key opened was closed, and nothing is open any more.
    void ExpectKeysClosed() const {
        // Only successful calls are counted, because an open that was refused leaves nothing to
        // close.
        auto count = [this](TRegistryCallKind Kind) {
            return std::count_if(Calls.begin(), Calls.end(), [Kind](const TRegistryCall& Call) {
                return Call.Kind == Kind && Call.Result == ERROR_SUCCESS;
            });
        };
        EXPECT_EQ(count(TRegistryCallKind::Open), count(TRegistryCallKind::Close));
        // Equal counts alone would miss a key opened before Calls was last cleared; the registry's
        // own count covers that.
        EXPECT_EQ(RegistryOpenKeyCount(), 0);
    }

    // Shared with the registry through RegistryUseTree. Assigning a new tree here does not replace
    // the installed one until RegistryUseTree is called again.
    std::shared_ptr<TRegistryTree> Tree = std::make_shared<TRegistryTree>();
    // Grows over the whole test unless cleared, so when a test constructs two records their calls
    // follow each other here.
    std::vector<TRegistryCall> Calls;
};

TEST_F(SystemInfoTest, CpuInfoReadsItsFourValuesInOrder) {
    AddProcessor();
    TCPU_Info cpu;
    EXPECT_EQ(cpu.CPUName, "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz");
    EXPECT_EQ(cpu.VendorID, "GenuineIntel");
    EXPECT_EQ(cpu.CoreID, "Intel64 Family 6 Model 158 Stepping 10");
    EXPECT_EQ(cpu.WindowsMHz, 3192);
    // A string is asked for its size, then fetched; the number is fetched in one query.
    EXPECT_EQ(Queries(), (std::vector<std::string>{"ProcessorNameString", "ProcessorNameString",
                                                   "VendorIdentifier", "VendorIdentifier",
                                                   "Identifier", "Identifier", "~Mhz"}));
    // With nothing denied the widest right is granted at once, so exactly one open is expected.
    EXPECT_EQ(OpenRights(), std::vector<REGSAM>{KEY_READ});
    EXPECT_EQ(Calls.front().Path, CpuKey);
    ExpectKeysClosed();
}

TEST_F(SystemInfoTest, OsInfoReadsItsFiveValuesInOrder) {
    AddOperatingSystem();
    TOS_Info os;
    EXPECT_EQ(os.OSName, "Windows 10 Pro");
    EXPECT_EQ(os.Version, "6.3");
    EXPECT_EQ(os.Build, "19045");
    EXPECT_EQ(os.RegisteredOwner, "Ada Lovelace");
    EXPECT_EQ(os.RegisteredOrganization, "Analytical Engines");
    // All five values are strings, so each name appears twice, ten queries in all.
    EXPECT_EQ(Queries(),
              (std::vector<std::string>{"ProductName", "ProductName", "CurrentVersion",
                                        "CurrentVersion", "CurrentBuildNumber",
                                        "CurrentBuildNumber", "RegisteredOwner", "RegisteredOwner",
                                        "RegisteredOrganization", "RegisteredOrganization"}));
    EXPECT_EQ(Calls.front().Path, OsKey);
    ExpectKeysClosed();
}

// One stored form of the processor name and the text expected from it. Data holds the exact bytes,
// including any terminator; when Present is false, Type and Data are not used.
struct TStringCase {
    const char* Label;
    bool Present;
    DWORD Type;
    std::string Data;
    std::string Expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// the type; otherwise failures would show the struct's raw bytes.
void PrintTo(const TStringCase& Case, std::ostream* Out) {
    *Out << Case.Label;
}

class StringValueTest : public SystemInfoTest, public testing::WithParamInterface<TStringCase> {};

// The usual name is left out first, so that the case's raw bytes, or nothing, stand in its place
// beside three ordinary values.
TEST_P(StringValueTest, TextIsTakenAsStoredUpToTheFirstNul) {
    const TStringCase& c = GetParam();
    AddProcessor("ProcessorNameString");
    if (c.Present)
        Tree->SetRaw(CpuKey, "ProcessorNameString", c.Type, Bytes(c.Data));
    TCPU_Info cpu;
    EXPECT_EQ(cpu.CPUName, c.Expected);
    // The frequency is read last, so a correct number here shows that the odd string stopped
    // nothing.
    EXPECT_EQ(cpu.WindowsMHz, 3192) << "the later values are still read";
    ExpectKeysClosed();
}

using namespace std::string_literals;
// The s suffix keeps embedded NULs: "Genuine\0Intel\0"s stores 14 bytes and reads as "Genuine".
// "abc" has no terminator at all, and "" stores zero bytes where "\0"s stores one. With zero bytes
// even REG_BINARY gives an empty text instead of a type error.
INSTANTIATE_TEST_SUITE_P(
    Cases, StringValueTest,
    testing::Values(TStringCase{"LeadingBlanksKept", true, REG_SZ, "   Intel(R) Xeon(R)\0"s,
                                "   Intel(R) Xeon(R)"},
                    TStringCase{"TrailingBlanksKept", true, REG_SZ, "AMD Ryzen   \0"s,
                                "AMD Ryzen   "},
                    TStringCase{"NulInTheMiddleCuts", true, REG_SZ, "Genuine\0Intel\0"s, "Genuine"},
                    TStringCase{"ExpandStringUnexpanded", true, REG_EXPAND_SZ, "%SystemRoot%\\x\0"s,
                                "%SystemRoot%\\x"},
                    TStringCase{"MissingTerminatorTolerated", true, REG_SZ, "abc", "abc"},
                    TStringCase{"EmptyString", true, REG_SZ, "\0"s, ""},
                    TStringCase{"ZeroSizeString", true, REG_SZ, "", ""},
                    TStringCase{"ZeroSizeOfOtherType", true, REG_BINARY, "", ""},
                    TStringCase{"Missing", false, REG_SZ, "", ""}),
    [](const testing::TestParamInfo<TStringCase>& Info) { return Info.param.Label; });

// One stored value that must make the processor record throw. NotRead lists the values that follow
// it in reading order, which must not be queried.
struct TFailureCase {
    const char* Label;
    const char* ValueName;
    DWORD Type;
    std::string Data;
    bool Remove; // leave the value out instead of storing Data
    std::string Message;
    std::vector<std::string> NotRead;
};

void PrintTo(const TFailureCase& Case, std::ostream* Out) {
    *Out << Case.Label;
}

class CpuFailureTest : public SystemInfoTest, public testing::WithParamInterface<TFailureCase> {};

TEST_P(CpuFailureTest, FirstFailingReadStopsWithItsMessage) {
    const TFailureCase& c = GetParam();
    AddProcessor(c.ValueName);
    if (!c.Remove)
        Tree->SetRaw(CpuKey, c.ValueName, c.Type, Bytes(c.Data));

    // The lambda only constructs the record, since the reading and the throwing both happen in the
    // constructor.
    EXPECT_EQ(RegistryErrorOf([] { TCPU_Info cpu; }), c.Message);
    for (const std::string& name : c.NotRead)
        EXPECT_FALSE(WasQueried(name)) << name;
    // The key has to be closed even though the constructor did not finish.
    ExpectKeysClosed();
}

// For the number, size decides before type: "3192\0"s is five bytes, does not fit and fails as
// missing data, while "319\0"s is four bytes, fits and is refused for its type. The four binary
// bytes 78 0c 00 00 would spell 3192 in little-endian order, yet they are refused as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, CpuFailureTest,
    testing::Values(
        TFailureCase{"VendorAsDword",
                     "VendorIdentifier",
                     REG_DWORD,
                     "\x01\x02\x03\x04"s,
                     false,
                     "Invalid data type for 'VendorIdentifier'",
                     {"Identifier", "~Mhz"}},
        TFailureCase{"NameAsBinary",
                     "ProcessorNameString",
                     REG_BINARY,
                     "Intel",
                     false,
                     "Invalid data type for 'ProcessorNameString'",
                     {"VendorIdentifier", "Identifier", "~Mhz"}},
        TFailureCase{
            "MhzMissing", "~Mhz", REG_DWORD, "", true, "Failed to get data for '~Mhz'", {}},
        TFailureCase{"MhzLongerThanFourBytes",
                     "~Mhz",
                     REG_BINARY,
                     "\x80\x0c\0\0\0\0\0\0"s,
                     false,
                     "Failed to get data for '~Mhz'",
                     {}},
        TFailureCase{"MhzAsLongString",
                     "~Mhz",
                     REG_SZ,
                     "3192\0"s,
                     false,
                     "Failed to get data for '~Mhz'",
                     {}},
        TFailureCase{"MhzAsShortString",
                     "~Mhz",
                     REG_SZ,
                     "319\0"s,
                     false,
                     "Invalid data type for '~Mhz'",
                     {}},
        TFailureCase{"MhzAsFourBinaryBytes",
                     "~Mhz",
                     REG_BINARY,
                     "\x78\x0c\0\0"s,
                     false,
                     "Invalid data type for '~Mhz'",
                     {}}),
    [](const testing::TestParamInfo<TFailureCase>& Info) { return Info.param.Label; });

// Only the frequency is stored, so this also relies on missing strings reading as empty. The
// stored 0xFFFFFFFF comes back as -1 because the field is a signed 32-bit number.
TEST_F(SystemInfoTest, MhzIsFoundWhateverTheCaseOfItsNameAndIsSigned) {
    struct TCase {
        const char* StoredName;
        DWORD Stored;
        int32_t Expected;
    };
    for (const TCase& c : {TCase{"~MHZ", 3600, 3600}, TCase{"~mhz", 0xFFFFFFFF, -1}}) {
        SCOPED_TRACE(c.StoredName);
        // A fresh tree for each case, so that the value stored under the first spelling cannot
        // answer for the second.
        Tree = std::make_shared<TRegistryTree>();
        RegistryUseTree(Tree);
        Tree->SetDword(CpuKey, c.StoredName, c.Stored);
        EXPECT_EQ(TCPU_Info().WindowsMHz, c.Expected);
    }
}

TEST_F(SystemInfoTest, OsInfoStopsAtAValueOfTheWrongType) {
    AddOperatingSystem();
    // Replaces the text "6.3" with a number. This is the second value read, so the third,
    // CurrentBuildNumber, must not be asked for.
    Tree->SetDword(OsKey, "CurrentVersion", 10);
    EXPECT_EQ(RegistryErrorOf([] { TOS_Info os; }), "Invalid data type for 'CurrentVersion'");
    EXPECT_FALSE(WasQueried("CurrentBuildNumber"));
    ExpectKeysClosed();
}

TEST_F(SystemInfoTest, MissingKeysEmptyTheOsRecordButFailTheProcessorRecord) {
    // Only parent keys exist, so opening the full paths fails. The operating system record holds
    // nothing but strings, which may be missing; the processor record also needs a number, which
    // may not.
    Tree->AddKey("HARDWARE\\DESCRIPTION\\System");
    Tree->AddKey("SOFTWARE\\Microsoft");

    TOS_Info os;
    for (const std::string* field :
         {&os.OSName, &os.Version, &os.Build, &os.RegisteredOwner, &os.RegisteredOrganization})
        EXPECT_EQ(*field, "");
    EXPECT_EQ(RegistryErrorOf([] { TCPU_Info cpu; }), "Failed to get data for '~Mhz'");
    // Each record tried all three rights and went on to read from the unopened key.
    EXPECT_EQ(OpenRights(), (std::vector<REGSAM>{KEY_READ, ReducedRead, KEY_QUERY_VALUE, KEY_READ,
                                                 ReducedRead, KEY_QUERY_VALUE}));
    EXPECT_TRUE(WasQueried("RegisteredOrganization"));
    ExpectKeysClosed();
}

TEST_F(SystemInfoTest, AccessRightsAreTriedFromWidestToNarrowest) {
    struct TCase {
        REGSAM Denied;
        std::vector<REGSAM> Tried;
        bool Opened;
    };
    // Each denied right rules out the masks containing it: KEY_NOTIFY is only in KEY_READ,
    // KEY_ENUMERATE_SUB_KEYS is in the first two, and KEY_QUERY_VALUE is in all three, so the last
    // case opens nothing and yields empty fields without an exception.
    const TCase cases[] = {
        {0, {KEY_READ}, true},
        {KEY_NOTIFY, {KEY_READ, ReducedRead}, true},
        {KEY_ENUMERATE_SUB_KEYS, {KEY_READ, ReducedRead, KEY_QUERY_VALUE}, true},
        {KEY_QUERY_VALUE, {KEY_READ, ReducedRead, KEY_QUERY_VALUE}, false},
    };
    AddOperatingSystem();
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "denied " << c.Denied);
        // Drops the previous case's calls, so that the rights and the close count belong to this
        // record alone.
        Calls.clear();
        RegistryDenyAccess(c.Denied);
        TOS_Info os;
        EXPECT_EQ(OpenRights(), c.Tried);
        EXPECT_EQ(os.OSName, c.Opened ? "Windows 10 Pro" : "");
        EXPECT_EQ(os.RegisteredOrganization, c.Opened ? "Analytical Engines" : "");
        ExpectKeysClosed();
    }
}

TEST(SystemInfoLive, ThisMachineIsDescribed) {
    // This test has no fixture, so it selects the live source itself instead of relying on what
    // ran before.
    RegistryUseTree(nullptr);
    TCPU_Info cpu;
    EXPECT_NE(cpu.CPUName, "");
    EXPECT_NE(cpu.VendorID, "");
    EXPECT_GT(cpu.WindowsMHz, 0);

    TOS_Info os;
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    // On a live machine the build is the kernel release that uname reports, and the organization
    // stays empty.
    EXPECT_EQ(os.Build, names.release);
    EXPECT_EQ(os.RegisteredOrganization, "");
    EXPECT_EQ(RegistryOpenKeyCount(), 0);
}

} // namespace
