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

std::string UnpackedTestdataFile(const std::string& gzName, const TempDir& dir)
{
    const std::string packed = TestdataFile(gzName);
    if (packed.empty() || gzName.size() < 4 || gzName.compare(gzName.size() - 3, 3, ".gz") != 0)
        return {};
    const std::string unpacked = dir.file(gzName.substr(0, gzName.size() - 3));
    const std::string command = "gzip -dc '" + packed + "' > '" + unpacked + "'";
    return std::system(command.c_str()) == 0 ? unpacked : std::string();
}

} // namespace orvane::testing
