#pragma once
// vemra-cli: the window's tests without a display. Each verb runs the same window method
// as its button and prints the result fields that the test wrote.

#include <ostream>
#include <string>
#include <vector>

// Exit codes: 0 done, 1 the test or a file failed (message on Err), 2 a usage error.
// Needs a running QApplication. ShowProgress draws a progress bar on Err.
int RunCommandLine(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err,
                   bool ShowProgress);

std::string CommandLineUsage();
