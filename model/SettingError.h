#pragma once
// A refused setting. It names the setting it is about ("repeats", "threads"), so that each
// front end can name it its own way (the command line its flag, the window its label); what()
// is one line saying what is wrong and what is allowed, without that name.

#include <stdexcept>
#include <string>

namespace vemra::model {

struct SettingError : std::invalid_argument {
    SettingError(std::string Field, const std::string& Message)
        : std::invalid_argument(Message), field(std::move(Field)) {}
    std::string field; // "max_size", "size", "pages", "pattern", "repeats", "kernels", "threads"
};

} // namespace vemra::model
