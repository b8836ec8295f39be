#pragma once
// Running the real programs the disk tests make and check images with (sfdisk,
// mmls, fls, icat, mkntfs, mke2fs ...): whether one is installed, and its
// exit status and standard output, each run bounded by a timeout.

#include <string>
#include <vector>

namespace orvane::testing {

struct ToolOutput {
    int status = -1;              // the exit status; -1 when it did not exit (killed by the timeout)
    std::string out;
};

// True when `name` is an executable on PATH or in /sbin, /usr/sbin.
bool HaveProgram(const std::string& name);
// Runs `args` (args[0] found as HaveProgram finds it) with `input` on
// standard input, standard error discarded (a warning must not end up in
// the output a test compares), stopped after `timeoutSeconds`.
ToolOutput RunProgram(const std::vector<std::string>& args, const std::string& input = {}, int timeoutSeconds = 60);

} // namespace orvane::testing
