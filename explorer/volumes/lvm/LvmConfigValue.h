#pragma once
// One value of LVM's text configuration: an integer, a real number (kept as
// its text), a string, or a list of such values.

#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

struct LvmConfigValue {
    enum class Kind { Integer, Real, Text, List };
    Kind kind = Kind::Integer;
    int64_t integer = 0;
    std::string text;                      // a string's characters, or a real number as written
    std::vector<LvmConfigValue> items;     // a list's values, in order
};

} // namespace orvane
