// The lists the user types: one rule for commas and blanks in every list a test takes, and
// names in any case.

#include "hierarchy/ListText.h"
#include "hierarchy/BandwidthSweep.h"
#include "hierarchy/CoreToCore.h"
#include "hierarchy/LoadedLatency.h"
#include "hierarchy/NumaMatrix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vemra::hierarchy {
namespace {

// An empty text still gives one part, the empty one, and a trailing comma adds a last empty part,
// so a caller can tell a forgotten entry from a shorter list. Blanks inside a part stay, and so
// does its case: lowering it is left to the parsers.
TEST(SplitList, PartsWithoutTheirBlanksAndEmptyPartsKept) {
    const struct {
        const char* text;
        std::vector<std::string> parts;
    } cases[] = {
        {"read", {"read"}}, {" read ,\tcopy ", {"read", "copy"}},
        {"", {""}},         {"a,,b", {"a", "", "b"}},
        {"a,", {"a", ""}},  {" Mixed Case ", {"Mixed Case"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitList(c.text), c.parts) << "'" << c.text << "'";
}

TEST(SplitList, EveryListOfEveryTestTakesBlanksAndCaseAlike) {
    EXPECT_EQ(ParseKernelList(" Copy , read"), (std::vector<std::string>{"copy", "read"}));
    // The second argument is the count that ALL stands for, so with 4 the list " 1 , ALL" becomes
    // 1 and 4.
    EXPECT_EQ(ParseThreadList(" 1 , ALL", 4), (std::vector<unsigned>{1, 4}));
    EXPECT_EQ(ParseHandoffKinds(" CAS , handoff").size(), 2u);
    // A dash makes an inclusive range, with blanks allowed around it: 0 - 1 gives 0 and 1.
    EXPECT_EQ(ParseProcessorList(" 0 - 1 , 3"), (std::vector<unsigned>{0, 1, 3}));
    EXPECT_EQ(ParseNumaKinds(" Bandwidth , latency"),
              (std::vector<std::string>{"bandwidth", "latency"}));
    EXPECT_EQ(ParseNodeList(" 0 - 1 , 3", "from"), (std::vector<unsigned>{0, 1, 3}));
    // The delays come back in rising order, not in the order typed.
    EXPECT_EQ(ParseDelayList(" 10 , 0"), (std::vector<uint64_t>{0, 10}));
}

TEST(SplitList, AnEmptyPartIsRefusedByEveryList) {
    // The empty part stands in the middle, at the end, at the front and as the whole text across
    // these calls.
    EXPECT_THROW(ParseKernelList("read,,copy"), SettingError);
    EXPECT_THROW(ParseThreadList("1,", 4), SettingError);
    EXPECT_THROW(ParseHandoffKinds(",cas"), SettingError);
    EXPECT_THROW(ParseProcessorList("0,,1"), SettingError);
    EXPECT_THROW(ParseNumaKinds(""), SettingError);
    EXPECT_THROW(ParseNodeList("0,", "to"), SettingError);
    EXPECT_THROW(ParseDelayList("5,,10"), SettingError);
}

} // namespace
} // namespace vemra::hierarchy
