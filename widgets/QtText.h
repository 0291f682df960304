#pragma once
// The core's texts (UTF-8 in std::string) as Qt shows them.

#include <QString>
#include <string>

inline QString QtText(const std::string& Text) {
    return QString::fromStdString(Text);
}
