#pragma once
// Small text helpers of the result files: numbers written the same in every locale, and
// outside text made safe to show on one line.

#include "model/Result.h"

#include <string>
#include <string_view>

namespace vemra::resultfile {

// Value with Decimals places, "." as the decimal separator, whatever the locale.
std::string Fixed(double Value, int Decimals);

// Text right-aligned in Width columns (longer text is left whole): the tables' cells.
std::string Padded(const std::string& Text, size_t Width);

// Text from a file, fit for a one-line message: control characters and bytes that are not
// printable ASCII become "?", and text longer than MaxLength is cut with "...".
std::string Printable(std::string_view Text, size_t MaxLength = 40);

// A point's CV in per cent with one decimal, or "?" where its samples are too few to tell.
std::string CvText(double Cv, bool Unknown);
// The line under a table with such a point.
extern const char* const UnknownSpreadNote;
// "  ? split" or "  ? spread" after a row whose figure is doubtful (model::Point::Doubt); "".
std::string DoubtMark(const model::Point& P);
// What the marks mean, printed once under a table that has one.
extern const char* const DoubtNote;

} // namespace vemra::resultfile
