// fuzz_login: the input is the service's answer to the login request. It is
// read as ServiceLogin::Parse reads it, and what comes out is held to its
// promises: a value found is at most 254 bytes and holds no control
// character, a login read whole has all three values, and a problem is one of
// the fixed texts, never a piece of the answer. A key taken from the input's
// first bytes is looked up as well.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "ServiceLogin.h"

namespace {

using orvane::upload::ServiceLogin;
using orvane::upload::ValueLookup;

bool valueIsClean(const std::string& value)
{
    if (value.size() > ServiceLogin::kMaxValue)
        return false;
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7f)
            return false;
    return true;
}

// Every problem text a key can give; none holds a byte of the answer beyond the key.
bool isFixedProblem(const std::string& problem, const std::string& key)
{
    const std::set<std::string> texts = {
        "no " + key,
        "no quoted value after " + key,
        "the value of " + key + " is not closed by a double quote",
        "the value of " + key + " is longer than 254 characters",
        "the value of " + key + " holds a control character",
        "the value of " + key + " is empty",
    };
    return texts.count(problem) == 1;
}

void check(bool holds)
{
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view answer(reinterpret_cast<const char*>(data), size);

    ServiceLogin login;
    std::string problem;
    const bool read = login.Parse(answer, problem);
    for (const std::string* value : {&login.user(), &login.password(), &login.hash()})
        check(valueIsClean(*value));
    if (read) {
        check(problem.empty());
        check(!login.user().empty() && !login.password().empty() && !login.hash().empty());
    } else {
        check(isFixedProblem(problem, "hash") || isFixedProblem(problem, "user") || isFixedProblem(problem, "password"));
    }

    // A key of up to 7 bytes from the front of the input, looked up in the rest.
    if (size > 0) {
        const size_t keyLength = std::min<size_t>(data[0] % 8, size - 1);
        const std::string key(answer.substr(1, keyLength));
        const ValueLookup found = orvane::upload::ExtractValue(answer.substr(1 + keyLength), key);
        if (found.outcome == ValueLookup::Found) {
            check(valueIsClean(found.value) && found.problem.empty());
        } else {
            check(found.value.empty());
            check(isFixedProblem(found.problem, key) || (found.outcome == ValueLookup::NotFound && found.problem == "no " + key));
        }
    }
    return 0;
}
