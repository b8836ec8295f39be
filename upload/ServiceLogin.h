#pragma once
// The service's answer to "register.php": a short text in which each of the
// keys user, password and hash is followed by :"value". The text is searched
// as plain bytes, without a JSON parser:
//
//   {"user":"u-1f2e","password":"k9TqZ","hash":"8f1c0a"}
//
// For a key k: the first occurrence of k (one at the very start of the text
// does not count), the piece from there to the first "," after it (or, when
// there is none, the first "}"; at most 1023 bytes), in the piece the first
// :" and the value after it up to the next double quote.
//
// A value must be closed by its double quote, fit 254 characters and hold no
// control character: the user and password go into the file server's login
// and the hash into a URL, and a cut or unclosed value would be a wrong one.

#include <string>
#include <string_view>

namespace orvane::upload {

struct ValueLookup {
    enum Outcome { Found, NotFound, Malformed };
    Outcome outcome = NotFound;
    std::string value;     // Found only
    std::string problem;   // NotFound and Malformed: what is wrong, without the value
};

ValueLookup ExtractValue(std::string_view text, std::string_view key);

class ServiceLogin {
public:
    static constexpr size_t kMaxValue = 254;

    ServiceLogin() = default;
    // The password is wiped from memory when the login goes.
    ~ServiceLogin();
    ServiceLogin(const ServiceLogin&) = delete;
    ServiceLogin& operator=(const ServiceLogin&) = delete;

    // Reads the three values from `answer`: false, with `problem` saying which
    // value is missing or malformed (never what it holds), when one of them
    // is not there or is empty. The hash is kept when it was read, so the
    // caller can still unregister.
    bool Parse(std::string_view answer, std::string& problem);

    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    const std::string& hash() const { return hash_; }

private:
    std::string user_;
    std::string password_;
    std::string hash_;
};

// Overwrites the bytes of `secret` before it is cleared.
void WipeSecret(std::string& secret);

} // namespace orvane::upload
