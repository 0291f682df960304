/*
 * Keeps the table of test rows, filled by the RegisterTest constructors and sorted by name, and
 * answers questions about a row. Whether a series holds times decides both its better direction
 * and its range, through IsTimeSeries.
 */
#include "model/Tests.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace vemra::model {

namespace {

// The local static is built on first call, so rows can register from static objects in other files
// whatever their initialisation order.
std::vector<TestInfo>& Registered() {
    static std::vector<TestInfo> rows;
    return rows;
}

} // namespace

RegisterTest::RegisterTest(TestInfo Row) {
    std::vector<TestInfo>& rows = Registered();
    const auto at =
        std::lower_bound(rows.begin(), rows.end(), Row, [](const auto& A, const auto& B) {
            return std::string_view(A.name) < std::string_view(B.name);
        });
    // lower_bound gives the first name not less than the new one, so a duplicate can only be here.
    if (at != rows.end() && std::string_view(at->name) == Row.name) {
        std::fprintf(stderr, "vemra: the test \"%s\" is registered twice\n", Row.name);
        std::abort();
    }
    // Inserting can move rows, so pointers from FindTest hold only once registration is over.
    rows.insert(at, std::move(Row));
}

const std::vector<TestInfo>& AllTests() {
    return Registered();
}

std::string XText(const TestInfo& Test, uint64_t X) {
    std::string text = Test.x_format;
    const size_t at = text.find("{}");
    return at == std::string::npos ? text : text.replace(at, 2, std::to_string(X));
}

bool HigherIsBetter(const TestInfo& Test, const SeriesKey& Key) {
    return IsTimeSeries(Test, Key) ? false : Test.higher_is_better;
}

bool IsTimeSeries(const TestInfo& Test, const SeriesKey& Key) {
    for (const char* kernel : Test.time_kernels)
        if (Key.variant == kernel)
            return true;
    return false;
}

FigureRange RangeOf(const TestInfo& Test, const SeriesKey& Key) {
    return IsTimeSeries(Test, Key) ? Test.time_range : Test.range;
}

std::string CalledWithoutArticle(const TestInfo& Test) {
    const std::string_view called = Test.called;
    return std::string(called.substr(0, 4) == "the " ? called.substr(4) : called);
}

const TestInfo* FindTest(std::string_view Name) {
    for (const TestInfo& test : AllTests())
        if (Name == test.name)
            return &test;
    return nullptr;
}

} // namespace vemra::model
