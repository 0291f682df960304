// Reading a vemra-result JSON document: the envelope, then the points of each test.

#include "hierarchy/Sizes.h"
#include "resultfile/ReaderParts.h"
#include "resultfile/ResultFile.h"
#include "resultfile/ResultReader.h"
#include "resultfile/Text.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <unordered_set>

namespace vemra::resultfile {

namespace {

using nlohmann::json;

// Deeper than any result file, shallow enough that nothing recursive can run out of stack.
constexpr int MaxNesting = 64;
// Far more values than any result holds (a sweep has hundreds of points), few enough that the
// parsed document stays within a few hundred MB: a 64 MiB file of "{}," would otherwise make
// over twenty million objects.
constexpr size_t MaxValues = 1'000'000;

// The one way out for input this reader will not take. Being noreturn, it lets callers such as
// Parse end a branch with it and return nothing there.
[[noreturn]] void Refuse(const std::string& Reason) {
    throw ResultReadError(Reason);
}

std::string Quoted(std::string_view Text) {
    return "\"" + Printable(Text) + "\"";
}

// Refuses nesting deeper than MaxNesting and more than MaxValues values (counted by their
// separators and containers) before the parser sees the text.
void CheckShape(std::string_view Text) {
    // A small scanner that tracks just strings and containers. It does not check the grammar,
    // which is left to the parser that runs after it.
    int depth = 0;
    size_t values = 0;
    bool inString = false;
    for (size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        if (inString) {
            // An escaped character is skipped whole, so the quote in \" does not end the string. A
            // backslash at the very end moves i past the size and the loop simply stops.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            // 64 open containers pass and the 65th is refused.
            if (++depth > MaxNesting)
                Refuse("not a vemra result: nested more than " + std::to_string(MaxNesting) +
                       " levels deep");
            ++values;
        } else if (c == '}' || c == ']') {
            // Unmatched closers can take this below 0. That lets nothing deep through, as the
            // parser stops at the first such closer.
            --depth;
        } else if (c == ',') {
            // Commas and containers together fall at most one short of the real number of values:
            // [1,2,3] counts 1 for the list and 2 for the commas, 3 in all, for four values.
            ++values;
        }
        // Tested inside the loop, so an oversized text is given up at the limit and not scanned to
        // its end.
        if (values > MaxValues)
            Refuse("not a vemra result: more than " + std::to_string(MaxValues) + " values");
    }
}

// Turns the parser's exceptions into ResultReadError with a reason a user can read. The order of
// the handlers matters: json::exception is the base of the other two and would hide them if it
// came first.
json Parse(std::string_view Text) {
    if (Text.empty())
        Refuse("empty file");
    CheckShape(Text);
    try {
        return json::parse(Text.begin(), Text.end());
    } catch (const json::parse_error& e) {
        // The parser counts bytes from 1 and counts the end of input as one more: for the one-byte
        // text "{" the error is at byte 2, past the size of 1, so the text was cut off. An error
        // at or before the last byte is a syntax error.
        if (e.byte > Text.size()) // the end of the input was read
            Refuse("truncated: the JSON ends before the document is complete");
        Refuse("not JSON: syntax error at byte " + std::to_string(e.byte));
    } catch (const json::out_of_range&) {
        // Reached by a number too large for a double, such as 1e999.
        Refuse("not JSON: a number is out of range");
    } catch (const json::exception&) {
        Refuse("not JSON");
    }
}

// The wording carries its article because it is set straight into messages of the form "is a text,
// not a number".
const char* TypeName(const json& Value) {
    switch (Value.type()) {
    case json::value_t::object:
        return "an object";
    case json::value_t::array:
        return "a list";
    case json::value_t::string:
        return "a text";
    case json::value_t::boolean:
        return "true or false";
    case json::value_t::null:
        return "null";
    default:
        return "a number";
    }
}

// One object of the document, named for the messages ("the document", "point 3").
class Fields {
public:
    // Keeps a reference, not a copy, so the JSON value must outlive this object. Checking for an
    // object here lets the getters call find without testing the type again.
    Fields(const json& Object, std::string Where) : FObject(Object), FWhere(std::move(Where)) {
        if (!Object.is_object())
            Refuse(FWhere + " is " + TypeName(Object) + ", not an object");
    }

    // number_float stands for a number of whatever kind, so both 5 and 5.0 pass; other types must
    // match exactly. The reference returned points into the document and lives as long as it does.
    const json& Get(const char* Name, json::value_t Type, const char* TypeText) const {
        const auto found = FObject.find(Name);
        if (found == FObject.end())
            Refuse(FWhere + " has no \"" + Name + "\"");
        const bool number = Type == json::value_t::number_float && found->is_number();
        if (!number && found->type() != Type)
            Refuse(Mistyped(Name, *found, TypeText));
        return *found;
    }
    std::string Text(const char* Name) const {
        return Get(Name, json::value_t::string, "a text").get<std::string>();
    }
    bool Bool(const char* Name) const {
        return Get(Name, json::value_t::boolean, "true or false").get<bool>();
    }
    const json& Object(const char* Name) const {
        return Get(Name, json::value_t::object, "an object");
    }
    const json& List(const char* Name) const { return Get(Name, json::value_t::array, "a list"); }
    // A whole number of at least Minimum.
    uint64_t Whole(const char* Name, uint64_t Minimum = 0) const {
        const auto found = FObject.find(Name);
        if (found == FObject.end())
            Refuse(FWhere + " has no \"" + Name + "\"");
        // The parser stores a whole number without a minus sign as unsigned, and is_number_integer
        // is true of both kinds, so integer but not unsigned means it was written with a minus.
        if (found->is_number_integer() && !found->is_number_unsigned())
            Refuse(FWhere + ": \"" + Name + "\" is negative");
        // 3.0 is stored as a float and is refused here, as is an integer too large for 64 bits,
        // which the parser also turns into a float.
        if (!found->is_number_unsigned())
            Refuse(Mistyped(Name, *found, "a whole number"));
        const uint64_t value = found->get<uint64_t>();
        if (value < Minimum)
            Refuse(FWhere + ": \"" + Name + "\" is " + std::to_string(value) + ", less than " +
                   std::to_string(Minimum));
        return value;
    }
    // A finite number, at least 0 (or above 0 when Positive).
    double Number(const char* Name, bool Positive) const {
        const double value = Get(Name, json::value_t::number_float, "a number").get<double>();
        // Comes before the comparisons because a NaN would compare false in both and slip through.
        if (!std::isfinite(value))
            Refuse(FWhere + ": \"" + Name + "\" is not a finite number");
        if (value < 0)
            Refuse(FWhere + ": \"" + Name + "\" is negative");
        if (Positive && value == 0)
            Refuse(FWhere + ": \"" + Name + "\" is 0");
        return value;
    }

private:
    std::string Mistyped(const char* Name, const json& Value, const char* Expected) const {
        return FWhere + ": \"" + Name + "\" is " + TypeName(Value) + ", not " + Expected;
    }

    const json& FObject;
    std::string FWhere;
};

// Messages count from 1: index 0 is "point 1".
std::string PointName(size_t Index) {
    return "point " + std::to_string(Index + 1);
}

void LatencySweepPoints(const json& Points, ResultData& Data) {
    for (size_t i = 0; i < Points.size(); ++i) {
        const Fields p(Points[i], PointName(i));
        const uint64_t bytes = p.Whole("bytes", 1);
        ResultPoint point;
        point.key = std::to_string(bytes);
        point.label = hierarchy::SizeName(bytes);
        point.value = p.Number("ns", true);
        // Read for its checks alone, as is tsc_ticks below: a missing or bad value refuses the
        // file, though the value itself is not kept.
        p.Number("ns_median", true);
        point.cv = p.Number("cv", false);
        p.Number("tsc_ticks", false);
        Data.points.push_back(std::move(point));
    }
}

void BandwidthSweepPoints(const json& Points, ResultData& Data) {
    for (size_t i = 0; i < Points.size(); ++i) {
        const Fields p(Points[i], PointName(i));
        const std::string kernel = p.Text("kernel");
        if (kernel.empty())
            Refuse(PointName(i) + ": \"kernel\" is empty");
        const uint64_t threads = p.Whole("threads", 1);
        const uint64_t bytes = p.Whole("bytes", 1);
        ResultPoint point;
        // For example "copy/4/32768": the same kernel may appear at many thread counts and sizes,
        // so it takes all three to tell one point from another.
        point.key = kernel + "/" + std::to_string(threads) + "/" + std::to_string(bytes);
        point.label = kernel + " " + std::to_string(threads) +
                      (threads == 1 ? " thread " : " threads ") + hierarchy::SizeName(bytes);
        point.value = p.Number("gb_s", true);
        p.Number("gb_s_median", true);
        point.cv = p.Number("cv", false);
        Data.points.push_back(std::move(point));
    }
}

void LabelledPoints(const json& Points, ResultData& Data) {
    for (size_t i = 0; i < Points.size(); ++i) {
        const Fields p(Points[i], PointName(i));
        const std::string label = p.Text("label");
        ResultPoint point;
        point.key = LabelKey(label);
        // Emptiness is judged on the key, not the raw label, since the key is what must tell the
        // points apart.
        if (point.key.empty())
            Refuse(PointName(i) + ": \"label\" is empty");
        point.label = std::string(TrimLabel(label));
        point.value = p.Number("value", true);
        Data.points.push_back(std::move(point));
    }
}

// Tests without chart points compare their result fields; those at or below 0 (an adjusted
// time can be negative) have no ratio and are left out.
void SummaryPoints(const json& Summary, ResultData& Data) {
    // The parser keeps an object's fields sorted by name, so the points come out in that order and
    // not in the file's. A field that is not a number refuses the file, while one at or below 0 is
    // just skipped.
    for (const auto& [name, value] : Summary.items()) {
        if (!value.is_number())
            Refuse("summary: \"" + Printable(name) + "\" is " + TypeName(value) + ", not a number");
        const double number = value.get<double>();
        if (!std::isfinite(number))
            Refuse("summary: \"" + Printable(name) + "\" is not a finite number");
        if (number > 0)
            Data.points.push_back({name, name, number, std::nullopt});
    }
}

void Settings(const json& Object, ResultData& Data) {
    // Fractions, nulls, lists and objects match no branch and are dropped without an error. Whole
    // numbers are kept as their decimal text, negative ones included.
    for (const auto& [name, value] : Object.items()) {
        if (value.is_string())
            Data.settings.emplace_back(name, value.get<std::string>());
        else if (value.is_boolean())
            Data.settings.emplace_back(name, value.get<bool>() ? "true" : "false");
        else if (value.is_number_integer())
            Data.settings.emplace_back(name, value.dump());
    }
}

// What sets one test apart from another: how its figures are named and judged, and which function
// turns its points into ResultData.
struct TestKind {
    const char* name;
    bool higher_is_better;
    const char* unit;
    const char* key_name;
    void (*points)(const json&, ResultData&);
    bool summary; // the result fields are the figures
};

// The names are matched exactly against the document's "test", so a test without a row here is
// refused as unknown.
constexpr TestKind Tests[] = {
    {"latency-sweep", false, "ns", "size", LatencySweepPoints, false},
    {"bandwidth-sweep", true, "GB/s", "kernel, threads, size", BandwidthSweepPoints, false},
    {"latency-graph", true, "assignments/s", "size (kB)", LabelledPoints, false},
    {"bandwidth", true, "B/s", "iteration", LabelledPoints, false},
    {"overhead", false, "s", "figure", LabelledPoints, true},
    {"latency", false, "s", "figure", LabelledPoints, true},
    {"info", true, "", "figure", LabelledPoints, false},
};

} // namespace

// Works from the outside in: shape and syntax, format and version, the envelope, the test's row in
// Tests, then its points. Each step relies on the ones before it, and a refusal throws, so a
// caller gets a complete ResultData or none.
ResultData ParseResultJson(std::string_view Text) {
    const json document = Parse(Text);
    if (!document.is_object())
        Refuse("not a vemra result: the JSON is " + std::string(TypeName(document)) +
               ", not an object");
    const Fields doc(document, "the document");
    // Asked before doc.Text would ask, so that unrelated JSON is called not a vemra result instead
    // of a document lacking a field.
    if (!document.contains("format"))
        Refuse("not a vemra result: the JSON has no \"format\"");
    const std::string format = doc.Text("format");
    if (format != ResultFormat)
        Refuse("another format: " + Quoted(format) + ", not \"" + ResultFormat + "\"");
    const json& version = doc.Get("format_version", json::value_t::number_float, "a number");
    if (!version.is_number_integer())
        Refuse("the document: \"format_version\" is not a whole number");
    // The unsigned test must come first: a negative version read as uint64_t would wrap to a huge
    // number and be reported as too new. Negative ones and 0 fall to the next check.
    if (version.is_number_unsigned() && version.get<uint64_t>() > ResultFormatVersion)
        Refuse("format_version " + version.dump() + " is newer than this vemra reads (" +
               std::to_string(ResultFormatVersion) + ")");
    if (version.get<int64_t>() < 1)
        Refuse("format_version " + version.dump() + " is not a version");

    ResultData data;
    data.kind = "json";
    data.vemra_version = doc.Text("vemra_version");
    data.created = doc.Text("created");
    data.test = doc.Text("test");
    data.complete = doc.Bool("complete");
    const json& settings = doc.Object("settings");
    // Must be present and an object, but nothing in it is used here.
    doc.Object("machine");
    const json& clock = doc.Object("clock");
    const json& points = doc.List("points");
    const json& summary = doc.Object("summary");

    const TestKind* kind = nullptr;
    for (const TestKind& t : Tests)
        if (data.test == t.name)
            kind = &t;
    if (!kind)
        Refuse("unknown test " + Quoted(data.test));
    data.higher_is_better = kind->higher_is_better;
    data.unit = kind->unit;
    data.key_name = kind->key_name;

    // These calls check the settings and discard the values; Settings below does the copying.
    // huge_page_bytes_obtained has no minimum, so 0 is accepted.
    if (data.test == "latency-sweep") {
        const Fields s(settings, "settings");
        s.Whole("max_bytes", 1);
        s.Text("pages");
        s.Text("pattern");
        s.Whole("repeats", 1);
        s.Whole("huge_page_bytes_obtained");
    }
    Settings(settings, data);

    // The warnings may be missing, which leaves the list empty, but when present, even as null,
    // they must be a list of texts.
    if (const auto warnings = clock.find("warnings"); warnings != clock.end()) {
        if (!warnings->is_array())
            Refuse("clock: \"warnings\" is " + std::string(TypeName(*warnings)) + ", not a list");
        for (const json& w : *warnings) {
            if (!w.is_string())
                Refuse("clock: a warning is " + std::string(TypeName(w)) + ", not a text");
            data.clock_warnings.push_back(w.get<std::string>());
        }
    }

    kind->points(points, data);
    // The summary steps in just for tests marked for it, and only when their list of points is
    // empty. For the others an empty list passes and gives a result without points.
    if (kind->summary && data.points.empty())
        SummaryPoints(summary, data);

    // Keys have to be unique for a point to be found by its key. Two latency-sweep points of 32768
    // bytes share the key "32768", so the later one is refused by its position in the list.
    std::unordered_set<std::string> keys;
    for (size_t i = 0; i < data.points.size(); ++i)
        if (!keys.insert(data.points[i].key).second)
            Refuse(PointName(i) + " repeats an earlier point (" + Printable(data.points[i].label) +
                   ")");
    return data;
}

} // namespace vemra::resultfile
