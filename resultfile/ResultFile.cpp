/*
 * Builds the JSON envelope of a result with its clock record, and writes documents as indented
 * text. ResultDocument puts the parts together and stamps them with the version and the current
 * time. Both WriteResultJson overloads end in the ordered one, which makes the text and sends it
 * to a file or to stdout; the plain one first brings the fields into order.
 */
#include "resultfile/ResultFile.h"

#include "common/Errors.h"
#include "common/SafeFileWriter.h"
#include "common/Version.h"

#include <cerrno>
#include <cstdio>

namespace vemra::resultfile {

using nlohmann::json;

const char* VemraVersion() {
    return VEMRA_VERSION_STRING;
}

std::string Iso8601(std::time_t When) {
    std::tm local{};
    localtime_r(&When, &local);
    char text[40];
    // strftime returns 0 when the text does not fit, and the buffer is then unspecified, so an
    // empty text is returned.
    if (strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local) == 0)
        return {};
    // strftime writes the offset as +hhmm; ISO 8601's extended form has +hh:mm.
    std::string result = text;
    // "+0100" becomes "+01:00": the colon goes in before the last two characters.
    result.insert(result.size() - 2, ":");
    return result;
}

json ClockJson(const ClockRecord& Clock) {
    // A braced list made only of name and value pairs becomes a JSON object; an entry of another
    // form would turn the whole into a list.
    return {
        {"calibrated_hz", Clock.calibrated_hz},
        {"run_hz", Clock.run_hz},
        {"run_seconds", Clock.run_seconds},
        {"difference_ppm", Clock.difference_ppm},
        {"uncertainty_ppm", Clock.uncertainty_ppm},
        {"difference_judged", Clock.difference_judged},
        {"note", Clock.note},
        {"constant_tsc", Clock.constant_tsc},
        {"nonstop_tsc", Clock.nonstop_tsc},
        {"invariant", Clock.invariant()},
        {"clock_source", Clock.clock_source},
        {"hypervisor", Clock.hypervisor},
        {"counter", Clock.counter},
        {"stated_hz", Clock.stated_hz},
        {"warnings", Clock.warnings},
    };
}

json ResultDocument(const std::string& Test, bool Complete, json Settings, json Machine,
                    const ClockRecord& Clock, json Points, json Summary) {
    // Absent parts are written as empty objects and lists, so every document has every field
    // with its type.
    const auto orEmpty = [](json Value, json Empty) { return Value.is_null() ? Empty : Value; };
    return {
        {"format", ResultFormat},
        {"format_version", ResultFormatVersion},
        {"vemra_version", VemraVersion()},
        {"created", Iso8601(std::time(nullptr))},
        {"test", Test},
        {"complete", Complete},
        {"settings", orEmpty(std::move(Settings), json::object())},
        {"machine", orEmpty(std::move(Machine), json::object())},
        {"clock", ClockJson(Clock)},
        {"points", orEmpty(std::move(Points), json::array())},
        {"summary", orEmpty(std::move(Summary), json::object())},
    };
}

void WriteResultJson(const json& Document, const std::string& FileName) {
    nlohmann::ordered_json ordered;
    // Plain json keeps its names sorted, ordered_json keeps them as inserted. Copying these two
    // first puts them at the top; the loop below skips them and adds the rest in sorted order.
    for (const char* first : {"format", "format_version"})
        if (Document.contains(first))
            ordered[first] = Document[first];
    for (const auto& [name, value] : Document.items())
        if (!ordered.contains(name))
            ordered[name] = value;
    WriteResultJson(ordered, FileName);
}

void WriteResultJson(const nlohmann::ordered_json& Document, const std::string& FileName) {
    // Texts from the machine need not be UTF-8; such bytes are replaced rather than refused.
    const std::string text =
        Document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    if (FileName != "-") {
        WriteWholeFile(FileName, text);
        return;
    }
    // Cleared so that an error left by an earlier call is not reported as this one's. If the write
    // fails without setting errno, EIO stands in.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        throw EWriteError("Cannot write to standard output. " +
                          SystemErrorText(errno ? errno : EIO));
}

} // namespace vemra::resultfile
