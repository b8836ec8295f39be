/*
 * Gives each fuzzing process one scratch folder and runs bounded walks over an opened container.
 * Scratch::Get creates the folder lazily and removes it at normal exit. Prepare serves each input
 * at the same container path with a freshly emptied work root. Harnesses bind a storage with
 * PrepareStorage and then call OpenContainer before walking. ListTree lists folders depth-first,
 * and CompileAndReadFiles reads stored files from the root and one folder level below against a
 * shared byte budget, with every walk stopped by the Limits counts.
 */
#include "FuzzSupport.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unordered_set>
#include <vector>

#include "BackupTree.h"
#include "ContainerFile.h"
#include "OpeningSequence.h"
#include "StoredFileReader.h"

namespace orvane::fuzz {

namespace fs = std::filesystem;

namespace {

// Order of choice: a non-empty ORVANE_FUZZ_SCRATCH, then /dev/shm if it is a directory, then a
// non-empty TMPDIR, then /tmp. An empty variable counts as unset.
std::string scratchBase()
{
    // The run's own folder when the script gives one: it removes it also after a crash.
    const char* given = std::getenv("ORVANE_FUZZ_SCRATCH");
    if (given && *given)
        return given;
    // Memory-backed when there is one: every input is written to a file.
    std::error_code error;
    // The error_code overload does not throw; a failed check reads as "not a directory" and falls
    // through.
    if (fs::is_directory("/dev/shm", error))
        return "/dev/shm";
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

// Runs from atexit, so only on normal exit; failures are ignored through the error_code overload.
void removeScratch()
{
    std::error_code error;
    fs::remove_all(Scratch::Get().folder(), error);
}

} // namespace

// mkdtemp rewrites the six X's in place, so the pattern is copied into a writable, NUL-terminated
// buffer that afterwards holds the created folder's name.
Scratch::Scratch()
{
    std::string pattern = scratchBase() + "/orvane-fuzz-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data()))
        throw std::runtime_error("cannot make a scratch folder from " + pattern);
    folder_ = name.data();
}

Scratch& Scratch::Get()
{
    // Heap-allocated and never deleted, so removeScratch, calling Get() at exit, still finds a
    // live object; the local static's initializer runs once even under concurrent calls, so atexit
    // is registered once.
    static Scratch* scratch = [] {
        auto* made = new Scratch();
        std::atexit(removeScratch);
        return made;
    }();
    return *scratch;
}

// Removing before recreating leaves nothing from the previous input in the work root; both calls
// ignore failures.
void Scratch::Prepare(const uint8_t* data, size_t size) const
{
    std::error_code error;
    fs::remove_all(WorkRoot(), error);
    fs::create_directories(WorkRoot(), error);
    ServeContainer(data, size);
}

void Scratch::ServeContainer(const uint8_t* data, size_t size) const
{
    ContainerFile::ServeFromMemory(ContainerPath(), data, size);
}

void Silence(BackupStorage& storage)
{
    EngineTrace& trace = storage.Trace();
    trace.SetSink([](const std::string&) {});
    trace.SetDeveloperLines(false);
    trace.SetConsole(0);
    trace.SetFile(0);
}

void PrepareStorage(BackupStorage& storage)
{
    // Puts the storage's files under the folder that Prepare empties for every input.
    storage.SetWorkRoot(Scratch::Get().WorkRoot());
    Silence(storage);
}

bool OpenContainer(BackupStorage& storage, const std::string& path)
{
    // Any outcome other than OpeningOutcome::Opened gives false.
    const OpeningResult opened = RunOpeningSequence(storage, path, OpeningReport{});
    return opened.outcome == OpeningOutcome::Opened;
}

void ListTree(BackupStorage& storage)
{
    BackupTree tree(storage);
    std::unordered_set<uint64_t> seen;
    struct Pending {
        PageRef folder;
        int depth;
    };
    // Depth-first with an explicit stack, seeded with the root page and bank at depth 0.
    std::vector<Pending> pending{{PageRef{uint32_t(storage.GetRootPage()), storage.GetRootBank()}, 0}};
    uint64_t folders = 0, items = 0;
    // The walk ends at 256 folders listed or 20000 items seen, even with folders still queued.
    while (!pending.empty() && folders < Limits::kMaxFolders && items < Limits::kMaxItems) {
        const Pending next = pending.back();
        pending.pop_back();
        // A folder reached again, such as a child ref pointing back at an ancestor, is skipped by
        // its packed ref, which ends cycles.
        if (!seen.insert(next.folder.packed()).second)
            continue;
        ++folders;
        const FolderListing listing = tree.List(next.folder);
        for (const DirItemRecord& item : listing.items) {
            // Counted before use, so the item that reaches kMaxItems is not looked at; the outer
            // condition then ends the walk.
            if (++items >= Limits::kMaxItems)
                break;
            (void)item.name();
            (void)item.size();
            // A root child gets depth 1 and nothing at depth 12 is queued, so folders at depths 0
            // through 11 are listed.
            if (item.isFolder() && next.depth + 1 < Limits::kMaxDepth)
                pending.push_back({item.childrenRef(), next.depth + 1});
        }
    }
}

void CollectStoredFiles(BackupStorage& storage, std::vector<DirItemRecord>& files)
{
    BackupTree tree(storage);
    // Only two levels: the root and the folders directly under it. Nothing deeper is followed, so
    // no visited set is needed.
    const FolderListing root = tree.List({uint32_t(storage.GetRootPage()), storage.GetRootBank()});
    std::vector<PageRef> folders;
    for (const DirItemRecord& item : root.items) {
        // Items past either cap are dropped rather than queued; files already in `files` count
        // toward the cap.
        if (item.isStoredFile() && files.size() < Limits::kMaxStoredFiles)
            files.push_back(item);
        else if (item.isFolder() && folders.size() < Limits::kMaxFolders)
            folders.push_back(item.childrenRef());
    }
    for (const PageRef& folder : folders) {
        if (files.size() >= Limits::kMaxStoredFiles)
            break;
        for (const DirItemRecord& item : tree.List(folder).items)
            if (item.isStoredFile() && files.size() < Limits::kMaxStoredFiles)
                files.push_back(item);
    }
}

namespace {

// Returns the bytes counted as read, which the caller takes off its budget, or 0 when the reader
// cannot attach.
uint64_t readFile(BackupStorage& storage, const DirItemRecord& item, uint64_t budget, bool checked)
{
    const PageRef table = item.tableRef();
    BlockRecordList compiled;
    storage.CompileFileAllocation(table.page, table.bank, &compiled, TaskContext::Silent(), item.size());

    StoredFileReader reader;
    if (!reader.attach(&storage).ok())
        return 0;
    reader.setBlockCheck(checked ? BlockCheck::Full : BlockCheck::Off);
    reader.setProblemListener([](const StoredFileReader::BlockProblem&) {});
    reader.setFileSize(item.size());
    reader.loadItem(table.page, table.bank, true, TaskContext::Silent());

    // The stored size, or what the list spans when the size says nothing.
    uint64_t length = item.size();
    if (length == 0)
        length = reader.blockCount() * reader.blockSize();
    // For example, size 0 with three 1 MiB blocks gives 3 MiB, which kMaxFileBytes then cuts to
    // 1310720 bytes, or less if the budget is smaller.
    length = std::min({length, budget, Limits::kMaxFileBytes});
    // Reads of odd lengths cross block ends; whole blocks go straight to the output.
    // Kept between inputs: a block-sized allocation per file would cost more than the reads.
    static std::vector<uint8_t> buffer;
    buffer.resize(reader.blockSize() + 4096);
    uint64_t done = 0;
    bool whole = false;
    while (done < length) {
        // Pieces alternate: 65537 bytes through the byte source, then a whole block through the
        // reader. With 1 MiB blocks, 1310720 bytes are read as 65537, 1048576, 65537, then 131070.
        const uint32_t piece = uint32_t(std::min<uint64_t>(length - done, whole ? reader.blockSize() : 65537));
        // Both ways in: through the reader, and through the byte source of its mode.
        if (whole)
            reader.read(done, piece, buffer.data());
        else
            reader.source().read(done, piece, buffer.data());
        // Advances by the requested piece whatever the read did, so a failing read still ends the
        // loop.
        done += piece;
        whole = !whole;
    }
    // One read past the end, where the list holds nothing.
    reader.read(reader.blockCount() * reader.blockSize(), 512, buffer.data());
    // done never exceeds length, and so never exceeds budget.
    return done;
}

} // namespace

void CompileAndReadFiles(BackupStorage& storage)
{
    std::vector<DirItemRecord> files;
    CollectStoredFiles(storage, files);
    // Shared by all files in order; the min keeps the subtraction from wrapping once the budget
    // runs out.
    uint64_t budget = Limits::kMaxReadBytes;
    // Only files 0 and 1, by kCheckedFiles, get the full block check.
    for (size_t i = 0; i < files.size(); ++i)
        budget -= std::min(budget, readFile(storage, files[i], budget, i < Limits::kCheckedFiles));
}

} // namespace orvane::fuzz
