#include "TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace orvane::testing {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-test-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data()))
        throw std::runtime_error("cannot make a temporary folder");
    path_ = buffer.data();
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TestdataFile([[maybe_unused]] const std::string& name)
{
#ifdef ORVANE_TESTDATA_DIR
    std::string path = std::string(ORVANE_TESTDATA_DIR) + "/" + name;
    if (std::filesystem::exists(path))
        return path;
#endif
    return {};
}

} // namespace orvane::testing
