/*
 * Lookups over a parsed section, each a linear scan that returns the first match. A repeated inner
 * section name therefore resolves to the first section with that name.
 */
#include "LvmConfigSection.h"

namespace orvane {

const LvmConfigValue* LvmConfigSection::find(const std::string& key) const
{
    for (const auto& setting : settings)
        if (setting.first == key)
            return &setting.second;
    return nullptr;
}

const LvmConfigSection* LvmConfigSection::section(const std::string& key) const
{
    for (const LvmConfigSection& inner : sections)
        if (inner.name == key)
            return &inner;
    return nullptr;
}

// False both when the key is missing and when its value is another kind, for example a real, or a
// string holding digits.
bool LvmConfigSection::integer(const std::string& key, int64_t& out) const
{
    const LvmConfigValue* value = find(key);
    if (!value || value->kind != LvmConfigValue::Kind::Integer)
        return false;
    out = value->integer;
    return true;
}

bool LvmConfigSection::text(const std::string& key, std::string& out) const
{
    const LvmConfigValue* value = find(key);
    if (!value || value->kind != LvmConfigValue::Kind::Text)
        return false;
    out = value->text;
    return true;
}

// Only Text items are compared, so an integer item never matches `flag`. A key whose value is not
// a list yields false.
bool LvmConfigSection::listHolds(const std::string& key, const std::string& flag) const
{
    const LvmConfigValue* value = find(key);
    if (!value || value->kind != LvmConfigValue::Kind::List)
        return false;
    for (const LvmConfigValue& item : value->items)
        if (item.kind == LvmConfigValue::Kind::Text && item.text == flag)
            return true;
    return false;
}

} // namespace orvane
