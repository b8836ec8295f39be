/*
 * Collects a test container's content in BuilderContent, held by Impl, and hands it to
 * ContainerWriter in write. Every method that adds a file splits its data into chunks of the block
 * size. storeBlock pads each chunk, hashes it, and reuses the record of an identical block stored
 * the same way, so the node keeps one record per block. Sparse files and incremental disks store
 * only some blocks and mark the rest. Reserved pages and slot overrides are only recorded here.
 * The static damage helpers afterwards change a file already written at a path, in place.
 */
#include "ContainerBuilder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <utility>

#include "BuilderContent.h"
#include "ContainerFormat.h"
#include "ContainerWriter.h"
#include "Md5.h"
#include "MetadataPages.h"
#include "OutputFile.h"

namespace orvane::testing {

using namespace format;

namespace {

// Empty parts are dropped, so "/a//b/" gives {"a", "b"} and an empty path gives none.
std::vector<std::string> splitPath(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // The bound includes path.size() so a last part with no trailing slash is taken; start then
    // passes the end and the loop stops.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The data of the unused records: one block of the block size that compresses
// to a few KiB and matches no block of a stored file made of real data.
std::vector<uint8_t> unusedBlockData(uint32_t size)
{
    // The pattern repeats without its terminating NUL, hence sizeof minus 1.
    static const char kPattern[] = "orvane: blockstore record that no file uses\n";
    std::vector<uint8_t> data(size);
    for (uint32_t i = 0; i < size; ++i)
        data[i] = uint8_t(kPattern[i % (sizeof kPattern - 1)]);
    return data;
}

// The data of the freed records: what their space still holds, a page of text
// that matches no block of a stored file made of real data.
std::vector<uint8_t> freedBlockData()
{
    static const char kPattern[] = "orvane: space of a freed blockstore entry\n";
    // One page of the repeating text, whatever the block size is.
    std::vector<uint8_t> data(kPageSize);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(kPattern[i % (sizeof kPattern - 1)]);
    return data;
}

bool allZero(const uint8_t* data, size_t length)
{
    return std::all_of(data, data + length, [](uint8_t b) { return b == 0; });
}

struct InputFile {
    // A failed open throws with the system's error text, so the destructor only ever closes a
    // valid descriptor.
    explicit InputFile(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        if (fd < 0)
            throw std::runtime_error(path + ": cannot open: " + std::strerror(errno));
    }
    ~InputFile() { ::close(fd); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    int fd;
};

// Reads the opened `localPath` in chunks of `blockSize` bytes (the last one
// shorter) and hands each to `take` with its number; returns the file's size.
uint64_t forEachLocalBlock(const InputFile& input, const std::string& localPath, uint32_t blockSize,
                           const std::function<void(uint64_t, const uint8_t*, size_t)>& take)
{
    std::vector<uint8_t> chunk(blockSize);
    uint64_t size = 0;
    for (uint64_t number = 0;; ++number) {
        size_t filled = 0;
        // read may return fewer bytes than asked, so it is repeated until the chunk is full or the
        // file ends; an interrupted read is retried.
        while (filled < chunk.size()) {
            ssize_t n = ::read(input.fd, chunk.data() + filled, chunk.size() - filled);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw std::runtime_error(localPath + ": cannot read: " + std::strerror(errno));
            if (n == 0)
                break;
            filled += size_t(n);
        }
        // An empty file, or the read after a file that is an exact multiple of the block size,
        // ends here without calling take.
        if (filled == 0)
            break;
        take(number, chunk.data(), filled);
        size += filled;
        // A short chunk can only mean end of file, so no further read is tried.
        if (filled < chunk.size())
            break;
    }
    return size;
}

} // namespace

struct ContainerBuilder::Impl {
    explicit Impl(const BuilderOptions& options) : content(options)
    {
        ContentNode root;
        root.type = directory::kTypeFolder;
        // The root is pushed first and so is node 0, which every path lookup starts from.
        content.nodes.push_back(root);
        // Page 0 of bank 0: an empty index page, so that a zero PageRef lists nothing.
        const PageRef zero = content.reserved.allocateIn(0);
        // Stored like a test's own page, so the writer emits it with the others.
        std::vector<uint8_t>& page = content.ownPages[zero.packed()];
        page.assign(kPageSize, 0);
        pages::writeIndexPage(MutableByteSpan(page.data(), page.size()), zero, nullptr, 0);
    }

    size_t folderAt(const std::vector<std::string>& parts, size_t depth);
    size_t newFile(const std::string& path, uint32_t type);
    uint64_t storeBlock(const uint8_t* data, size_t length, size_t storedLength, const BlockCoding& coding);
    // The length a block of `length` bytes is stored with: its own, or in the
    // older layout the whole block size.
    size_t storedLength(size_t length) const
    {
        // Padding to the full block size makes every block of a file in the older layout the same
        // stored length.
        return content.options.fullTableEntryCounts ? content.options.blockSize : length;
    }

    BuilderContent content;
    // Identical blocks stored alike share one record.
    std::map<std::pair<Md5::Digest, BlockCoding>, uint64_t> recordOfHash;
    std::vector<uint8_t> block;
};

size_t ContainerBuilder::Impl::folderAt(const std::vector<std::string>& parts, size_t depth)
{
    size_t folder = 0;
    std::string path;
    // Walks the first `depth` parts from the root, creating missing folders; `path` grows
    // alongside for node paths and error messages.
    for (size_t i = 0; i < depth; ++i) {
        path += (i ? "/" : "") + parts[i];
        const std::vector<size_t>& children = content.nodes[folder].children;
        auto found = std::find_if(children.begin(), children.end(),
                                  [&](size_t c) { return content.nodes[c].name == parts[i]; });
        if (found != children.end()) {
            // A stored file of the same name blocks the path.
            if (content.nodes[*found].type != directory::kTypeFolder)
                throw std::invalid_argument("'" + path + "' is a stored file, not a folder");
            folder = *found;
            continue;
        }
        // The length limit is checked only when a folder is created, since an existing one already
        // passed it.
        if (parts[i].size() > directory::kNameCapacity)
            throw std::invalid_argument("name longer than 128 bytes: " + parts[i]);
        ContentNode node;
        node.name = parts[i];
        node.path = path;
        node.type = directory::kTypeFolder;
        content.nodes.push_back(node);
        const size_t created = content.nodes.size() - 1;
        content.nodes[folder].children.push_back(created);
        folder = created;
    }
    return folder;
}

size_t ContainerBuilder::Impl::newFile(const std::string& path, uint32_t type)
{
    // Kinds none and folder are rejected; any other number is accepted as a file type.
    if (type == directory::kTypeNone || type == directory::kTypeFolder)
        throw std::invalid_argument("a stored file cannot have type " + std::to_string(type));
    const std::vector<std::string> parts = splitPath(path);
    if (parts.empty())
        throw std::invalid_argument("a stored file needs a name: '" + path + "'");
    // Missing parent folders are created here, before the duplicate and length checks, so they
    // stay in the tree if those checks throw.
    const size_t parent = folderAt(parts, parts.size() - 1);
    for (size_t c : content.nodes[parent].children)
        if (content.nodes[c].name == parts.back())
            throw std::invalid_argument("'" + path + "' already exists");
    if (parts.back().size() > directory::kNameCapacity)
        throw std::invalid_argument("name longer than 128 bytes: " + parts.back());
    ContentNode node;
    node.name = parts.back();
    // The root's path is empty, so a top-level file's path is just its name.
    node.path = content.nodes[parent].path.empty() ? node.name : content.nodes[parent].path + "/" + node.name;
    node.type = type;
    content.nodes.push_back(node);
    content.nodes[parent].children.push_back(content.nodes.size() - 1);
    return content.nodes.size() - 1;
}

// One block of a stored file, zero-padded to `storedLength`; returns its record.
uint64_t ContainerBuilder::Impl::storeBlock(const uint8_t* data, size_t length, size_t storedLength,
                                            const BlockCoding& coding)
{
    block.resize(storedLength);
    std::memcpy(block.data(), data, length);
    // Padding example: 1808 bytes stored at 4096 get 2288 zero bytes; the hash is taken over the
    // padded block.
    std::memset(block.data() + length, 0, storedLength - length);
    const Md5::Digest hash = Md5::Compute(block.data(), block.size());
    const auto key = std::make_pair(hash, coding);
    // The same bytes under a different coding get a record of their own.
    if (auto known = recordOfHash.find(key); known != recordOfHash.end())
        return known->second;
    // The spool gives the stored block's index, and add appends exactly one record for it.
    const uint64_t record = content.records.add(content.spool.add(block.data(), uint32_t(storedLength), hash, coding));
    recordOfHash.emplace(key, record);
    return record;
}

// ---------------------------------------------------------------- builder

BuilderOptions BuilderOptions::forFormat(uint32_t formatVersion)
{
    BuilderOptions options;
    options.formatVersion = formatVersion;
    // Formats before 12, and the older writer's format, get a bank capacity of 2976; others keep
    // the default.
    if (formatVersion < 12 || formatVersion == format::header::kOlderWriterFormat)
        options.bankCapacity = 2976;
    return options;
}

ContainerBuilder::ContainerBuilder(BuilderOptions options)
{
    // A block size of 0 would make the chunking loops never advance and the block-count divisions
    // divide by zero.
    if (options.blockSize == 0)
        throw std::invalid_argument("the block size cannot be 0");
    impl_ = std::make_unique<Impl>(options);
}

ContainerBuilder::~ContainerBuilder() = default;

const BuilderOptions& ContainerBuilder::options() const
{
    return impl_->content.options;
}

void ContainerBuilder::addFolder(const std::string& path)
{
    const std::vector<std::string> parts = splitPath(path);
    // Every part is treated as a folder; an existing folder is left as it is.
    impl_->folderAt(parts, parts.size());
}

void ContainerBuilder::addFile(const std::string& path, uint32_t type, const std::vector<uint8_t>& data,
                               const FileOptions& file)
{
    const size_t node = impl_->newFile(path, type);
    const uint32_t blockSize = impl_->content.options.blockSize;
    std::vector<uint64_t> records;
    // Empty data stores no block and leaves the file with no records.
    for (size_t at = 0; at < data.size(); at += blockSize) {
        const size_t length = std::min<size_t>(blockSize, data.size() - at);
        records.push_back(impl_->storeBlock(data.data() + at, length, impl_->storedLength(length), file.stored()));
    }
    ContentNode& n = impl_->content.nodes[node];
    n.size = data.size();
    n.records = std::move(records);
}

void ContainerBuilder::addSparseFile(const std::string& path, uint32_t type, uint64_t size,
                                     const std::map<uint64_t, std::vector<uint8_t>>& blocks, const FileOptions& file)
{
    const uint64_t blockSize = impl_->content.options.blockSize;
    // Rounds up: 10000 bytes in 4096-byte blocks make 3 blocks.
    const uint64_t fileBlocks = size / blockSize + (size % blockSize != 0 ? 1 : 0);
    // The map is ordered, so its last key is the highest block number given.
    if (!blocks.empty() && blocks.rbegin()->first >= fileBlocks)
        throw std::invalid_argument("block " + std::to_string(blocks.rbegin()->first) + " lies past the end of a file of "
                                    + std::to_string(size) + " bytes");
    const std::vector<uint8_t> zeros(blockSize, 0);
    std::vector<uint64_t> records;
    // Blocks are grouped into tables of kEntriesPerTable. A table with no given block is all
    // sparse entries, and a table holding any given block stores every block in it, zeros for
    // those not given.
    for (uint64_t first = 0; first < fileBlocks; first += file_table::kEntriesPerTable) {
        const uint64_t end = std::min(fileBlocks, first + file_table::kEntriesPerTable);
        // The two bounds differ exactly when some key lies in [first, end).
        const bool holdsData = blocks.lower_bound(first) != blocks.lower_bound(end);
        for (uint64_t b = first; b < end; ++b) {
            if (!holdsData) {
                records.push_back(ContentNode::kSparseBlock);
                continue;
            }
            // The last block covers only the file's remaining bytes.
            const size_t room = size_t(std::min(blockSize, size - b * blockSize));
            const auto given = blocks.find(b);
            const std::vector<uint8_t>& data = given != blocks.end() ? given->second : zeros;
            const size_t length = std::min(room, data.size());
            // Only a given block can be too long; the zeros vector is cut to room by the min
            // above.
            if (given != blocks.end() && data.size() > room)
                throw std::invalid_argument("block " + std::to_string(b) + " holds more than the " + std::to_string(room)
                                            + " bytes it covers");
            records.push_back(impl_->storeBlock(data.data(), length, impl_->storedLength(room), file.stored()));
        }
    }
    // The node is created only after every block has passed its checks, so a rejected block adds
    // no file to the tree.
    const size_t node = impl_->newFile(path, type);
    ContentNode& n = impl_->content.nodes[node];
    n.size = size;
    n.records = std::move(records);
}

void ContainerBuilder::addLocalSparseImage(const std::string& path, const std::string& imagePath,
                                           const FileOptions& file)
{
    const InputFile input(imagePath);
    std::map<uint64_t, std::vector<uint8_t>> blocks;   // only those that are not all zeros
    const uint64_t size = forEachLocalBlock(input, imagePath, impl_->content.options.blockSize,
                                            [&](uint64_t number, const uint8_t* data, size_t length) {
                                                // Only chunks with a nonzero byte are kept, so an
                                                // all-zero table becomes sparse entries while an
                                                // all-zero chunk in a table with data is stored as
                                                // zeros.
                                                if (!allZero(data, length))
                                                    blocks[number].assign(data, data + length);
                                            });
    // Stored with file type 5.
    addSparseFile(path, 5, size, blocks, file);
}

void ContainerBuilder::addImageFile(const std::string& path, const std::string& imagePath, const FileOptions& file)
{
    // The whole image is stored block by block, zeros included, with file type 5.
    addLocalFile(path, 5, imagePath, file);
}

void ContainerBuilder::addLocalFile(const std::string& path, uint32_t type, const std::string& localPath,
                                    const FileOptions& file)
{
    const InputFile input(localPath);
    // The node is created before the file is read, so a read error leaves the file in the tree
    // without blocks.
    const size_t node = impl_->newFile(path, type);
    std::vector<uint64_t> records;
    const uint64_t size = forEachLocalBlock(input, localPath, impl_->content.options.blockSize,
                                            [&](uint64_t, const uint8_t* data, size_t length) {
                                                records.push_back(impl_->storeBlock(
                                                    data, length, impl_->storedLength(length), file.stored()));
                                            });
    ContentNode& n = impl_->content.nodes[node];
    n.size = size;
    n.records = std::move(records);
}

void ContainerBuilder::addIncrementDisk(const std::string& path, uint64_t diskSize,
                                        const std::map<uint64_t, std::vector<uint8_t>>& blocks, const FileOptions& file)
{
    addIncrementFile(path, 5, diskSize, blocks, file);
}

void ContainerBuilder::addIncrementFile(const std::string& path, uint32_t type, uint64_t diskSize,
                                        const std::map<uint64_t, std::vector<uint8_t>>& blocks, const FileOptions& file)
{
    const uint64_t blockSize = impl_->content.options.blockSize;
    // Rounds up, as in addSparseFile.
    const uint64_t diskBlocks = diskSize / blockSize + (diskSize % blockSize != 0 ? 1 : 0);
    std::vector<uint64_t> records, numbers;
    // Map order gives ascending block numbers, which blockNumbers needs.
    for (const auto& [number, data] : blocks) {
        if (number >= diskBlocks)
            throw std::invalid_argument("block " + std::to_string(number) + " lies past the end of a disk of "
                                        + std::to_string(diskSize) + " bytes");
        const size_t room = size_t(std::min(blockSize, diskSize - number * blockSize));
        if (data.size() > room)
            throw std::invalid_argument("block " + std::to_string(number) + " holds " + std::to_string(data.size())
                                        + " bytes, more than the " + std::to_string(room) + " it covers");
        // Padded to the block's room, or the whole block size in the older layout, so a short
        // final block still hashes over its full stored length.
        records.push_back(impl_->storeBlock(data.data(), data.size(), impl_->storedLength(room), file.stored()));
        numbers.push_back(number);
    }
    const size_t node = impl_->newFile(path, type);
    ContentNode& n = impl_->content.nodes[node];
    n.size = diskSize;
    n.increment = true;
    n.records = std::move(records);
    n.blockNumbers = std::move(numbers);
}

void ContainerBuilder::addLocalIncrementDisk(const std::string& path, const std::string& imagePath,
                                             const FileOptions& file)
{
    const InputFile input(imagePath);
    const size_t node = impl_->newFile(path, 5);
    std::vector<uint64_t> records, numbers;
    const uint64_t size = forEachLocalBlock(input, imagePath, impl_->content.options.blockSize,
                                            [&](uint64_t number, const uint8_t* data, size_t length) {
                                                // All-zero chunks are left out of the listed blocks
                                                // entirely.
                                                if (allZero(data, length))
                                                    return;
                                                records.push_back(impl_->storeBlock(
                                                    data, length, impl_->storedLength(length), file.stored()));
                                                numbers.push_back(number);
                                            });
    ContentNode& n = impl_->content.nodes[node];
    n.size = size;
    n.increment = true;
    n.records = std::move(records);
    n.blockNumbers = std::move(numbers);
}

void ContainerBuilder::addUnusedBlockstoreRecords(uint64_t count)
{
    if (count == 0)
        return;
    BuilderContent& c = impl_->content;
    // Created once, on first use; every later call reuses the stored block, so consecutive calls
    // merge into one run.
    if (c.unusedBlock == BuilderContent::kNoBlock) {
        const std::vector<uint8_t> data = unusedBlockData(c.options.blockSize);
        c.unusedBlock = c.spool.add(data.data(), uint32_t(data.size()), Md5::Compute(data.data(), data.size()));
    }
    c.records.add(c.unusedBlock, count);
}

uint64_t ContainerBuilder::addFreedBlockstoreRecords(uint64_t count)
{
    BuilderContent& c = impl_->content;
    // A count of 0 neither creates the block nor appends anything.
    if (count > 0 && c.freedBlock == BuilderContent::kNoBlock) {
        const std::vector<uint8_t> data = freedBlockData();
        c.freedBlock = c.spool.add(data.data(), uint32_t(data.size()), Md5::Compute(data.data(), data.size()));
    }
    // Returns the first freed record's index, or with a count of 0 the index the next record would
    // get.
    return count == 0 ? c.records.count() : c.records.addFreed(c.freedBlock, count);
}

PageRef ContainerBuilder::allocatePage(uint32_t bank)
{
    return impl_->content.reserved.allocateIn(bank);
}

void ContainerBuilder::setPage(PageRef ref, const std::vector<uint8_t>& bytes)
{
    // Only pages reserved through allocatePage, or page 0 of bank 0 reserved at construction, pass
    // this check.
    if (!impl_->content.reserved.isAllocated(ref))
        throw std::invalid_argument("page " + std::to_string(ref.page) + " of bank " + std::to_string(ref.bank)
                                    + " was not reserved with allocatePage");
    if (bytes.size() > kPageSize)
        throw std::invalid_argument("a page holds 4096 bytes, not " + std::to_string(bytes.size()));
    std::vector<uint8_t>& page = impl_->content.ownPages[ref.packed()];
    // Shorter contents are zero-padded to a whole page, replacing any earlier contents.
    page.assign(kPageSize, 0);
    std::copy(bytes.begin(), bytes.end(), page.begin());
}

void ContainerBuilder::setRootFolderRef(PageRef ref)
{
    // The setters below only record overrides; they take effect when write lays out the content.
    impl_->content.rootOverride = ref;
}

void ContainerBuilder::setBlockstoreRef(PageRef ref)
{
    impl_->content.blockstoreOverride = ref;
}

void ContainerBuilder::setBankCount(uint32_t count)
{
    impl_->content.bankCountOverride = count;
}

void ContainerBuilder::setSlotValidity(uint32_t validity)
{
    impl_->content.validityOverride = validity;
}

BuiltContainer ContainerBuilder::write(const std::string& path)
{
    // The writer works from the collected content, including all overrides set before this call.
    return ContainerWriter(impl_->content).write(path);
}

// ---------------------------------------------------------------- damage

void ContainerBuilder::overwrite(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes)
{
    // Writes the bytes at the offset of the file already at `path`.
    OutputFile(path, OutputFile::Modify).writeAt(offset, bytes.data(), bytes.size());
}

void ContainerBuilder::fill(const std::string& path, uint64_t offset, uint64_t length, uint8_t value)
{
    OutputFile out(path, OutputFile::Modify);
    // Chunks of at most 1 MiB bound the buffer; a length of 0 makes an empty chunk and no writes.
    std::vector<uint8_t> chunk(size_t(std::min<uint64_t>(length, 1 << 20)), value);
    for (uint64_t done = 0; done < length;) {
        const size_t n = size_t(std::min<uint64_t>(length - done, chunk.size()));
        out.writeAt(offset + done, chunk.data(), n);
        done += n;
    }
}

void ContainerBuilder::fillRandom(const std::string& path, uint64_t offset, uint64_t length, uint32_t seed)
{
    OutputFile out(path, OutputFile::Modify);
    // Seeded, so the same seed always produces the same bytes.
    std::mt19937 random(seed);
    std::vector<uint8_t> chunk(size_t(std::min<uint64_t>(length, 1 << 20)));
    for (uint64_t done = 0; done < length;) {
        const size_t n = size_t(std::min<uint64_t>(length - done, chunk.size()));
        for (size_t i = 0; i < n; ++i)
            chunk[i] = uint8_t(random());
        out.writeAt(offset + done, chunk.data(), n);
        done += n;
    }
}

void ContainerBuilder::truncate(const std::string& path, uint64_t size)
{
    OutputFile(path, OutputFile::Modify).resize(size);
}

uint64_t ContainerBuilder::secondSlotOffset(uint32_t bankCapacity)
{
    // A capacity larger than any slot holds keeps the second slot where current writers put it.
    return bankCapacity <= slot::kMaxBankEntries ? slot::kPrimaryOffset + slot::AreaBytes(bankCapacity)
                                                 : slot::kSecondaryOffset;
}

void ContainerBuilder::breakSlotChecksum(const std::string& path, bool primary)
{
    OutputFile out(path, OutputFile::Modify);
    uint8_t capacity[4] = {};
    // The capacity is read from the primary slot even when the second slot is broken, since the
    // second slot's place depends on it.
    out.readAt(slot::kPrimaryOffset + slot::kBankCapacity, capacity, sizeof capacity);
    const uint64_t second = secondSlotOffset(ByteSpan(capacity, sizeof capacity).u32le(0));
    const uint64_t at = (primary ? slot::kPrimaryOffset : second) + slot::kChecksum;
    uint8_t checksum[4] = {};
    out.readAt(at, checksum, sizeof checksum);
    // Inverting every bit guarantees the stored checksum changes.
    for (uint8_t& byte : checksum)
        byte = uint8_t(~byte);
    out.writeAt(at, checksum, sizeof checksum);
}

void ContainerBuilder::patchSlot(const std::string& path, uint64_t slotOffset, uint32_t field, uint32_t value,
                                 ChecksumKind kind)
{
    OutputFile out(path, OutputFile::Modify);
    uint8_t word[4] = {};
    MutableByteSpan(word, sizeof word).setU32le(0, value);
    // The field is written before the capacity is read, so patching the capacity itself sets the
    // checksummed length.
    out.writeAt(slotOffset + field, word, sizeof word);
    out.readAt(slotOffset + slot::kBankCapacity, word, sizeof word);
    // Fixed part plus one entry per bank of capacity; a capacity of 2976 covers
    // kChecksumFixedLength plus 2976 times kBankEntrySize bytes.
    const uint64_t length = slot::kChecksumFixedLength + uint64_t(slot::kBankEntrySize) * ByteSpan(word, 4).u32le(0);
    // The checksum is recomputed over the patched bytes with the checksum kind the caller chose.
    MutableByteSpan(word, sizeof word).setU32le(0, out.crcOfRange(slotOffset + slot::kChecksummedFrom, length, kind));
    out.writeAt(slotOffset + slot::kChecksum, word, sizeof word);
}

// Flips the bank's last byte: it lies in the page after the mapped ones, which
// nothing reads, so only the bank's checksum status changes.
void ContainerBuilder::breakBank(const std::string& path, const BuiltContainer& built, uint32_t bank, bool primary)
{
    const BuiltBank& b = built.banks.at(bank);
    // The offset of the chosen copy plus its size minus one gives its last byte.
    const uint64_t at = (primary ? b.primaryOffset : b.secondaryOffset) + b.size - 1;
    OutputFile out(path, OutputFile::Modify);
    uint8_t byte = 0;
    out.readAt(at, &byte, 1);
    byte = uint8_t(~byte);
    out.writeAt(at, &byte, 1);
}

uint64_t ContainerBuilder::pageOffset(const BuiltContainer& built, PageRef ref)
{
    // Page p lies p + 1 pages past the bank's primary offset: with 4096-byte pages, page 0 starts
    // 4096 bytes in.
    return built.banks.at(ref.bank).primaryOffset + uint64_t(kPageSize) * (uint64_t(ref.page) + 1);
}

} // namespace orvane::testing
