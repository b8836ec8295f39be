/*
 * Turns a file into the disk it holds: a file failing both the VHD and VHDX probes is read as it
 * is, else the matching reader opens it. For a differencing disk the parent chain is opened
 * recursively through the finder, each level a WrappedDisk owning its parent's WrappedDisk and
 * file, and each parent's disk handed to its child by setParent. One visited set, passed down the
 * recursion, holds the lower-cased keys of the files opened in one call to open; a parent that is
 * refused becomes a warning, not a failure.
 */
#include "WrappedDisk.h"

#include <algorithm>
#include <cctype>

#include "VhdSource.h"
#include "VhdxSource.h"

namespace orvane {

namespace {

// The char is cast to unsigned char first because tolower takes only values an unsigned char can
// hold; keys and identities are compared through this, so case never matters.
std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Only reached after one of the two probes has passed, so a file that is not VHD is taken as VHDX
// without probing again.
ReadOutcome<std::unique_ptr<VirtualDisk>> openVirtualDisk(const ByteSource& file)
{
    if (VhdSource::Probe(file)) {
        ReadOutcome<std::unique_ptr<VhdSource>> vhd = VhdSource::Open(file);
        if (!vhd)
            return vhd.problem();
        return std::unique_ptr<VirtualDisk>(std::move(vhd.value()));
    }
    ReadOutcome<std::unique_ptr<VhdxSource>> vhdx = VhdxSource::Open(file);
    if (!vhdx)
        return vhdx.problem();
    return std::unique_ptr<VirtualDisk>(std::move(vhdx.value()));
}

} // namespace

ReadResult WrappedDisk::open(const ByteSource& file, const std::string& key, ParentFinder finder)
{
    std::set<std::string> visited;
    return openChain(file, key, finder, visited, 0);
}

const ByteSource& WrappedDisk::disk() const
{
    if (inner_)
        return *inner_;
    // file_ is set by open, so this needs open first; a known wrapper that failed to open reads as
    // the empty source, never as the file's raw bytes.
    return failed_ ? static_cast<const ByteSource&>(empty_) : *file_;
}

std::string WrappedDisk::description() const
{
    if (!inner_)
        return wrapper_;
    std::string text = wrapper_ + " file";
    for (const std::string& parent : parents_)
        text += ", over " + parent;
    return text;
}

ReadResult WrappedDisk::openChain(const ByteSource& file, const std::string& key, const ParentFinder& finder,
                                  std::set<std::string>& visited, int depth)
{
    // Everything is reset first, so the same object can be opened again over another file.
    file_ = &file;
    inner_.reset();
    parent_.reset();
    parentFile_.reset();
    failed_ = false;
    wrapper_ = "raw";
    parents_.clear();
    warnings_.clear();
    if (!VhdSource::Probe(file) && !VhdxSource::Probe(file))
        return ReadResult::Ok(0);
    ReadOutcome<std::unique_ptr<VirtualDisk>> opened = openVirtualDisk(file);
    if (!opened) {
        failed_ = true;
        return opened.problem();
    }
    std::unique_ptr<VirtualDisk> disk = std::move(opened.value());
    wrapper_ = disk->formatName();
    warnings_ = disk->warnings();
    // The key is recorded before the parent is looked for, so a parent that names this file back
    // is refused as met twice; a raw first file never enters the set.
    visited.insert(lowered(key));
    if (disk->hasParent())
        attachParent(*disk, key, finder, visited, depth);
    inner_ = std::move(disk);
    return ReadResult::Ok(0);
}

void WrappedDisk::attachParent(VirtualDisk& disk, const std::string& key, const ParentFinder& finder,
                               std::set<std::string>& visited, int depth)
{
    const VirtualDisk::ParentLink& link = disk.parentLink();
    const std::string named = link.paths.empty() ? "(its locator names none)" : link.paths.front();
    ParentFile found = finder ? finder(key, link) : ParentFile{};
    std::string why;
    if (!found.bytes) {
        why = "which is not found";
    } else if (depth + 1 >= kMaxChain) {
        why = "but its chain of parents is longer than " + std::to_string(kMaxChain) + " files";
    } else if (!visited.insert(lowered(found.key)).second) {
        why = "but " + found.key + " is met twice in its chain";
    } else {
        auto parent = std::make_unique<WrappedDisk>();
        const ReadResult opened = parent->openChain(*found.bytes, found.key, finder, visited, depth + 1);
        // A parent that opens as raw has no inner_ and is refused by refusal, so only a virtual
        // disk can serve as a parent.
        why = opened.ok() ? refusal(*parent, link) : "cannot be read: " + opened.what;
        if (why.empty()) {
            // parentFile_ keeps the found bytes alive because the parent's file_ is a plain
            // pointer into them; parent_->disk() is its inner_ here, since refusal passed.
            parentFile_ = std::move(found.bytes);
            parent_ = std::move(parent);
            disk.setParent(&parent_->disk());
            parents_.push_back(found.key);
            // The parent's own chain follows its key, so parents_ runs nearest first: a child over
            // a, and a over b, gives a, b.
            parents_.insert(parents_.end(), parent_->parents_.begin(), parent_->parents_.end());
            for (const std::string& warning : parent_->warnings_)
                warnings_.push_back(found.key + ": " + warning);
            return;
        }
        // On any refusal the parent WrappedDisk is dropped, but its key stays visited for the rest
        // of this open.
        why = "but " + found.key + " " + why;
    }
    warnings_.push_back("a differencing " + disk.formatName() + ": its parent " + named + " holds the blocks it does not, "
                        + why + "; those blocks are not read");
}

std::string WrappedDisk::refusal(const WrappedDisk& parent, const VirtualDisk::ParentLink& link)
{
    if (!parent.inner_)
        return "is no virtual disk";
    if (!link.identity.empty() && lowered(parent.inner_->identity()) != lowered(link.identity))
        return "is another disk (its identity is " + parent.inner_->identity() + ", the child names "
               + link.identity + ")";
    return {};
}

} // namespace orvane
