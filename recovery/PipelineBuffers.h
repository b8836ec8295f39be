#pragma once
// What the block pipeline's readers and its writer share: a fixed set of
// buffers, the next piece to claim and the pieces read but not yet written.
// Pieces are claimed in order and each holds a buffer until it is written, so
// the piece the writer waits for is always being read or ready, and no more
// than the set's buffers are ever in flight.

#include <condition_variable>
#include <cstdint>
#include <string>
#include <map>
#include <mutex>
#include <vector>

#include "ReadResult.h"

namespace orvane {

class PipelineBuffers {
public:
    // One piece read and waiting for its turn to be written.
    struct Piece {
        uint8_t* buffer = nullptr;
        ReadResult read;
        bool zeros = false;        // all its bytes are zero
        bool placed = false;       // its reader wrote it in its place
        int writeError = 0;        // the errno of that write, 0 when it succeeded
        std::string failure;       // why the producer could not read it at all (the run ends there)
    };

    PipelineBuffers(size_t buffers, size_t bufferSize, uint64_t count);
    PipelineBuffers(const PipelineBuffers&) = delete;
    PipelineBuffers& operator=(const PipelineBuffers&) = delete;

    // The next piece and a buffer for it; false once nothing more is to be read.
    bool Claim(uint64_t& index, uint8_t*& buffer);
    void Deliver(uint64_t index, Piece piece);
    // Waits for piece `index`, which must have been claimed or be claimable.
    Piece Take(uint64_t index);
    void Release(uint8_t* buffer);
    // No further piece is claimed; claims waiting for a buffer give up.
    void End();

private:
    const uint64_t count_;
    std::vector<std::vector<uint8_t>> storage_;
    std::vector<uint8_t*> free_;
    std::map<uint64_t, Piece> ready_;
    uint64_t next_ = 0;
    bool ending_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
};

} // namespace orvane
