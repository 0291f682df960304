#pragma once
// A whole file's bytes, for tests that check what was written; empty when it cannot be read.

#include <fstream>
#include <iterator>
#include <string>

inline std::string ReadFileText(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
