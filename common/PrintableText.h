#pragma once
// Text from the machine or from files, made safe for a terminal: it may hold bytes that are
// not UTF-8 and control characters (an escape sequence would restyle or move the cursor).

#include <string>
#include <string_view>

// Text with every control character (C0, DEL, C1) and every byte that is not part of valid
// UTF-8 written as "\xNN"; printable UTF-8 is kept as it is.
std::string PrintableText(std::string_view Text);
