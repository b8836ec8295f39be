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
// A gzip-packed sample unpacked into `dir` (the sample stays where it is): its
// path, or "" when the sample is not there or cannot be unpacked.
std::string UnpackedTestdataFile(const std::string& gzName, const TempDir& dir);

} // namespace orvane::testing
