#pragma once
// The one rule for cutting blanks off a text: spaces, tabs, line ends and the other control
// characters (codes 0 to 32) at its ends. The user's typed numbers and the system files the
// registry is filled from are trimmed alike.

#include <string_view>

constexpr bool IsBlank(char C) {
    return static_cast<unsigned char>(C) <= ' ';
}

constexpr std::string_view TrimBlanksRight(std::string_view Text) {
    while (!Text.empty() && IsBlank(Text.back()))
        Text.remove_suffix(1);
    return Text;
}

constexpr std::string_view TrimBlanks(std::string_view Text) {
    while (!Text.empty() && IsBlank(Text.front()))
        Text.remove_prefix(1);
    return TrimBlanksRight(Text);
}
