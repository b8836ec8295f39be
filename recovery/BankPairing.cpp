/*
 * Pairs banks of identical content found at different offsets of a container and keeps them as
 * bank records. PairBanks works on the scan list in place. It first hashes the bank behind each
 * bank-header record, storing its page count and MD5 in the record. It then indexes the hashed
 * records by digest and, for each, marks one record of the same digest at another offset as its
 * partner. WriteBankRecordsFromPairs turns each partner record into a bank record in the slots
 * file, and LoadBankRecords reads that file back into the page store's bank table, so the three
 * run in that order.
 */
#include "BankPairing.h"

#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "CacheFileWriter.h"
#include "ContainerFormat.h"
#include "FileHandle.h"
#include "Md5.h"
#include "SectorClassifier.h"

namespace orvane {

namespace {

constexpr uint32_t kPage = format::kPageSize;
constexpr size_t kHashChunk = 1 << 20;   // a bank is hashed a MiB at a time

// Packs the digest's first sizeof(size_t) bytes into the hash, first byte highest.
struct DigestKey {
    size_t operator()(const std::array<uint8_t, 16>& d) const
    {
        size_t h = 0;
        for (size_t i = 0; i < sizeof(size_t); ++i)
            h = (h << 8) | d[i];
        return h;
    }
};

// The MD5 of `pages` pages from `offset`, cut at the end of the file (the
// short bank is hashed as far as it goes, as a read of it would return).
Md5::Digest HashBank(const ContainerFile& file, uint64_t offset, uint64_t pages, std::vector<uint8_t>& buffer)
{
    Md5Stream md5;
    const uint64_t size = file.GetSize();
    // An offset at or past the end of the file hashes no bytes at all.
    uint64_t left = offset < size ? std::min<uint64_t>(pages * kPage, size - offset) : 0;
    uint64_t at = offset;
    while (left > 0) {
        const size_t want = size_t(std::min<uint64_t>(left, buffer.size()));
        const int64_t got = file.ReadAt(at, buffer.data(), want);
        // A failed or empty read ends the hash early, so the digest covers only what was read.
        if (got <= 0)
            break;
        md5.Update(buffer.data(), size_t(got));
        at += uint64_t(got);
        left -= uint64_t(got);
    }
    return md5.Final();
}

int Percent(uint64_t done, uint64_t total)
{
    // A zero total counts as finished; for example, 512 of 2048 gives 25.
    return total == 0 ? 100 : int(double(done) * 100.0 / double(total));
}

// The records of one digest still in state 1, by offset: for each offset the
// positions holding it, and the first position of every offset, ordered. The
// first hashed record at an offset other than x is then the first or second
// of `heads`, however many records share x.
struct DigestGroup {
    std::map<uint64_t, std::set<uint64_t>> byOffset;
    std::set<std::pair<uint64_t, uint64_t>> heads;   // (first position, offset)

    // Keeps one heads entry per offset, holding its lowest position: the old head is erased before
    // the insert, and the new minimum is put back after it.
    void add(uint64_t position, uint64_t offset)
    {
        auto& positions = byOffset[offset];
        if (!positions.empty())
            heads.erase({*positions.begin(), offset});
        positions.insert(position);
        heads.insert({*positions.begin(), offset});
    }
    // An unknown position or offset is ignored; an offset left with no positions drops out of both
    // maps.
    void remove(uint64_t position, uint64_t offset)
    {
        auto it = byOffset.find(offset);
        if (it == byOffset.end() || it->second.count(position) == 0)
            return;
        heads.erase({*it->second.begin(), offset});
        it->second.erase(position);
        if (it->second.empty())
            byOffset.erase(it);
        else
            heads.insert({*it->second.begin(), offset});
    }
    // The first position in state 1 whose offset differs from `offset`, or false.
    bool firstElsewhere(uint64_t offset, uint64_t& position) const
    {
        // heads runs in position order and at most one entry has `offset`, so this loop looks at
        // two entries at most.
        for (auto it = heads.begin(); it != heads.end(); ++it) {
            if (it->second != offset) {
                position = it->first;
                return true;
            }
        }
        return false;
    }
};

} // namespace

uint64_t PairBanks(const PageStore& store, ScanRecordList& list, TaskContext& task)
{
    task.Status("Scanning Metadata ...");
    const ContainerFile* file = store.Container();
    const uint64_t count = list.Count();
    if (!file)
        return 0;

    // Hashing. A bank at an offset hashed before is not read again.
    std::vector<uint8_t> buffer(kHashChunk);
    std::unordered_map<uint64_t, std::pair<uint32_t, Md5::Digest>> hashedAt;
    for (uint64_t j = 0; j < count; ++j) {
        ScanRecord record = list.at(j);
        if (record.kind == uint32_t(SECTOR_BANK_HEADER)) {
            auto known = hashedAt.find(record.offset);
            if (known == hashedAt.end()) {
                uint8_t header[kPage];
                const int64_t got = file->ReadAt(record.offset, header, kPage);
                if (got <= 0)
                    break;   // the banks of later records stay unhashed
                // A short read leaves the rest of the header as zeros.
                const uint16_t word = got >= 2 ? uint16_t(header[0] | (header[1] << 8)) : 0;
                // The header's first little-endian word plus two is the bank length in pages:
                // bytes 0x10 0x00 give 16 + 2 = 18 pages, and a one-byte read gives 2.
                const uint32_t pages = uint32_t(word) + 2;
                store.Trace().Line("PARSING BANK_HEADER [%llu]", (unsigned long long)record.offset);
                store.Trace().ConsoleText("PARSING BANK_HEADER [%llu]\n", (unsigned long long)record.offset);
                known = hashedAt.emplace(record.offset, std::make_pair(pages, HashBank(*file, record.offset, pages, buffer)))
                            .first;
            }
            // Each bank-header record reached is marked hashed, with its page count in value, even
            // when it is served from the cache.
            record.state = SCAN_BANK_HASHED;
            record.value = known->second.first;
            record.digest = known->second.second;
            list.Set(j, record);
        }
        // Status is updated every 256 records; a stop request ends hashing and leaves later
        // headers unhashed, which keeps them out of the pairing.
        if (j % 256 == 0) {
            task.Progress(Percent(j, count));
            task.Status("Analyzing Record " + std::to_string(j));
        }
        if (task.StopRequested())
            break;
    }
    // The offset cache is freed before the digest index is built.
    hashedAt.clear();

    // Pairing, through an index of the hashed records by digest.
    std::unordered_map<Md5::Digest, DigestGroup, DigestKey> groups;
    // Every hashed record joins its digest's group under its position and offset.
    for (uint64_t j = 0; j < count; ++j) {
        const ScanRecord& record = list.at(j);
        if (record.state == SCAN_BANK_HASHED)
            groups[record.digest].add(j, record.offset);
    }
    uint64_t pairs = 0;
    for (uint64_t j = 0; j < count; ++j) {
        const ScanRecord record = list.at(j);
        // A record already turned into an earlier record's partner fails this check and is
        // skipped.
        if (record.state == SCAN_BANK_HASHED) {
            store.Trace().ConsoleText("CHECKING BANK_HEADER [%llu]\n", (unsigned long long)record.offset);
            DigestGroup& group = groups[record.digest];
            uint64_t l = 0;
            // For example, records 3 (offset 1000) and 7 (offset 5000) share a digest. At j = 3,
            // heads gives position 7 and record 7 becomes the partner, so at j = 7 it is no longer
            // hashed.
            if (group.firstElsewhere(record.offset, l)) {
                const uint64_t otherOffset = list.at(l).offset;
                // l leaves the group so that no later record takes it again; j itself stays in the
                // group.
                group.remove(l, otherOffset);
                ScanRecord copy = record;
                // Position l receives j's record whole: j's offset, page count and digest, now in
                // state paired.
                copy.state = SCAN_BANK_PAIRED;
                list.Set(l, copy);
                store.Trace().Line("found %llu %llu", (unsigned long long)record.offset,
                                    (unsigned long long)otherOffset);
                ++pairs;
            }
        }
        if (j % 256 == 0) {
            task.Progress(Percent(j, count));
            task.Status("Indexing Record " + std::to_string(j));
        }
    }
    return pairs;
}

bool WriteBankRecordsFromPairs(const PageStore& pages, const ScanRecordList& list, TaskContext& task)
{
    CacheFileWriter out(pages.SlotsFilePath());
    uint32_t bankCount = 0;
    // At most 0xFFFFFFFE banks are written, so the running bank number stays below 0xFFFFFFFF.
    for (uint64_t j = 0; j < list.Count() && bankCount < 0xFFFFFFFEu; ++j) {
        const ScanRecord& record = list.at(j);
        if (record.state != SCAN_BANK_PAIRED)
            continue;
        BankRecord bank;
        bank.primaryOffset = record.offset;
        // The size is the page count times kPage, held at 0xFFFFFFFF when the product is larger.
        bank.primarySize = uint32_t(std::min<uint64_t>(uint64_t(record.value) * kPage, 0xFFFFFFFFu));
        // Both bank numbers are the record's place among the paired records, so the first paired
        // record becomes bank 0.
        bank.primaryBankNumber = bankCount;
        bank.secondaryBankNumber = bankCount;
        const auto bytes = bank.encode();
        out.Append(bytes.data(), bytes.size());
        ++bankCount;
    }
    // Nothing is kept unless Commit succeeds; a failure is reported on the task.
    if (!out.Commit()) {
        task.Line("Cannot write " + pages.SlotsFilePath() + ": the paired banks are not kept");
        return false;
    }
    return true;
}

uint32_t LoadBankRecords(PageStore& pages)
{
    std::vector<BankRecord> table;
    FileHandle file;
    // When Open does not return 0, the table stays empty and an empty bank table is installed.
    if (file.Open(pages.SlotsFilePath(), FileHandle::ReadOnly, FileHandle::OpenExisting) == 0) {
        // Only whole records are counted: a trailing partial record is ignored, and the count is
        // capped at 0xFFFFFFFE.
        const uint64_t records = std::min<uint64_t>(file.GetSize() / BankRecord::kSize, 0xFFFFFFFEu);
        table.reserve(size_t(records));
        uint8_t bytes[BankRecord::kSize];
        for (uint64_t i = 0; i < records; ++i) {
            // A short read stops loading, and the records read before it are kept.
            if (file.ReadAt(i * BankRecord::kSize, bytes, sizeof bytes) != int64_t(sizeof bytes))
                break;
            const BankRecord stored = BankRecord::decode(ByteSpan(bytes, sizeof bytes));
            // Only the four fields that WriteBankRecordsFromPairs sets are copied; the rest keep
            // BankRecord's defaults.
            BankRecord kept;
            kept.primaryOffset = stored.primaryOffset;
            kept.primarySize = stored.primarySize;
            kept.primaryBankNumber = stored.primaryBankNumber;
            kept.secondaryBankNumber = stored.secondaryBankNumber;
            pages.Trace().ConsoleText("BANK %d => %llu %d\n", int(i), (unsigned long long)kept.primaryOffset,
                                       int(kept.primarySize));
            table.push_back(kept);
        }
    }
    pages.InstallBankTable(std::move(table));
    return pages.BankCount();
}

} // namespace orvane
