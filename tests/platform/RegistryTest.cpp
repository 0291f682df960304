/*
 * Runs the registry calls for opening, querying and closing keys against a small in-memory tree.
 * The fixture installs that tree before each of its tests; the installed tree, the denied rights
 * and the count of open keys live outside the fixture, so TearDown resets the first two and
 * requires the count to be zero. Each test therefore has to close the handles it opens. The size
 * protocol is covered by a table of parameterised cases, and the last test uses TRegistryTree
 * directly, without handles.
 */
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Holds no root name; the tests open it beneath HKEY_LOCAL_MACHINE.
const char* const KeyPath = "SOFTWARE\\Vemra\\Test";

// Puts a small tree in place of the live one and undoes every seam afterwards.
class RegistryTest : public testing::Test {
protected:
    void SetUp() override {
        auto tree = std::make_shared<TRegistryTree>();
        tree->SetString(KeyPath, "Name", "abc");
        // Four different bytes, so that the stored byte order can be seen in the query test.
        tree->SetDword(KeyPath, "Number", 0x12345678);
        RegistryUseTree(tree);
    }
    void TearDown() override {
        RegistryUseTree(nullptr);
        RegistryDenyAccess(0);
        // TearDown also runs after a failed ASSERT, so a test cut short before its RegCloseKey
        // calls reports the open key here too.
        EXPECT_EQ(RegistryOpenKeyCount(), 0) << "a test left a key open";
    }

    // Opens KeyPath with Rights; the test closes it.
    HKEY Open(REGSAM Rights = KEY_READ) {
        HKEY key = nullptr;
        // An ASSERT cannot be used in a function that returns a value, so a failed open is
        // recorded and the caller goes on with whatever handle it gets.
        EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, KeyPath, 0, Rights, &key), ERROR_SUCCESS);
        return key;
    }
};

struct TQueryCase {
    const char* Label;
    const char* ValueName;
    int BufferSize; // -1: no buffer, only the size is asked
    LONG Status;
    // This and Type are not compared when the status is ERROR_FILE_NOT_FOUND.
    DWORD ReportedSize;
    DWORD Type;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TQueryCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const TQueryCase& Case, std::ostream* Out) {
    *Out << Case.Label;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one from RegistryTest.
class RegistryQueryTest : public RegistryTest, public testing::WithParamInterface<TQueryCase> {};

TEST_P(RegistryQueryTest, FollowsTheSizeProtocol) {
    const TQueryCase& c = GetParam();
    HKEY key = Open();
    // The 0xEE filling and the odd starting type keep untouched output from passing as a result.
    std::vector<uint8_t> buffer(c.BufferSize < 0 ? 0 : c.BufferSize, 0xEE);
    DWORD type = 0xDEAD;
    // Carries the buffer's capacity in and the value's full size out. With 3 bytes for "abc" and
    // its NUL, the call gives ERROR_MORE_DATA and reports 4.
    DWORD size = c.BufferSize < 0 ? 0 : c.BufferSize;
    LONG status = RegQueryValueExA(key, c.ValueName, nullptr, &type,
                                   c.BufferSize < 0 ? nullptr : buffer.data(), &size);
    EXPECT_EQ(status, c.Status);
    if (status != ERROR_FILE_NOT_FOUND) {
        EXPECT_EQ(size, c.ReportedSize);
        EXPECT_EQ(type, c.Type);
    }
    if (status == ERROR_SUCCESS && c.BufferSize > 0) {
        // The string includes its terminator, and 0x12345678 is expected with its lowest byte,
        // 0x78, first.
        const std::vector<uint8_t> stored = c.Type == REG_SZ
                                                ? std::vector<uint8_t>{'a', 'b', 'c', 0}
                                                : std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12};
        // Compares only the reported size: with the 16-byte buffer, the first 4 bytes.
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + size), stored);
    }
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

// The labels become part of the test names, so they must be unique and made of letters and digits
// only.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryQueryTest,
    testing::Values(TQueryCase{"SizeOnly", "Name", -1, ERROR_SUCCESS, 4, REG_SZ},
                    TQueryCase{"BufferTooSmall", "Name", 3, ERROR_MORE_DATA, 4, REG_SZ},
                    TQueryCase{"ExactBuffer", "Name", 4, ERROR_SUCCESS, 4, REG_SZ},
                    TQueryCase{"LargerBuffer", "Name", 16, ERROR_SUCCESS, 4, REG_SZ},
                    TQueryCase{"NameInOtherCase", "nAME", 4, ERROR_SUCCESS, 4, REG_SZ},
                    TQueryCase{"DwordLittleEndian", "NUMBER", 4, ERROR_SUCCESS, 4, REG_DWORD},
                    TQueryCase{"MissingValue", "Absent", 16, ERROR_FILE_NOT_FOUND, 0, 0}),
    [](const testing::TestParamInfo<TQueryCase>& Info) { return Info.param.Label; });

TEST_F(RegistryTest, OpeningAMissingKeyFailsAndHandsOutNoHandle) {
    // Starts as a non-null pointer, so the null check below proves that a failed open clears the
    // handle.
    HKEY key = reinterpret_cast<HKEY>(this);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vemra\\Absent", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(RegistryOpenKeyCount(), 0);
}

TEST_F(RegistryTest, KeyPathsIgnoreCaseAndOpenRelativeToAnOpenKey) {
    HKEY parent = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\VEMRA", 0, KEY_READ, &parent),
              ERROR_SUCCESS);
    HKEY child = nullptr;
    ASSERT_EQ(RegOpenKeyExA(parent, "test", 0, KEY_QUERY_VALUE, &child), ERROR_SUCCESS);
    EXPECT_EQ(RegistryOpenKeyCount(), 2);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(child, "Name", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(RegCloseKey(child), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(parent), ERROR_SUCCESS);
}

TEST_F(RegistryTest, ClosedAndUnopenedHandlesAreRefused) {
    HKEY key = Open();
    EXPECT_EQ(RegistryOpenKeyCount(), 1);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegistryOpenKeyCount(), 0);

    // A closed handle has to be recognised as such and refused with an error, for a second close
    // as well as for a query.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, nullptr, nullptr, &size),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExA(nullptr, "Name", nullptr, nullptr, nullptr, &size),
              ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, GrantsOnlyReadRightsThatAreNotDenied) {
    struct TCase {
        REGSAM Denied;
        REGSAM Desired;
        LONG Status;
    };
    // One forbidden or denied bit refuses the whole request. KEY_READ contains KEY_NOTIFY, so
    // denying that bit blocks it, while the next row asks for the other parts of KEY_READ and
    // succeeds. KEY_WOW64_64KEY picks a registry view and is not a right to be granted.
    const TCase cases[] = {
        {0, KEY_READ, ERROR_SUCCESS},
        {0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, ERROR_SUCCESS},
        {0, KEY_SET_VALUE, ERROR_ACCESS_DENIED},
        {0, KEY_READ | KEY_CREATE_SUB_KEY, ERROR_ACCESS_DENIED},
        {KEY_NOTIFY, KEY_READ, ERROR_ACCESS_DENIED},
        {KEY_NOTIFY, STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS,
         ERROR_SUCCESS},
        {KEY_ENUMERATE_SUB_KEYS, KEY_QUERY_VALUE, ERROR_SUCCESS},
        {KEY_QUERY_VALUE, KEY_QUERY_VALUE, ERROR_ACCESS_DENIED},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "denied " << c.Denied << ", desired " << c.Desired);
        RegistryDenyAccess(c.Denied);
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, KeyPath, 0, c.Desired, &key), c.Status);
        // A handle is handed out exactly when the open succeeds.
        EXPECT_EQ(key == nullptr, c.Status != ERROR_SUCCESS);
        if (key != nullptr)
            RegCloseKey(key);
    }
}

// The rights given at opening stay with the handle: the open succeeds with another read right, and
// the query is then refused even though it asks only for the size.
TEST_F(RegistryTest, QueryingNeedsTheQueryRight) {
    HKEY key = Open(KEY_ENUMERATE_SUB_KEYS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
    RegCloseKey(key);
}

TEST_F(RegistryTest, CallHookSeesEveryCallWithItsOutcome) {
    std::vector<TRegistryCall> calls;
    RegistrySetCallHook([&calls](const TRegistryCall& Call) { calls.push_back(Call); });
    HKEY key = Open(KEY_QUERY_VALUE);
    DWORD size = 0;
    RegQueryValueExA(key, "Absent", nullptr, nullptr, nullptr, &size);
    RegCloseKey(key);
    // The hook holds a reference to the local vector, so it must be removed before the test ends.
    // Doing it ahead of the ASSERT below covers an early return as well.
    RegistrySetCallHook(nullptr);

    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].Kind, TRegistryCallKind::Open);
    EXPECT_EQ(calls[0].Path, KeyPath);
    EXPECT_EQ(calls[0].Access, KEY_QUERY_VALUE);
    EXPECT_EQ(calls[1].Kind, TRegistryCallKind::Query);
    EXPECT_EQ(calls[1].ValueName, "Absent");
    EXPECT_EQ(calls[1].Result, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(calls[2].Kind, TRegistryCallKind::Close);
}

TEST_F(RegistryTest, AnOpenHandleKeepsItsTreeWhenAnotherIsInstalled) {
    HKEY key = Open();
    // SetUp kept no pointer to the first tree, so the open handle must keep it usable by itself.
    // New opens look in the empty tree and find nothing.
    RegistryUseTree(std::make_shared<TRegistryTree>());
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    HKEY again = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, KeyPath, 0, KEY_READ, &again),
              ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST(RegistryTree, StringsKeepEmbeddedNulsAndGainATerminator) {
    TRegistryTree tree;
    // The explicit length 5 is needed because a string built from the literal alone would stop at
    // the embedded NUL. The stored value has six bytes, the five given and one terminator.
    tree.SetString("A\\B", "Text", std::string("ab\0cd", 5), REG_EXPAND_SZ);
    const TRegistryValue* value = tree.FindValue("a\\b", "TEXT");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->Type, REG_EXPAND_SZ);
    EXPECT_EQ(value->Data, (std::vector<uint8_t>{'a', 'b', 0, 'c', 'd', 0}));
    // Setting a value under A\B also makes its parent A exist.
    EXPECT_TRUE(tree.HasKey("A"));
    EXPECT_FALSE(tree.HasKey("A\\B\\C"));
}

} // namespace
