#pragma once
// What the two readers share: how a point's label becomes its key.

#include <string>
#include <string_view>

namespace vemra::resultfile {

// A label that reads as a number ("  8 ", "8.00", "8") gives the number's shortest text
// ("8"), so the same point matches across a report and a JSON file; any other label gives
// itself without the blanks around it.
std::string LabelKey(std::string_view Label);

// The label without blanks and control characters at both ends.
std::string_view TrimLabel(std::string_view Label);

} // namespace vemra::resultfile
