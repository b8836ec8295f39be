#include "PageStore.h"

#include "ByteSpan.h"
#include "ContainerFormat.h"
#include "WorkFolder.h"

namespace orvane {

using namespace format;

std::string PageStore::CachePath(uint32_t low, uint32_t high) const
{
    return workFolder_ + "/" + WorkFolder::CacheName(low, high);
}

std::string PageStore::SlotsFilePath() const
{
    return workFolder_ + "/slots.dat";
}

void PageStore::Attach(const ContainerFile* file)
{
    container_ = file;
    dataMap_.Allocate(file ? file->GetSize() : 0);
}

void PageStore::Close()
{
    container_ = nullptr;
    dataMap_.Release();
    ForgetBanks();
}

ReadResult PageStore::ReadRaw(uint64_t offset, uint32_t length, void* buffer)
{
    const auto where = [&] { return "bytes at offset " + std::to_string(offset); };
    if (!container_ || offset > ContainerSize())
        return ReadResult::Failed(ReadProblem::Unreadable, where() + ": past the end of the file");
    dataMap_.Mark(offset, DataMap::kDataRead);
    const int64_t got = container_->ReadAt(offset, buffer, length);
    if (got < 0)
        return ReadResult::Failed(ReadProblem::Unreadable, where() + ": the read failed");
    return ReadResult::Ok(uint64_t(got));
}

void PageStore::InstallBankTable(std::vector<BankRecord> table)
{
    // The bank count is 32 bits wide; a table beyond it cannot be addressed.
    if (table.size() > 0xFFFFFFFEu)
        table.resize(0xFFFFFFFEu);
    bankCount_ = 0;   // no page is addressed through a table being replaced
    bankTable_ = std::move(table);
    bankTable_.reserve(bankTable_.size() * 2);
    bankCount_ = uint32_t(bankTable_.size());
}

void PageStore::ForgetBanks()
{
    bankCount_ = 0;
    bankTable_.clear();
    bankTable_.shrink_to_fit();
}

uint64_t PageStore::PageOffset(uint32_t page, uint32_t bank) const
{
    if (bank >= bankTable_.size() || bank >= bankCount_)
        return 0;
    // Offset 0 is the container header, never a bank: a rebuild's filler
    // records (which only keep the numbering of the banks after them) have it.
    if (bankTable_[bank].primaryOffset == 0)
        return 0;
    return bankTable_[bank].primaryOffset + uint64_t(kPageSize) * (uint64_t(page) + 1);
}

ReadResult PageStore::ReadPage(uint32_t page, uint32_t bank, uint8_t* buffer) const
{
    // Every page read of a walk comes here: the text naming the page is made only when the read fails.
    const auto where = [&] { return "page " + std::to_string(page) + " of bank " + std::to_string(bank); };
    const uint64_t offset = PageOffset(page, bank);
    if (offset == 0 || !container_)
        return ReadResult::Failed(ReadProblem::Absent, where() + ": no such bank");
    const int64_t got = container_->ReadAt(offset, buffer, kPageSize);
    if (got != int64_t(kPageSize))
        return ReadResult::Failed(ReadProblem::Unreadable, where() + " at offset " + std::to_string(offset)
                                                               + (got >= 0 ? ": past the end of the file" : ": read error"));
    return ReadResult::Ok(kPageSize);
}

// Walks go on past a page they cannot read; the trace says which and why.
ReadResult PageStore::ReadWalkedPage(PageRef ref, uint8_t* buffer, const char* walk) const
{
    ReadResult read = ReadPage(ref.page, ref.bank, buffer);
    if (!read.ok())
        trace_.Line("%s: skipped %s", walk, read.Text().c_str());
    return read;
}

uint32_t PageStore::ReadPairList(const uint8_t* page, uint32_t start, std::vector<PageRef>& out) const
{
    if (start > kPageSize - 1)
        return 0;
    ByteSpan b(page, kPageSize);
    uint32_t count = 0;
    for (uint32_t at = start; b.contains(at, page_ref::kSize); at += page_ref::kSize) {
        PageRef ref{b.u32le(at + page_ref::kPage), b.u32le(at + page_ref::kBank)};
        if (ref.page == page_ref::kEndPage || ref.bank > bankCount_)
            break;
        trace_.ConsoleText("META [%llu] %llu %llu\n", (unsigned long long)at, (unsigned long long)ref.page,
                           (unsigned long long)ref.bank);
        out.push_back(ref);
        ++count;
    }
    return count;
}

} // namespace orvane
