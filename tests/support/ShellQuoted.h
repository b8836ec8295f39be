#pragma once
// A text as one single-quoted shell word, for the tools tests run.

#include <string>

namespace orvane::testing {

std::string ShellQuoted(const std::string& text);

} // namespace orvane::testing
