#pragma once
// The container's pages: the file (read-only), the bank table that places the
// metadata banks in it, and the 4096-byte pages of those banks. Everything
// that walks metadata (the layouts, the allocation compile, the scan and the
// rebuild) reads through it; it also keeps the work folder's name, the data
// map of what was read and the trace every walk writes to.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "BankRecord.h"
#include "ContainerFile.h"
#include "DataMap.h"
#include "EngineTrace.h"
#include "PageRef.h"
#include "ReadResult.h"

namespace orvane {

class PageStore {
public:
    // --- The file and the work folder
    void SetWorkFolder(const std::string& path) { workFolder_ = path; }
    const std::string& WorkFolder() const { return workFolder_; }
    // The work folder's cache file for an identifier of two u32s.
    std::string CachePath(uint32_t low, uint32_t high) const;
    // The bank table as the slots (or a rebuild) gave it: "slots.dat".
    std::string SlotsFilePath() const;
    // The container to read (not owned); the data map is sized to it.
    void Attach(const ContainerFile* file);
    // Forgets the file, the map and the bank table.
    void Close();
    const ContainerFile* Container() const { return container_; }
    uint64_t ContainerSize() const { return container_ ? container_->GetSize() : 0; }
    // Bytes at `offset`, marked as read on the map: how many the file gave, or
    // Unreadable when nothing is open, the offset lies past the end or the read fails.
    ReadResult ReadRaw(uint64_t offset, uint32_t length, void* buffer);

    // --- Banks
    uint32_t BankCount() const { return bankCount_; }
    // The slots' count, before ParseSlots fills the table.
    void SetBankCount(uint32_t count) { bankCount_ = count; }
    const std::vector<BankRecord>& BankTable() const { return bankTable_; }
    // Makes `table` the bank table and its size the bank count (room is kept
    // for twice as many, as the slots' parse keeps it).
    void InstallBankTable(std::vector<BankRecord> table);
    // Frees the bank table and sets the bank count to 0.
    void ForgetBanks();

    // --- Pages
    // 0 (no page) when the bank does not exist or has offset 0 (a rebuild's filler).
    uint64_t PageOffset(uint32_t page, uint32_t bank) const;
    // One 4096-byte page: Absent when the bank does not exist, Unreadable on a short read.
    ReadResult ReadPage(uint32_t page, uint32_t bank, uint8_t* buffer) const;
    // ReadPage for walks, which go on past a page they cannot read: the trace
    // names the walk, the page and why.
    ReadResult ReadWalkedPage(PageRef ref, uint8_t* buffer, const char* walk) const;
    // The page references listed from byte `start` up to the end marker or a
    // reference to no bank; returns how many were appended to `out`.
    uint32_t ReadPairList(const uint8_t* page, uint32_t start, std::vector<PageRef>& out) const;

    EngineTrace& Trace() const { return trace_; }
    DataMap& Map() { return dataMap_; }
    const DataMap& Map() const { return dataMap_; }

private:
    mutable EngineTrace trace_;
    std::string workFolder_;
    const ContainerFile* container_ = nullptr;
    DataMap dataMap_;
    std::atomic<uint32_t> bankCount_{0};
    std::vector<BankRecord> bankTable_;
};

} // namespace orvane
