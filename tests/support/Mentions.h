#pragma once
// Messages checked for the facts they carry (a flag, a field, a value echoed, a limit), not
// for the sentence around them, so that rewording a message breaks no test.

#include <gtest/gtest.h>
#include <string>
#include <vector>

inline void ExpectMentions(const std::string& Text, const std::vector<std::string>& Facts) {
    for (const std::string& fact : Facts)
        EXPECT_NE(Text.find(fact), std::string::npos) << "'" << fact << "' missing from:\n" << Text;
}
