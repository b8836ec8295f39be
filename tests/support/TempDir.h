#pragma once
// A scratch folder for one test, removed with its contents at the end.

#include <string>

namespace orvane::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The folder of real sample containers, or "" when it is not there.
std::string TestdataFile(const std::string& name);

} // namespace orvane::testing
