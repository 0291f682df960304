#pragma once
// The arguments of `vemra`, read before any window or display is opened, so that --help and
// --version answer on a machine without a display and a wrong option opens nothing.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

// The help `vemra --help` prints (its manual page is made from it).
std::string ProgramHelp();

// The exit code when Args (without the program's name) ask for the help or the version, or
// hold something neither vemra nor Qt takes (one line and the usage on Err, 2); nothing when
// a window is to open. Qt's own options (-platform, -display, -style, ...) are left to Qt.
std::optional<int> AnswerWithoutWindow(const std::vector<std::string>& Args, std::ostream& Out,
                                       std::ostream& Err);
