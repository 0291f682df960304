// A vemra-result JSON document and the one result type, both ways: the writer and the reader
// of the points sit side by side and read their field names from the same test table.

#include "resultfile/ResultJson.h"

#include "hierarchy/Sizes.h"
#include "resultfile/ReaderParts.h"
#include "resultfile/ResultFile.h"
#include "resultfile/ResultReader.h"
#include "resultfile/Text.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <nlohmann/json.hpp>

namespace vemra::resultfile {

namespace {

using nlohmann::json;

// Deeper than any result file, shallow enough that nothing recursive can run out of stack.
constexpr int MaxNesting = 64;
// Far more values than any result holds (a sweep has hundreds of points), few enough that the
// parsed document stays within a few hundred MB: a 64 MiB file of "{}," would otherwise make
// over twenty million objects.
constexpr size_t MaxValues = 1'000'000;

std::string Quoted(std::string_view Text) {
    return "\"" + Printable(Text) + "\"";
}

// Refuses nesting deeper than MaxNesting and more than MaxValues values (counted by their
// separators and containers) before the parser sees the text.
void CheckShape(std::string_view Text) {
    // Each opening bracket and each comma counts one, so "[{},{}]" comes to 4: three containers
    // and a comma. Syntax is not judged here; the scan only has to tell strings from structure.
    int depth = 0;
    size_t values = 0;
    bool inString = false;
    for (size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        if (inString) {
            // Skips the escaped character, so that an escaped quote does not end the string early.
            // Brackets and commas inside a string count for nothing.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > MaxNesting)
                RefuseRead("not a vemra result: nested more than " + std::to_string(MaxNesting) +
                           " levels deep");
            ++values;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == ',') {
            ++values;
        }
        if (values > MaxValues)
            RefuseRead("not a vemra result: more than " + std::to_string(MaxValues) + " values");
    }
}

// The shape check runs first, since the parser builds the whole document in memory. The parser's
// exceptions are turned into the reader's own refusals. The code relies on RefuseRead not
// returning, here and after the other checks in this file.
json Parse(std::string_view Text) {
    if (Text.empty())
        RefuseRead("empty file");
    CheckShape(Text);
    try {
        return json::parse(Text.begin(), Text.end());
    } catch (const json::parse_error& e) {
        // An error past the last byte means the parser wanted more: in the 6 bytes {"a":1 it fails
        // at byte 7.
        if (e.byte > Text.size()) // the end of the input was read
            RefuseRead("truncated: the JSON ends before the document is complete");
        RefuseRead("not JSON: syntax error at byte " + std::to_string(e.byte));
    } catch (const json::out_of_range&) {
        // A number such as 1e999, which no double can hold, ends here and not as a syntax error.
        RefuseRead("not JSON: a number is out of range");
    } catch (const json::exception&) {
        RefuseRead("not JSON");
    }
}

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
    // Keeps a reference to Object, which must outlive this. Refusing anything but an object here
    // lets the getters call find without checking again.
    Fields(const json& Object, std::string Where) : FObject(Object), FWhere(std::move(Where)) {
        if (!Object.is_object())
            RefuseRead(FWhere + " is " + TypeName(Object) + ", not an object");
    }

    // Refuses a missing field or one of another type, and returns a reference into the document,
    // not a copy.
    const json& Get(const char* Name, json::value_t Type, const char* TypeText) const {
        const auto found = FObject.find(Name);
        if (found == FObject.end())
            RefuseRead(FWhere + " has no \"" + Name + "\"");
        // number_float stands for any number here: 12 is parsed as an unsigned integer and would
        // fail an exact comparison of types.
        const bool number = Type == json::value_t::number_float && found->is_number();
        if (!number && found->type() != Type)
            RefuseRead(Mistyped(Name, *found, TypeText));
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
    // Present and null; a missing field is refused where it is read.
    bool IsNull(const char* Name) const {
        const auto found = FObject.find(Name);
        return found != FObject.end() && found->is_null();
    }
    // A whole number of at least Minimum.
    uint64_t Whole(const char* Name, uint64_t Minimum = 0) const {
        const auto found = FObject.find(Name);
        if (found == FObject.end())
            RefuseRead(FWhere + " has no \"" + Name + "\"");
        // The parser stores 5 as unsigned, -5 as signed and 5.0 as floating point. So -5 is
        // refused here as negative, and 5.0 below as not a whole number.
        if (found->is_number_integer() && !found->is_number_unsigned())
            RefuseRead(FWhere + ": \"" + Name + "\" is negative");
        if (!found->is_number_unsigned())
            RefuseRead(Mistyped(Name, *found, "a whole number"));
        const uint64_t value = found->get<uint64_t>();
        if (value < Minimum)
            RefuseRead(FWhere + ": \"" + Name + "\" is " + std::to_string(value) + ", less than " +
                       std::to_string(Minimum));
        return value;
    }
    // A finite number, at least 0 (or above 0 when Positive).
    double Number(const char* Name, bool Positive) const {
        const double value = Get(Name, json::value_t::number_float, "a number").get<double>();
        if (!std::isfinite(value))
            RefuseRead(FWhere + ": \"" + Name + "\" is not a finite number");
        if (value < 0)
            RefuseRead(FWhere + ": \"" + Name + "\" is negative");
        // Best, median and labelled values are read with Positive set, a cv and the extra fields
        // without it, so those may be 0.
        if (Positive && value == 0)
            RefuseRead(FWhere + ": \"" + Name + "\" is 0");
        return value;
    }

private:
    std::string Mistyped(const char* Name, const json& Value, const char* Expected) const {
        return FWhere + ": \"" + Name + "\" is " + TypeName(Value) + ", not " + Expected;
    }

    const json& FObject;
    std::string FWhere;
};

std::string PointName(size_t Index) {
    return "point " + std::to_string(Index + 1);
}

// A figure as a message shows it: "1e+308", "0.5".
std::string FigureText(double Value) {
    // to_chars does not depend on the locale and writes no final zero, so the string is built from
    // the end pointer it returns. Six significant digits with a sign and an exponent fit well
    // within the buffer.
    char buffer[40];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::general, 6);
    return error == std::errc() ? std::string(buffer, end) : std::string("?");
}

// Refuses a figure no measurement gives: a latency of 1e308 ns, a bandwidth of 1e-300 GB/s.
void CheckRange(double Value, const model::FigureRange& Range, const std::string& What) {
    if (Range.Holds(Value))
        return;
    const std::string unit = *Range.unit ? std::string(" ") + Range.unit : std::string();
    RefuseRead(What + " is " + FigureText(Value) + ", not a measured figure (" +
               FigureText(Range.least) + " to " + FigureText(Range.most) + unit + ")");
}

// The samples of a point: finite numbers above 0 within the test's range; absent in files
// before version 2.
std::vector<double> Samples(const json& Point, const std::string& Where,
                            const model::FigureRange& Range) {
    // An absent list gives an empty vector; in a present one a single bad sample refuses the whole
    // file.
    std::vector<double> samples;
    const auto found = Point.find("samples");
    if (found == Point.end())
        return samples;
    if (!found->is_array())
        RefuseRead(Where + ": \"samples\" is " + TypeName(*found) + ", not a list");
    for (const json& v : *found) {
        if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < 0)
            RefuseRead(Where + ": a sample is not a finite number of at least 0");
        // A figure of 0 is refused, so is a sample of it: a time of 0 was never measured.
        if (v.get<double>() == 0)
            RefuseRead(Where + ": a sample is 0");
        CheckRange(v.get<double>(), Range, Where + ": a sample");
        samples.push_back(v.get<double>());
    }
    return samples;
}

// A missing or non-text setting gives an empty string and is not refused; the rules in
// ParseResultJson decide which settings a test must have.
std::string SettingText(const json& Settings, const char* Name) {
    const auto found = Settings.find(Name);
    return found != Settings.end() && found->is_string() ? found->get<std::string>()
                                                         : std::string();
}

// The fields that tell a test's series apart, as each point carries them: how each is
// written from the series key and read back into it.
struct KeyFieldRule {
    const char* name;
    // Plain function pointers, which the captureless lambdas below convert to, so the table can be
    // constexpr. A read changes only the parts of the key that belong to its field.
    json (*write)(const model::SeriesKey& Key);
    void (*read)(const Fields& Point, const std::string& Where, model::SeriesKey& Key);
};

// A field named in a test's key_fields needs an entry here, and its read must accept what its
// write gives, or a written file would not load again. "kernel" and "kind" both use variant, so in
// a test with both the later read would replace the earlier.
constexpr KeyFieldRule KeyFieldRules[] = {
    {"kernel", [](const model::SeriesKey& K) { return json(K.variant); },
     [](const Fields& P, const std::string& Where, model::SeriesKey& K) {
         K.variant = P.Text("kernel");
         if (K.variant.empty())
             RefuseRead(Where + ": \"kernel\" is empty");
     }},
    {"threads", [](const model::SeriesKey& K) { return json(K.threads); },
     [](const Fields& P, const std::string& Where, model::SeriesKey& K) {
         const uint64_t threads = P.Whole("threads", 1);
         // Checked before the cast, which would cut 4294967296 down to 0.
         if (threads > UINT32_MAX)
             RefuseRead(Where + ": \"threads\" is too large");
         K.threads = static_cast<unsigned>(threads);
     }},
    // The chase with no load: the series without kernel and load threads; the others take
    // theirs from the settings.
    {"idle", [](const model::SeriesKey& K) { return json(K.threads == 0); },
     [](const Fields& P, const std::string&, model::SeriesKey& K) {
         // Written as true when threads is 0. On true the kernel and thread count taken from the
         // settings are cleared; on false they stay. With 4 threads in the settings, the points
         // fall into one series with threads 4 and one with 0.
         if (P.Bool("idle")) {
             K.variant.clear();
             K.threads = 0;
         }
     }},
    // The kind of a core-to-core pass, kept as the series' kernel.
    {"kind", [](const model::SeriesKey& K) { return json(K.variant); },
     [](const Fields& P, const std::string& Where, model::SeriesKey& K) {
         K.variant = P.Text("kind");
         if (K.variant.empty())
             RefuseRead(Where + ": \"kind\" is empty");
     }},
    {"from", [](const model::SeriesKey& K) { return json(K.from); },
     [](const Fields& P, const std::string& Where, model::SeriesKey& K) {
         const uint64_t from = P.Whole("from", 0);
         if (from > INT32_MAX)
             RefuseRead(Where + ": \"from\" is too large");
         K.from = static_cast<int>(from);
     }},
};

// The names come from the test table and not from the file, so a missing rule throws
// invalid_argument instead of refusing the document.
const KeyFieldRule& RuleOf(std::string_view Field) {
    for (const KeyFieldRule& rule : KeyFieldRules)
        if (Field == rule.name)
            return rule;
    throw std::invalid_argument("no key field named \"" + std::string(Field) + "\"");
}

// A block size is at least one byte; another x (a delay) may be 0.
uint64_t LeastX(const model::TestInfo& Test) {
    return model::XIsSize(Test) ? 1 : 0;
}

// Points placed by x, each in the series its key fields and the settings name.
void SizedPoints(const model::TestInfo& Test, const json& Points, const json& Settings,
                 model::Result& Data) {
    // The settings give each point's key its starting values, and the point's own key fields then
    // replace what they name. The processor number in from is not set here.
    model::SeriesKey common{Data.test, SettingText(Settings, "kernel"), 0,
                            SettingText(Settings, "pattern"), SettingText(Settings, "pages")};
    if (const auto threads = Settings.find("threads"); threads != Settings.end() &&
                                                       threads->is_number_unsigned() &&
                                                       threads->get<uint64_t>() <= UINT32_MAX)
        common.threads = threads->get<unsigned>();
    for (size_t i = 0; i < Points.size(); ++i) {
        const Fields p(Points[i], PointName(i));
        model::SeriesKey key = common;
        // The rules run in table order on one key, and the key must be complete before the range
        // and the series are looked up with it.
        for (const std::string_view field : Test.key_fields)
            RuleOf(field).read(p, PointName(i), key);
        model::Point point;
        point.x = p.Whole(Test.x_field, LeastX(Test));
        // A pair of processors is two processors; one alone has no line to pass.
        if (Test.x_ends_pair && key.from >= 0 && point.x == uint64_t(key.from))
            RefuseRead(PointName(i) + ": a pair from processor " + std::to_string(point.x) +
                       " to itself");
        const model::FigureRange range = model::RangeOf(Test, key);
        point.best = p.Number(Test.value_field, true);
        CheckRange(point.best, range, PointName(i) + ": \"" + Test.value_field + "\"");
        point.median = p.Number(Test.median_field, true);
        CheckRange(point.median, range, PointName(i) + ": \"" + Test.median_field + "\"");
        // null: the run could not tell its spread (one or two timed runs).
        point.has_cv = !p.IsNull("cv");
        // A null cv becomes 0 with has_cv false; a missing one is not null, so it goes to Number
        // and is refused there.
        point.cv = point.has_cv ? p.Number("cv", false) : 0;
        for (const char* extra : Test.extra_fields)
            point.extra.emplace_back(extra, p.Number(extra, false));
        point.samples = Samples(Points[i], PointName(i), range);
        // Duplicates are sought within the point's own series only, so x 4096 may occur once for
        // each key. The search goes through the earlier points, so its cost grows with the square
        // of a series' length.
        model::Series& series = Data.SeriesOf(key);
        for (const model::Point& earlier : series.points)
            if (earlier.x == point.x)
                RefuseRead(
                    PointName(i) + " repeats an earlier point (" +
                    (Test.key_fields.empty() ? "" : Printable(model::SeriesLabel(key)) + " ") +
                    PointXText(Test, point.x) + ")");
        series.points.push_back(std::move(point));
    }
}

void AddLabelled(model::Result& Data, model::Point Point, size_t Index) {
    // All labelled points share one series, with only the test name in its key.
    model::Series& series = Data.SeriesOf({Data.test, "", 0, "", ""});
    // Labels are compared by LabelKey, the same form that the check for an empty label uses, while
    // the message shows the label itself.
    const std::string key = LabelKey(Point.label);
    for (const model::Point& earlier : series.points)
        if (LabelKey(earlier.label) == key)
            RefuseRead(PointName(Index) + " repeats an earlier point (" + Printable(Point.label) +
                       ")");
    series.points.push_back(std::move(Point));
}

void LabelledPoints(const json& Points, model::Result& Data) {
    for (size_t i = 0; i < Points.size(); ++i) {
        const Fields p(Points[i], PointName(i));
        const std::string label = p.Text("label");
        if (LabelKey(label).empty())
            RefuseRead(PointName(i) + ": \"label\" is empty");
        model::Point point;
        point.label = std::string(TrimLabel(label));
        // One value serves as both best and median, as a labelled point holds a single figure;
        // has_cv false marks its spread as unknown.
        point.best = point.median = p.Number("value", true);
        point.has_cv = false;
        AddLabelled(Data, std::move(point), i);
    }
}

// Tests without chart points compare their result fields; those at or below 0 (an adjusted
// time can be negative) have no ratio and are left out.
void SummaryPoints(const json& Summary, model::Result& Data) {
    // Counts only the figures kept: with a 5, b -1 and c 2, a is point 1 and c is point 2. The
    // message about a repeated point uses this number.
    size_t index = 0;
    for (const auto& [name, value] : Summary.items()) {
        // Type and finiteness are checked for every entry, so a text refuses the file, while a
        // negative number is merely left out.
        if (!value.is_number())
            RefuseRead("summary: \"" + Printable(name) + "\" is " + TypeName(value) +
                       ", not a number");
        const double number = value.get<double>();
        if (!std::isfinite(number))
            RefuseRead("summary: \"" + Printable(name) + "\" is not a finite number");
        if (number > 0) {
            model::Point point;
            point.label = name;
            point.best = point.median = number;
            point.has_cv = false;
            AddLabelled(Data, std::move(point), index++);
        }
    }
}

json PointJson(const model::TestInfo& Test, const model::SeriesKey& Key, const model::Point& P) {
    // The braces make an object, as each pair starts with a text. Only the label and best are
    // written; the reader fills the median from the same value.
    if (Test.shape == model::PointShape::Labelled)
        return {{"label", P.label}, {"value", P.best}};
    json point = json::object();
    for (const std::string_view field : Test.key_fields)
        point[std::string(field)] = RuleOf(field).write(Key);
    point[Test.x_field] = P.x;
    point[Test.value_field] = P.best;
    point[Test.median_field] = P.median;
    // SizedPoints reads a null here as an unknown spread and refuses a point without the field, so
    // it is written for every point of this shape.
    point["cv"] = model::CvJson(P);
    for (const char* extra : Test.extra_fields)
        point[extra] = P.Extra(extra);
    point["samples"] = P.samples;
    // Derived from the samples, so never read back; there for readers of the file alone.
    if (const std::string doubt = P.Doubt(); !doubt.empty())
        point["doubt"] = doubt;
    return point;
}

} // namespace

nlohmann::json KeyFieldJson(std::string_view Field, const model::SeriesKey& Key) {
    return RuleOf(Field).write(Key);
}

std::string KeyFieldText(std::string_view Field, const model::SeriesKey& Key) {
    // A text is returned without the JSON quotes that dump would add. Other values are dumped, so
    // threads 4 gives "4" and idle gives "true" or "false". ResultCsv fills its key cells this
    // way.
    const json value = KeyFieldJson(Field, Key);
    return value.is_string() ? value.get<std::string>() : value.dump();
}

std::string PointXText(const model::TestInfo& Test, uint64_t X) {
    return model::XIsSize(Test) ? hierarchy::SizeName(X) : model::XText(Test, X);
}

nlohmann::ordered_json ResultJson(const model::Result& R) {
    const model::TestInfo* test = model::FindTest(R.test);
    if (!test)
        throw std::invalid_argument("no test named \"" + R.test + "\"");
    json points = json::array();
    for (const model::Series& series : R.series)
        for (const model::Point& point : series.points)
            points.push_back(PointJson(*test, series.key, point));
    // ordered_json keeps the order of these assignments, so the format and its version come first
    // in the file; plain json would sort the names.
    nlohmann::ordered_json document;
    document["format"] = ResultFormat;
    document["format_version"] = ResultFormatVersion;
    // A result that carries its version and time keeps them when written again; where they are
    // empty, this program's version and the present time are used.
    document["vemra_version"] = R.vemra_version.empty() ? VemraVersion() : R.vemra_version;
    document["created"] = R.created.empty() ? Iso8601(std::time(nullptr)) : R.created;
    document["test"] = R.test;
    document["complete"] = R.complete;
    // The reader demands an object for settings, machine, clock and summary, so anything else,
    // null included, is written as an empty object.
    document["settings"] = R.settings.is_object() ? R.settings : json::object();
    document["machine"] = R.machine.is_object() ? R.machine : json::object();
    document["clock"] = R.clock.is_object() ? R.clock : json::object();
    document["disturbances"] = R.disturbances;
    document["points"] = std::move(points);
    document["summary"] = R.summary.is_object() ? R.summary : json::object();
    return document;
}

// Works from the outside in: parse, envelope, test name, settings, notes, points. The first failed
// check refuses the whole document, so a caller gets a full result or none. The references taken
// below point into document, which lives until the return.
model::Result ParseResultJson(std::string_view Text) {
    const json document = Parse(Text);
    if (!document.is_object())
        RefuseRead("not a vemra result: the JSON is " + std::string(TypeName(document)) +
                   ", not an object");
    const Fields doc(document, "the document");
    if (!document.contains("format"))
        RefuseRead("not a vemra result: the JSON has no \"format\"");
    const std::string format = doc.Text("format");
    if (format != ResultFormat)
        RefuseRead("another format: " + Quoted(format) + ", not \"" + ResultFormat + "\"");
    // number_float lets any number through, so that 2.5 and 2.0 both get the message about whole
    // numbers.
    const json& version = doc.Get("format_version", json::value_t::number_float, "a number");
    if (!version.is_number_integer())
        RefuseRead("the document: \"format_version\" is not a whole number");
    // Only an unsigned value is compared here, as a negative one converted to uint64_t would look
    // huge and be called newer. 3 is refused here, 0 and -1 below; 1 and 2 go on.
    if (version.is_number_unsigned() && version.get<uint64_t>() > ResultFormatVersion)
        RefuseRead("format_version " + version.dump() + " is newer than this vemra reads (" +
                   std::to_string(ResultFormatVersion) + ")");
    if (version.get<int64_t>() < 1)
        RefuseRead("format_version " + version.dump() + " is not a version");

    model::Result data;
    data.source = "json";
    data.vemra_version = doc.Text("vemra_version");
    data.created = doc.Text("created");
    data.test = doc.Text("test");
    data.complete = doc.Bool("complete");
    const json& settings = doc.Object("settings");
    const json& clock = doc.Object("clock");
    const json& points = doc.List("points");
    const json& summary = doc.Object("summary");

    const model::TestInfo* kind = model::FindTest(data.test);
    if (!kind)
        RefuseRead("unknown test " + Quoted(data.test));

    if (!kind->settings.empty()) {
        const Fields s(settings, "settings");
        // A setting named in a rule must be present and of its type; others are taken over
        // unchecked. A rule that is neither Whole nor Text asks for a list.
        for (const model::SettingRule& rule : kind->settings) {
            if (rule.kind == model::SettingRule::Whole)
                s.Whole(rule.name, rule.minimum);
            else if (rule.kind == model::SettingRule::Text) {
                const std::string value = s.Text(rule.name);
                if (rule.known && !rule.known(value))
                    RefuseRead("settings: \"" + std::string(rule.name) + "\" is " + Quoted(value) +
                               ", which " + kind->called + " never writes");
            } else
                s.List(rule.name);
        }
    }
    data.settings = settings;
    data.machine = doc.Object("machine");
    data.clock = clock;
    data.summary = summary;

    if (const auto warnings = clock.find("warnings"); warnings != clock.end()) {
        if (!warnings->is_array())
            RefuseRead("clock: \"warnings\" is " + std::string(TypeName(*warnings)) +
                       ", not a list");
        for (const json& w : *warnings) {
            if (!w.is_string())
                RefuseRead("clock: a warning is " + std::string(TypeName(w)) + ", not a text");
            data.clock_warnings.push_back(w.get<std::string>());
        }
    }

    // Older files have none.
    if (const auto notes = document.find("disturbances"); notes != document.end()) {
        if (!notes->is_array())
            RefuseRead("\"disturbances\" is " + std::string(TypeName(*notes)) + ", not a list");
        for (const json& note : *notes) {
            if (!note.is_string())
                RefuseRead("a disturbance is " + std::string(TypeName(note)) + ", not a text");
            data.disturbances.push_back(note.get<std::string>());
        }
    }

    // Points go in after the settings are checked, since SizedPoints draws its starting key from
    // them and from data.test.
    if (kind->shape == model::PointShape::Sized)
        SizedPoints(*kind, points, settings, data);
    else
        LabelledPoints(points, data);
    // The summary stands in only when no point was read, so points and summary figures never mix
    // in one result.
    if (kind->summary_figures && data.Empty())
        SummaryPoints(summary, data);
    return data;
}

} // namespace vemra::resultfile
