// dump-blockstore: every blockstore block, decompressed, one block-size slot
// each, in blockstore order (or as rebuilt) into one raw file.

#include <iostream>
#include <sys/stat.h>

#include "BlockstoreDump.h"
#include "Commands.h"
#include "Progress.h"

namespace orvane::cli {

// Refuses an output that is the container itself before opening anything. It then dumps every
// block in the chosen sequence and reports the result. Written and Damaged both reach the summary
// below, and every other result prints its error and returns kExitFailure.
int RunDumpBlockstore(const GlobalOptions& options, const std::string& backup, const std::string& output, bool rebuilt)
{
    if (RefuseContainerAsOutput(backup, output))
        return kExitFailure;
    CliSession session(options);
    if (!session.OpenForData(backup))
        return kExitFailure;
    BackupStorage& storage = session.Storage();
    const int mode = rebuilt ? BlockstoreDump::RebuiltSequence : BlockstoreDump::DefaultSequence;
    const char* sequence = rebuilt ? "rebuilt sequence" : "blockstore order";

    ProgressLine progress("dump-blockstore");
    TaskContext task = progress.Task(options.trace);
    BlockstoreDump dump(storage, options.check);
    const BlockstoreDump::Result result = dump.Run(output, mode, task);
    progress.Clear();
    switch (result) {
    case BlockstoreDump::Written:
    case BlockstoreDump::Damaged:
        break;
    // The message depends on the case. Without --rebuilt, the blockstore is empty. With it, a
    // rebuild that made no virtual root points to the plain dump, and anything else means no
    // rebuilt blockstore exists in the work folder.
    case BlockstoreDump::NothingToDump:
        // The rebuilt sequence is the blockstore a rebuild (after a scan) leaves in the work folder.
        // A rebuild that found the root folder reads the container's own blockstore and makes none.
        PrintError(backup + (!rebuilt ? std::string(": the blockstore lists no block; nothing written")
                             : session.Rebuilt() && !session.VirtualRoot()
                             ? ": the rebuild read the container's own blockstore and made no rebuilt one;"
                               " dump-blockstore without --rebuilt writes it"
                             : ": no rebuilt blockstore in the work folder " + storage.GetWorkFolderPath()
                                   + " (a rebuild makes one); nothing written"));
        return kExitFailure;
    case BlockstoreDump::CannotWrite:
        PrintError("cannot write " + dump.errorText());
        return kExitFailure;
    case BlockstoreDump::Stopped:
        PrintError(output + ": the dump stopped before its end");
        return kExitFailure;
    }
    // The summary takes its size from the written file, not from the dump. If stat fails, 0 bytes
    // and 0 blocks are reported. For example, an 8 MiB file with 1 MiB blocks reports 8 blocks,
    // and a zero block size reports 0 blocks instead of dividing.
    struct stat st {};
    const uint64_t bytes = ::stat(output.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
    const uint32_t blockSize = storage.GetBlockSize();
    std::cout << "Wrote " << (blockSize ? bytes / blockSize : 0) << " blocks of " << blockSize << " bytes ("
              << sequence << ", " << bytes << " bytes) to " << output << "\n";
    if (result == BlockstoreDump::Written)
        return kExitOk;
    // Damaged: each recorded problem gets its own line. failed can exceed the problems listed: 5
    // failed with 3 problems adds a line naming 2 more blocks, then a total line, and the exit
    // status is kExitDamaged.
    const BlockPipeline::Result& outcome = dump.outcome();
    for (const std::string& problem : outcome.problems)
        PrintError(backup + ": " + problem + "; written as zeros");
    if (outcome.failed > outcome.problems.size())
        PrintError(backup + ": " + std::to_string(outcome.failed - outcome.problems.size()) + " more blocks could not be read");
    PrintError(output + ": " + std::to_string(outcome.failed) + " of " + std::to_string(outcome.written)
               + " blocks are zeros standing for data that could not be read");
    return kExitDamaged;
}

} // namespace orvane::cli
