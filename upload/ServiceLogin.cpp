/*
 * Reads the user, password and hash out of the service's registration answer and keeps them,
 * wiping the password's bytes whenever it is replaced and when the login is destroyed.
 * ExtractValue finds one key's quoted value by plain byte searches and returns either the value or
 * a problem that names only the key. Parse runs ExtractValue for each of the three keys, records
 * the first problem and keeps every value it did find.
 */
#include "ServiceLogin.h"

#include <algorithm>
#include <openssl/crypto.h>

namespace orvane::upload {

namespace {

constexpr size_t kMaxPiece = 1023;

bool holdsControlCharacter(std::string_view text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

ValueLookup lookup(ValueLookup::Outcome outcome, std::string problem)
{
    ValueLookup result;
    result.outcome = outcome;
    result.problem = std::move(problem);
    return result;
}

} // namespace

ValueLookup ExtractValue(std::string_view text, std::string_view key)
{
    const std::string name(key);
    // An empty key is treated as not found.
    const size_t at = key.empty() ? std::string_view::npos : text.find(key);
    if (at == std::string_view::npos || at == 0)
        return lookup(ValueLookup::NotFound, "no " + name);
    // Positions are searched only within `text`: nothing past its last byte is read.
    size_t end = text.find(',', at);
    if (end == std::string_view::npos)
        end = text.find('}', at);
    if (end == std::string_view::npos)
        end = text.size();
    // For example, with {"user":"u-1f2e","password":...} and the key user: at is 2 and end is the
    // comma after "u-1f2e", so the piece is user":"u-1f2e". The marker is at 5, rest is u-1f2e",
    // close is 6 and the value is u-1f2e.
    const std::string_view piece = text.substr(at, std::min(end - at, kMaxPiece));

    const size_t marker = piece.find(":\"");
    if (marker == std::string_view::npos)
        return lookup(ValueLookup::NotFound, "no quoted value after " + name);
    const std::string_view rest = piece.substr(marker + 2);
    const size_t close = rest.find('"');
    // This also happens when the piece ends before the value's closing quote: a value such as
    // "a,b" is cut at its comma, and a piece is cut at 1023 bytes.
    if (close == std::string_view::npos)
        return lookup(ValueLookup::Malformed, "the value of " + name + " is not closed by a double quote");
    const std::string_view value = rest.substr(0, close);
    // A value over 254 characters is refused, not cut short, so no truncated login or hash is ever
    // used.
    if (value.size() > ServiceLogin::kMaxValue)
        return lookup(ValueLookup::Malformed, "the value of " + name + " is longer than "
                                                  + std::to_string(ServiceLogin::kMaxValue) + " characters");
    if (holdsControlCharacter(value))
        return lookup(ValueLookup::Malformed, "the value of " + name + " holds a control character");
    ValueLookup found;
    found.outcome = ValueLookup::Found;
    found.value = std::string(value);
    return found;
}

ServiceLogin::~ServiceLogin()
{
    WipeSecret(password_);
}

bool ServiceLogin::Parse(std::string_view answer, std::string& problem)
{
    // All three values are cleared first, so a failed parse never leaves values over from an
    // earlier answer.
    WipeSecret(password_);
    user_.clear();
    hash_.clear();
    problem.clear();
    const struct {
        const char* key;
        std::string* value;
    } fields[] = {{"hash", &hash_}, {"user", &user_}, {"password", &password_}};
    for (const auto& field : fields) {
        ValueLookup found = ExtractValue(answer, field.key);
        // An empty value counts as missing, with a message of its own.
        if (found.outcome == ValueLookup::Found && found.value.empty())
            found = lookup(ValueLookup::NotFound, std::string("the value of ") + field.key + " is empty");
        if (found.outcome != ValueLookup::Found) {
            if (problem.empty())
                problem = found.problem;
            continue;
        }
        *field.value = std::move(found.value);
        // The temporary is wiped too, in case any of its bytes remain after the move.
        WipeSecret(found.value);
    }
    return problem.empty();
}

void WipeSecret(std::string& secret)
{
    // OPENSSL_cleanse overwrites the bytes in a way the compiler does not remove as a dead store.
    if (!secret.empty())
        OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

} // namespace orvane::upload
