#pragma once
// A section of LVM's text configuration, `name { key = value ... }`, with the
// settings and the sections inside it in the order written. The whole text
// is the unnamed top section. A key written twice keeps its first value.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "LvmConfigValue.h"

namespace orvane {

struct LvmConfigSection {
    std::string name;
    std::vector<std::pair<std::string, LvmConfigValue>> settings;
    std::vector<LvmConfigSection> sections;

    const LvmConfigValue* find(const std::string& key) const;
    const LvmConfigSection* section(const std::string& key) const;
    // False when the key is missing or holds another kind of value.
    bool integer(const std::string& key, int64_t& out) const;
    bool text(const std::string& key, std::string& out) const;
    // True when the key's list holds the string `flag`.
    bool listHolds(const std::string& key, const std::string& flag) const;
};

} // namespace orvane
