#pragma once
// The one result type as a vemra-result JSON document: ResultJson writes it, ParseResultJson
// (ResultReader.h) reads it back, both from the test table's field names.

#include "model/Result.h"

#include <nlohmann/json.hpp>

namespace vemra::resultfile {

// The document, "format" and "format_version" first; "created" and "vemra_version" are
// filled in when the result has none. Throws std::invalid_argument for an unknown test.
nlohmann::ordered_json ResultJson(const model::Result& Result);

} // namespace vemra::resultfile
