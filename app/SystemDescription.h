#pragma once
// The machine's description as the report writes it: processor, measured clock and
// operating system, one line at a time.

#include <functional>
#include <string>

// Writes the processor lines, the clock line (asking ClockSpeed for cycles per second) and
// the operating-system lines through Line. An error reading the processor record ends it
// at once and travels on; any later error only leaves out the lines from there on.
void DescribeSystem(const std::function<void(const std::string&)>& Line,
                    const std::function<long double()>& ClockSpeed);
