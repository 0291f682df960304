#pragma once
// The one rule for the lists the user types (kernels, thread counts, kinds, processors, nodes,
// delays): parts between commas, each without the blanks around it. An empty text or an
// empty part stays in the list as "", so that the caller refuses it as it refuses any
// other part it does not know.

#include "platform/TrimBlanks.h"

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace vemra::hierarchy {

inline std::vector<std::string> SplitList(std::string_view Text) {
    std::vector<std::string> parts;
    for (;;) {
        const size_t comma = Text.find(',');
        parts.emplace_back(TrimBlanks(Text.substr(0, comma)));
        if (comma == std::string_view::npos)
            return parts;
        Text.remove_prefix(comma + 1);
    }
}

// Names in lists are taken in any case: "Copy" is "copy".
inline std::string Lowered(std::string Text) {
    for (char& c : Text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return Text;
}

} // namespace vemra::hierarchy
