/*
 * Drives a NodeWalk over a folder and writes each entry it yields as one CSV row. It then gathers
 * into an ExportResult whether the walk stopped, which folders failed and whether the stream
 * failed. WriteFile wraps Write with an output file opened by path, and it removes that file when
 * a write error was recorded.
 */
#include "ListingExport.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "ListingCsv.h"
#include "NodeWalk.h"

namespace orvane {

std::string ExportResult::Summary() const
{
    std::string text = std::to_string(rows) + (rows == 1 ? " row" : " rows");
    if (stopped)
        text += "; stopped before the listing was complete";
    if (!problems.empty())
        text += "; " + std::to_string(problems.size()) + (problems.size() == 1 ? " folder" : " folders")
                + " could not be read";
    if (!writeError.empty())
        text += "; " + writeError;
    return text;
}

ExportResult ListingExport::Write(NodeTree& tree, uint64_t folder, bool recursive, std::ostream& out, TaskContext& task)
{
    ExportResult result;
    out << ListingCsv::Header();
    NodeWalk walk(tree, task);
    walk.Run(folder, recursive, [&](const NodeWalk::Item& item) {
        out << ListingCsv::Row(item.path, item.entry);
        ++result.rows;
        // The callback answers false once the stream has failed; the row that failed is still
        // counted.
        return bool(out);
    });
    // Flushing before the check brings failures of buffered writes into the stream state tested
    // below.
    out.flush();
    result.stopped = walk.Stopped();
    result.problems = walk.Problems();
    if (!out)
        result.writeError = "the listing could not be written";
    return result;
}

ExportResult ListingExport::WriteFile(NodeTree& tree, uint64_t folder, bool recursive, const std::string& path,
                                      TaskContext& task)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        ExportResult result;
        result.writeError = path + ": " + std::strerror(errno);
        return result;
    }
    ExportResult result = Write(tree, folder, recursive, out, task);
    // Closing flushes the file, so a failure in its last buffered bytes shows only here, after
    // Write has returned.
    out.close();
    if (!out && result.writeError.empty())
        result.writeError = path + ": the listing could not be written";
    struct stat st {};
    // Only a file of our own making is removed, never a device named as the output.
    if (!result.writeError.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::unlink(path.c_str());
    return result;
}

} // namespace orvane
