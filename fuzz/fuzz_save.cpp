// fuzz_save: the container of fuzz_patched (the base container with the
// input's patches laid over it). When it opens, the first two stored files of
// the root and of the root's folders are saved as `extract` saves them: the
// list compiled afresh, the range measured, then written through the block
// pipeline into the scratch folder with every block checked, the first block
// and a quarter of each at most (hashing whole blocks is most of the time).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "BackupTree.h"
#include "FuzzContainers.h"
#include "FuzzSupport.h"
#include "StoredFileSave.h"

namespace {

using namespace orvane;

constexpr uint64_t kMaxSavedBytes = 5ull << 18;
constexpr size_t kMaxSavedFiles = 2;

void save(BackupStorage& storage, const DirItemRecord& item, const std::string& output)
{
    StoredFileReader reader;
    StoredFileSave saver(storage, reader);
    if (!saver.Load(item.tableRef(), item.size(), TaskContext::Silent()))
        return;
    const uint64_t end = std::min({item.size(), saver.ListCovers(), kMaxSavedBytes});
    (void)saver.CoverageOf(0, end);
    (void)saver.ClaimsMoreThanListed(item.size());
    saver.Write(output, 0, end, end % 2 ? ObjectDump::ExactRange : ObjectDump::WholeBlocks, BlockCheck::Full,
                TaskContext::Silent());
    std::error_code error;
    std::filesystem::remove(output, error);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PatchedContainer::Base();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t>& container = fuzz::PatchedContainer::Of(data, size);
    const fuzz::Scratch& scratch = fuzz::Scratch::Get();
    scratch.Prepare(container.data(), container.size());
    BackupStorage storage;
    fuzz::PrepareStorage(storage);
    if (fuzz::OpenContainer(storage, scratch.ContainerPath())) {
        std::vector<DirItemRecord> files;
        fuzz::CollectStoredFiles(storage, files);
        for (size_t i = 0; i < std::min(files.size(), kMaxSavedFiles); ++i)
            save(storage, files[i], scratch.folder() + "/saved.bin");
    }
    storage.Close();
    return 0;
}
