#pragma once
// Reads many blocks in order into one output: blocks are read and decoded on
// worker threads (one per core), written in order by the calling thread at
// consecutive positions, with a bounded number of buffers in flight. Blocks
// that read as all zeros (absent ones among them) are not written to a regular
// file: the file is sized at the end, so the holes read as zeros. The run
// checks for a stop between blocks and ends with counts of what it met.
//
// A piece's place in the output is the sum of the lengths before it, so the
// producer decides each piece's length (the `bytes` of its result, at most the
// buffer size); pieces of one block size give block i the i-th block slot.
//
// When the caller knows every piece's place before it is read (a Placement)
// and the output is a regular file, the thread that read a piece also writes
// it, at once, while its bytes are still in that core's cache: the copy into
// the page cache, the largest cost of a dump from cached data, is then shared
// by the cores instead of held up on one. The calling thread still takes the
// pieces in order for the counts, the progress and the stop, and a run that
// does not complete is cut back to the pieces it took, so the output is what
// the writes in order would have made.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DumpOutput.h"
#include "ReadResult.h"
#include "TaskContext.h"

namespace orvane {

class PipelineBuffers;

class BlockPipeline {
public:
    // Fills `buffer` with piece `index` and says how it read; `bytes` is the
    // piece's length. Called on several threads at once. A piece read as
    // Absent stands for zeros (nothing is stored for any of it): it is not
    // scanned, and the producer need not fill its buffer (the pipeline clears
    // it when it has to write it).
    using Producer = std::function<ReadResult(uint64_t index, uint8_t* buffer)>;
    // Where piece `index` begins in the output: the sum of the lengths the
    // producer gives the pieces before it. Called on several threads at once.
    using Placement = std::function<uint64_t(uint64_t index)>;

    static constexpr size_t kListedProblems = 8;

    struct Result {
        enum Outcome { Complete, Stopped, CannotWrite };
        Outcome outcome = Complete;
        uint64_t written = 0;          // pieces in the output, holes included
        uint64_t holes = 0;            // of those, left unwritten: all zeros
        uint64_t absent = 0;           // pieces that met a block nothing is stored for
        uint64_t failed = 0;           // pieces that met a damaged or unreadable block
        uint64_t bytes = 0;            // length of the output
        std::vector<std::string> problems;   // the first few problems met, "damaged: block 7 (offset 7340032): ..."
        std::string error;             // why the output could not be written

        bool complete() const { return outcome == Complete; }
        // "complete", "stopped", "2 blocks damaged or unreadable", "cannot write: ...".
        std::string Text() const;
    };

    // `bufferSize`: the longest piece. `threads`: decoding threads, 0 for one per core.
    explicit BlockPipeline(size_t bufferSize, unsigned threads = 0);

    Result Run(uint64_t count, const Producer& produce, DumpOutput& output, TaskContext& task,
               const Placement& place = {});

    // std::thread::hardware_concurrency(), at least 1.
    static unsigned CoreCount();

private:
    Result writeInOrder(uint64_t count, const Producer* produceHere, PipelineBuffers& flight, DumpOutput& output,
                        TaskContext& task) const;

    size_t bufferSize_;
    unsigned threads_;
};

} // namespace orvane
