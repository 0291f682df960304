#pragma once
// The one result type as a vemra-result JSON document: ResultJson writes it, ParseResultJson
// (ResultReader.h) reads it back, both from the test table's field names.

#include "model/Result.h"
#include "model/Tests.h"

#include <nlohmann/json.hpp>

namespace vemra::resultfile {

// The document, "format" and "format_version" first; "created" and "vemra_version" are
// filled in when the result has none. Throws std::invalid_argument for an unknown test.
nlohmann::ordered_json ResultJson(const model::Result& Result);

// Key field Field ("kernel", "threads", "idle") of a series as its points carry it in files:
// "copy", 2, true. Throws std::invalid_argument for a field no test has.
nlohmann::json KeyFieldJson(std::string_view Field, const model::SeriesKey& Key);
// The same as text, for CSV cells and the keys of a comparison: copy, 2, true.
std::string KeyFieldText(std::string_view Field, const model::SeriesKey& Key);

// A point's x as a person reads it: "64K" for a block size, "10 ns" for a delay.
std::string PointXText(const model::TestInfo& Test, uint64_t X);

} // namespace vemra::resultfile
