/*
 * Turns --hash and --match into the digest kinds a listing computes, then shows each row's digests
 * as table cells, JSON fields and an exit status. Prepare must run first: it fills kinds_ and,
 * with --match, loads list_, whose presence adds the Match column and field. Each row's FileDigest
 * is filled by Take or Unreadable, marked by Mark, and shown by AddCells or AddJson. Report and
 * Worse fold the row's state into the command's status.
 */
#include "FileDigests.h"

#include "Commands.h"
#include "DiskSource.h"
#include "NameSanitiser.h"

namespace orvane::cli {

namespace {

// AddColumns indexes kTitles by size_t(kind), so each title must sit at its kind's value in
// kKinds' order.
constexpr DigestKind kKinds[] = {DigestKind::Md5, DigestKind::Sha1, DigestKind::Sha256};
const char* const kTitles[] = {"MD5", "SHA-1", "SHA-256"};

} // namespace

void FileDigest::Take(const NodeHashPool::Outcome& outcome)
{
    // A failed outcome becomes Unreadable, which clears the digests so no partial digest is shown.
    if (!outcome.problem.ok())
        return Unreadable(outcome.problem);
    state = State::Hashed;
    digests = outcome.digests;
}

void FileDigest::Unreadable(const ReadResult& why)
{
    state = State::Unreadable;
    problem = why;
    digests = Digests();
}

bool FileDigests::Prepare(const std::string& hash, const std::string& match)
{
    // Reset so that a second Prepare keeps no kinds from an earlier one.
    kinds_ = DigestChoice();
    std::string error;
    if (!hash.empty() && !DigestChoice::Parse(hash, kinds_, error)) {
        PrintError("--hash: " + error);
        return false;
    }
    if (match.empty())
        return true;
    list_.emplace();
    if (!list_->Load(match, error)) {
        PrintError("--match: " + error);
        return false;
    }
    // The kinds the list holds are added to those from --hash, so every kind needed for matching
    // is computed.
    for (DigestKind kind : kKinds)
        if (list_->kinds().has(kind))
            kinds_.add(kind);
    return true;
}

void FileDigests::Mark(FileDigest& row) const
{
    // Only hashed rows can match; unreadable rows and rows without digests always stay false.
    row.match = list_ && row.state == FileDigest::State::Hashed && list_->Matches(row.digests);
}

void FileDigests::AddColumns(std::vector<TextTable::Column>& columns) const
{
    for (DigestKind kind : kKinds)
        if (kinds_.has(kind))
            columns.push_back({kTitles[size_t(kind)], TextTable::Left});
    if (list_)
        columns.push_back({"Match", TextTable::Left});
}

void FileDigests::AddCells(std::vector<std::string>& cells, const FileDigest& row) const
{
    for (DigestKind kind : kKinds) {
        if (!kinds_.has(kind))
            continue;
        switch (row.state) {
        case FileDigest::State::Hashed:
            cells.push_back(row.digests.of(kind));
            break;
        case FileDigest::State::Unreadable:
            cells.push_back("unreadable");
            break;
        case FileDigest::State::None:
            cells.push_back("-");
            break;
        }
    }
    if (list_)
        cells.push_back(row.state != FileDigest::State::Hashed ? "-" : row.match ? "yes" : "no");
}

void FileDigests::AddJson(nlohmann::json& object, const FileDigest& row) const
{
    if (row.state == FileDigest::State::Unreadable) {
        object["unreadable"] = true;
        object["problem"] = row.problem.Text();
    }
    if (row.state == FileDigest::State::Hashed)
        for (DigestKind kind : kKinds)
            if (kinds_.has(kind))
                object[DigestChoice::Name(kind)] = row.digests.of(kind);
    // In JSON, "match" is null for an unreadable row and absent for a row that has no digests.
    if (list_ && row.state != FileDigest::State::None)
        object["match"] = row.state == FileDigest::State::Hashed ? nlohmann::json(row.match) : nlohmann::json();
}

int FileDigests::Report(const std::string& name, const std::string& path, const FileDigest& row) const
{
    if (row.state != FileDigest::State::Unreadable)
        return kExitOk;
    PrintError(name + ": " + NameSanitiser::Shown(path) + ": no digest, not all of its bytes could be read ("
               + row.problem.Text() + ")");
    return ExitStatusFor(row.problem.problem);
}

// Damage wins over anything; otherwise the first non-ok status is kept. For example,
// Worse(kExitIncomplete, kExitOk) is kExitIncomplete, and Worse(kExitOk, kExitDamaged) is
// kExitDamaged.
int FileDigests::Worse(int a, int b)
{
    if (a == kExitDamaged || b == kExitDamaged)
        return kExitDamaged;
    return a != kExitOk ? a : b;
}

} // namespace orvane::cli
