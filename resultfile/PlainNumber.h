#pragma once
// Numbers as the files write them.

#include <string>

namespace vemra::resultfile {

// A number as the files write it: shortest exact form, independent of the user's locale.
std::string PlainNumber(double Value);

} // namespace vemra::resultfile
