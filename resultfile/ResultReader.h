#pragma once
// Reads a kept result back into the one result type: a vemra-result JSON document, or the
// text report that the window's "Save Data" writes. Anything else is refused with one line saying
// why; nothing in the input can crash the reader or keep it busy for long.

#include "model/Result.h"
#include "model/Tests.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vemra::resultfile {

// A refused input. what() is one line: the file's name (when read from a file) and the reason.
struct ResultReadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws ResultReadError(Reason): how the readers refuse what they cannot take.
[[noreturn]] inline void RefuseRead(const std::string& Reason) {
    throw ResultReadError(Reason);
}

// Files larger than this are refused without being read.
constexpr uint64_t MaxResultFileBytes = 64ull << 20;

// Reads the file; throws ResultReadError ("<path>: <reason>").
model::Result ReadResultFile(const std::string& Path);
// Decides by the text itself whether it is JSON or a report; throws ResultReadError(reason).
model::Result ParseResultText(std::string_view Text);
model::Result ParseResultJson(std::string_view Text);
model::Result ParseReport(std::string_view Text);

} // namespace vemra::resultfile
