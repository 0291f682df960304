/*
 * Supplies the fixed messages of the timer and arithmetic errors, and builds message texts from
 * patterns and errno values.
 */
#include "common/Errors.h"

#include <cstring>

EHiResNotAvailable::EHiResNotAvailable() : Exception("High resolution timer is not available") {}
EZeroDivide::EZeroDivide() : EMathError("Floating point division by zero") {}
EInvalidOp::EInvalidOp() : EMathError("Invalid floating point operation") {}
EOverflow::EOverflow() : EMathError("Floating point overflow") {}

std::string FormatMessageText(const std::string& Pattern, std::initializer_list<std::string> Args) {
    std::string result;
    auto arg = Args.begin();
    for (size_t i = 0; i < Pattern.size(); ++i) {
        // A placeholder with no argument left is copied as it stands, so "%s of %d" with only "3"
        // gives "3 of %d". Inserted text is not searched for placeholders, and surplus arguments
        // are ignored.
        if (Pattern[i] == '%' && i + 1 < Pattern.size() &&
            (Pattern[i + 1] == 's' || Pattern[i + 1] == 'd') && arg != Args.end()) {
            result += *arg++;
            ++i;
        } else {
            result += Pattern[i];
        }
    }
    return result;
}

std::string SystemErrorText(int Err) {
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not live in buffer.
    return strerror_r(Err, buffer, sizeof buffer);
}
