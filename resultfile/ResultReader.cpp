/*
 * Turns a kept result, given as a path or as text, into a model::Result. ReadResultFile opens the
 * file, checks its kind and size, reads a bounded amount and passes the text to ParseResultText,
 * which picks the parser by the first characters. Refusals travel as ResultReadError, and the path
 * is put before a parser's reason in one place. TrimLabel and LabelKey bring labels to one
 * spelling, so that they can be compared as text.
 */
#include "resultfile/ResultReader.h"

#include "common/Errors.h"
#include "resultfile/ReaderParts.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vemra::resultfile {

namespace {

constexpr std::string_view ReportTitles[] = {"Memory Latency Output File",
                                             "Repeatable Memory Bandwidth Output File"};

// Reads at most Limit + 1 bytes: enough to know that a file is too large, whatever its size
// claims (files of /proc claim 0).
std::string ReadLimited(int Fd, uint64_t Limit, const std::string& Path) {
    std::string data;
    char buffer[64 * 1024];
    while (data.size() <= Limit) {
        const ssize_t n = read(Fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw ResultReadError(Path + ": cannot read it: " + SystemErrorText(errno));
        }
        if (n == 0)
            break;
        data.append(buffer, size_t(n));
    }
    return data;
}

std::string TooLarge(uint64_t Limit) {
    return "larger than " + std::to_string(Limit >> 20) + " MiB: not a result file of vemra";
}

} // namespace

std::string_view TrimLabel(std::string_view Label) {
    // The cast matters where char is signed: a byte of a UTF-8 letter would be negative, thus
    // below 33, and be cut off as a blank.
    while (!Label.empty() && static_cast<unsigned char>(Label.front()) < 33)
        Label.remove_prefix(1);
    while (!Label.empty() && static_cast<unsigned char>(Label.back()) < 33)
        Label.remove_suffix(1);
    return Label;
}

std::string LabelKey(std::string_view Label) {
    Label = TrimLabel(Label);
    double value = 0;
    const auto [end, error] =
        std::from_chars(Label.data(), Label.data() + Label.size(), value, std::chars_format::fixed);
    // Only a label that is a number from end to end is rewritten, in its shortest form: "2.50" and
    // "2.5" both give "2.5". "64K" and "1e3" leave characters over and stay text, and so does
    // "inf", which from_chars accepts.
    if (Label.empty() || error != std::errc() || end != Label.data() + Label.size() ||
        !std::isfinite(value))
        return std::string(Label);
    char text[64];
    const auto [last, failed] = std::to_chars(text, text + sizeof text, value);
    return failed == std::errc() ? std::string(text, last) : std::string(Label);
}

model::Result ParseResultText(std::string_view Text) {
    std::string_view start = Text;
    // The byte order mark is skipped only for this look at the title; the parsers get Text as it
    // came, mark included.
    if (start.substr(0, 3) == "\xEF\xBB\xBF")
        start.remove_prefix(3);
    for (std::string_view title : ReportTitles)
        if (start.substr(0, title.size()) == title)
            return ParseReport(Text);
    const size_t first = start.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        throw ResultReadError(Text.empty() ? "empty file" : "nothing but blanks in the file");
    if (start[first] != '{' && start[first] != '[')
        throw ResultReadError("neither a vemra-result JSON file nor a data report of the window");
    return ParseResultJson(Text);
}

model::Result ReadResultFile(const std::string& Path) {
    // Non-blocking, so that a named pipe with no writer cannot hold the reader up.
    const int fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        throw ResultReadError(Path + ": cannot open it: " + SystemErrorText(errno));
    std::string text;
    try {
        struct stat info {};
        if (fstat(fd, &info) != 0)
            throw ResultReadError(Path + ": cannot read it: " + SystemErrorText(errno));
        if (S_ISDIR(info.st_mode))
            throw ResultReadError(Path + ": a folder, not a result file");
        if (!S_ISREG(info.st_mode))
            throw ResultReadError(Path + ": not a regular file");
        if (uint64_t(info.st_size) > MaxResultFileBytes)
            throw ResultReadError(Path + ": " + TooLarge(MaxResultFileBytes));
        text = ReadLimited(fd, MaxResultFileBytes, Path);
        // The size fstat gave may be too small, or the file may have grown since, so the bytes
        // really read are checked too.
        if (text.size() > MaxResultFileBytes)
            throw ResultReadError(Path + ": " + TooLarge(MaxResultFileBytes));
    } catch (...) {
        close(fd);
        throw;
    }
    close(fd);
    // Errors thrown above name the path already; those of the parsers do not, so only this step
    // adds it.
    try {
        return ParseResultText(text);
    } catch (const ResultReadError& e) {
        throw ResultReadError(Path + ": " + e.what());
    }
}

} // namespace vemra::resultfile
