// The value extraction from the service's answer: found values, the quirks
// the service relies on, and answers that must not yield a login.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ServiceLogin.h"

using orvane::upload::ExtractValue;
using orvane::upload::ServiceLogin;
using orvane::upload::ValueLookup;

namespace {

struct Case {
    const char* name;
    std::string text;
    const char* key;
    ValueLookup::Outcome outcome;
    std::string value;
};

std::string repeated(char c, size_t count)
{
    return std::string(count, c);
}

const std::vector<Case> kCases = {
    {"PairsInBraces", R"({"user":"u-1f2e","password":"k9Tq","hash":"8f1c"})", "password", ValueLookup::Found, "k9Tq"},
    {"LastPairClosedByBrace", R"({"user":"u","hash":"8f1c"})", "hash", ValueLookup::Found, "8f1c"},
    {"NoCommaNorBraceRunsToTheEnd", R"({"user":"abc")", "user", ValueLookup::Found, "abc"},
    {"ValueNotQuoted", R"({"user":42,"hash":"h"})", "user", ValueLookup::NotFound, ""},
    {"KeyAbsent", R"({"user":"u","hash":"h"})", "password", ValueLookup::NotFound, ""},
    {"KeyAtTheVeryStartDoesNotCount", R"(user":"u")", "user", ValueLookup::NotFound, ""},
    // The first occurrence counts, even inside a longer key's name.
    {"FirstOccurrenceInsideLongerKey", R"({"user-name":"Jane","user":"u7"})", "user", ValueLookup::Found, "Jane"},
    {"EmptyText", "", "user", ValueLookup::NotFound, ""},
    {"ValueNotClosed", R"({"hash":"8f1c)", "hash", ValueLookup::Malformed, ""},
    // A comma ends the piece searched: a value holding one is cut and left unclosed.
    {"CommaInsideValue", R"({"password":"a,b","hash":"h"})", "password", ValueLookup::Malformed, ""},
    {"LongestValue", "{\"hash\":\"" + repeated('a', 254) + "\"}", "hash", ValueLookup::Found, repeated('a', 254)},
    {"ValueTooLong", "{\"hash\":\"" + repeated('a', 255) + "\"}", "hash", ValueLookup::Malformed, ""},
    {"ControlCharacterInValue", "{\"user\":\"u\r\nDELE x\"}", "user", ValueLookup::Malformed, ""},
    // The piece searched for :" is at most 1023 bytes from the key.
    {"MarkerBeyondThePiece", "{\"user" + repeated(' ', 1100) + ":\"u\"}", "user", ValueLookup::NotFound, ""},
    {"ValueClosedBeyondThePiece", "{\"user\":\"" + repeated('x', 1100) + "\"}", "user", ValueLookup::Malformed, ""},
};

class ValueExtraction : public ::testing::TestWithParam<Case> {};

TEST_P(ValueExtraction, ReadsTheValueOrSaysWhyNot)
{
    const Case& c = GetParam();
    const ValueLookup found = ExtractValue(c.text, c.key);
    EXPECT_EQ(found.outcome, c.outcome);
    EXPECT_EQ(found.value, c.value);
    if (found.outcome != ValueLookup::Found) {
        EXPECT_NE(found.problem.find(c.key), std::string::npos) << found.problem;
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, ValueExtraction, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The answer is read through a view of exactly its bytes: no terminator
// follows, so a search that ran past its end would be caught by the sanitiser.
TEST(ValueExtractionBounds, ReadsNoByteBeyondTheAnswer)
{
    for (const std::string& answer : {std::string(R"({"user":"abc)"), std::string(R"({"user":")"), std::string(R"({"user)")}) {
        std::vector<char> exact(answer.begin(), answer.end());
        const ValueLookup found = ExtractValue(std::string_view(exact.data(), exact.size()), "user");
        EXPECT_NE(found.outcome, ValueLookup::Found) << answer;
    }
}

TEST(ServiceLoginParse, ReadsAllThreeValues)
{
    ServiceLogin login;
    std::string problem;
    ASSERT_TRUE(login.Parse(R"({"hash":"h9", "user":"u:1","password":"p:w"})", problem)) << problem;
    EXPECT_EQ(login.user(), "u:1");
    EXPECT_EQ(login.password(), "p:w");
    EXPECT_EQ(login.hash(), "h9");
}

TEST(ServiceLoginParse, NamesTheMissingOrBadValueButNeverShowsThePassword)
{
    const struct {
        std::string answer;
        const char* named;
    } cases[] = {
        {R"({"user":"u","hash":"h"})", "password"},
        {R"({"user":"u","password":"","hash":"h"})", "password"},
        {"{\"user\":\"u\",\"password\":\"secret\x01value\",\"hash\":\"h\"}", "password"},
        {R"({"password":"secretvalue","hash":"h"})", "user"},
        {R"({"user":"u","password":"secretvalue"})", "hash"},
        {"not an answer at all", "hash"},
    };
    for (const auto& c : cases) {
        ServiceLogin login;
        std::string problem;
        EXPECT_FALSE(login.Parse(c.answer, problem)) << c.answer;
        EXPECT_NE(problem.find(c.named), std::string::npos) << problem;
        EXPECT_EQ(problem.find("secret"), std::string::npos) << problem;
    }
}

TEST(ServiceLoginParse, KeepsTheHashOfAnIncompleteAnswerForTheUnregistering)
{
    ServiceLogin login;
    std::string problem;
    EXPECT_FALSE(login.Parse(R"({"user":"u","hash":"h42"})", problem));
    EXPECT_EQ(login.hash(), "h42");
}

} // namespace
