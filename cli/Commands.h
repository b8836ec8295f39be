#pragma once
// The commands of orvane-cli. Each returns the process exit status.

#include <cstdint>
#include <string>

#include "CliSession.h"

namespace orvane::cli {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;

int RunInfo(const GlobalOptions& options, const std::string& backup);
int RunSlots(const GlobalOptions& options, const std::string& backup);
int RunBlockstore(const GlobalOptions& options, const std::string& backup);
int RunList(const GlobalOptions& options, const std::string& backup, const std::string& folder, bool recursive);
int RunBlock(const GlobalOptions& options, const std::string& backup, uint64_t index, const std::string& output);

} // namespace orvane::cli
