#pragma once
// The digests a listing adds to its rows (--hash KINDS, --match LIST): which
// kinds to compute, the list files are marked by, and how each row's digests
// show in the text table, in JSON and in the exit status.
//
// --match without --hash computes the kinds the list holds (told by each
// digest's length); with --hash, the list's kinds are computed as well.
//
// A file whose bytes could not all be read shows "unreadable" in place of its
// digests (and in JSON "unreadable": true with the problem): a digest of
// zeros standing for data is never shown. Folders and links have none.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "DigestList.h"
#include "NodeDigests.h"
#include "NodeHashPool.h"
#include "TextTable.h"

namespace orvane::cli {

// One row's digests.
struct FileDigest {
    enum class State { None, Hashed, Unreadable };
    State state = State::None;       // None: a folder or link, or no --hash
    Digests digests;
    ReadResult problem;              // why it is unreadable
    bool match = false;

    void Take(const NodeHashPool::Outcome& outcome);
    void Unreadable(const ReadResult& why);
};

class FileDigests {
public:
    // From the options; false with the error line printed.
    bool Prepare(const std::string& hash, const std::string& match);
    bool active() const { return !kinds_.empty(); }
    const DigestChoice& kinds() const { return kinds_; }

    // Marks the row when its digest is in the list.
    void Mark(FileDigest& row) const;

    void AddColumns(std::vector<TextTable::Column>& columns) const;
    void AddCells(std::vector<std::string>& cells, const FileDigest& row) const;
    void AddJson(nlohmann::json& object, const FileDigest& row) const;

    // Prints a line for an unreadable row ("NAME: PATH: no digest, ...") and
    // returns the exit status it calls for: 0 for the others.
    int Report(const std::string& name, const std::string& path, const FileDigest& row) const;
    // The status of two: damage outweighs data a backup does not hold.
    static int Worse(int a, int b);

private:
    DigestChoice kinds_;
    std::optional<DigestList> list_;
};

} // namespace orvane::cli
