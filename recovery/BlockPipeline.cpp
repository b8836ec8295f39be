#include "BlockPipeline.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "PipelineBuffers.h"

namespace orvane {

namespace {

// Buffers in flight: two a reader (one being read, one waiting its turn) and
// two for the writer, within a memory budget however many cores there are.
constexpr uint64_t kMemoryBudget = 64ull << 20;

bool allZero(const uint8_t* bytes, uint64_t length)
{
    return length == 0 || (bytes[0] == 0 && std::memcmp(bytes, bytes + 1, size_t(length - 1)) == 0);
}

PipelineBuffers::Piece readPiece(const BlockPipeline::Producer& produce, uint64_t index, uint8_t* buffer,
                                 size_t bufferSize, bool holes)
{
    PipelineBuffers::Piece piece;
    piece.buffer = buffer;
    // A reader thread has no guard above it: what escapes a producer (a field
    // of damaged data past its record) becomes this piece's problem, not an end
    // of the program.
    try {
        piece.read = produce(index, buffer);
    } catch (const std::exception& error) {
        piece.failure = "cannot read piece " + std::to_string(index) + ": " + error.what();
        return piece;
    }
    // A producer never hands over more than a buffer.
    piece.read.bytes = std::min<uint64_t>(piece.read.bytes, bufferSize);
    // An absent piece is zeros by its producer's word: an increment's disk is
    // mostly absent, and scanning each of its blocks would cost as much as writing it.
    const bool absent = piece.read.problem == ReadProblem::Absent;
    piece.zeros = holes && (absent || allZero(buffer, piece.read.bytes));
    if (absent && !holes)
        std::memset(buffer, 0, size_t(piece.read.bytes));
    return piece;
}

void tally(BlockPipeline::Result& result, const ReadResult& read)
{
    if (read.ok())
        return;
    if (read.problem == ReadProblem::Absent)
        ++result.absent;
    else
        ++result.failed;
    if (result.problems.size() < BlockPipeline::kListedProblems)
        result.problems.push_back(read.Text());
}

// Whole percents, told only when they move; 100 only once every piece is written.
void tellProgress(TaskContext& task, uint64_t done, uint64_t count, int& told)
{
    const int percent = done >= count ? 100 : int(std::min<uint64_t>(99, done * 100 / count));
    if (percent != told)
        task.Progress(told = percent);
}

} // namespace

std::string BlockPipeline::Result::Text() const
{
    if (outcome == CannotWrite)
        return "cannot write: " + error;
    if (outcome == Stopped)
        return "stopped";
    if (failed > 0)
        return std::to_string(failed) + (failed == 1 ? " block" : " blocks") + " damaged or unreadable";
    return "complete";
}

unsigned BlockPipeline::CoreCount()
{
    return std::max(1u, std::thread::hardware_concurrency());
}

BlockPipeline::BlockPipeline(size_t bufferSize, unsigned threads)
    : bufferSize_(std::max<size_t>(bufferSize, 1)), threads_(threads ? threads : CoreCount())
{
}

BlockPipeline::Result BlockPipeline::Run(uint64_t count, const Producer& produce, DumpOutput& output, TaskContext& task,
                                         const Placement& place)
{
    const bool holes = output.IsRegularFile();
    const bool placing = place && holes;
    const uint64_t affordable = std::max<uint64_t>(2, kMemoryBudget / bufferSize_);
    const uint64_t buffers = std::min({count, 2 * uint64_t(threads_) + 2, affordable});
    PipelineBuffers flight(size_t(buffers), bufferSize_, count);
    std::vector<std::thread> readers;
    for (unsigned t = 0; t < std::min<uint64_t>(threads_, count); ++t) {
        try {
            readers.emplace_back([&] {
                uint64_t index = 0;
                uint8_t* buffer = nullptr;
                while (flight.Claim(index, buffer)) {
                    PipelineBuffers::Piece piece = readPiece(produce, index, buffer, bufferSize_, holes);
                    if (placing && piece.failure.empty() && !piece.zeros) {
                        piece.writeError = output.WriteWhole(place(index), buffer, size_t(piece.read.bytes));
                        piece.placed = true;
                    }
                    flight.Deliver(index, std::move(piece));
                }
            });
        } catch (const std::system_error&) {
            break;   // fewer readers than asked for; without any the writer reads itself
        }
    }
    Result result = writeInOrder(count, readers.empty() ? &produce : nullptr, flight, output, task);
    flight.End();
    for (std::thread& reader : readers)
        reader.join();
    // Pieces past those taken may have been written by their readers: a run
    // that ended early is cut back to what it took. Holes at the end of the
    // file exist only once the file is sized past them.
    const bool cut = placing && !result.complete();
    if (result.outcome != Result::CannotWrite && (result.holes > 0 || cut) && !output.SetSize(result.bytes)) {
        result.outcome = Result::CannotWrite;
        result.error = output.errorText();
    } else if (result.outcome == Result::CannotWrite && cut) {
        output.SetSize(result.bytes);   // the reason the run ended is the one told
    }
    return result;
}

// The writer: piece after piece in order, a stop seen between two of them.
// `produceHere` is set when no reader thread could be started.
BlockPipeline::Result BlockPipeline::writeInOrder(uint64_t count, const Producer* produceHere, PipelineBuffers& flight,
                                                  DumpOutput& output, TaskContext& task) const
{
    Result result;
    int told = -1;
    for (uint64_t i = 0; i < count; ++i) {
        if (task.StopRequested()) {
            result.outcome = Result::Stopped;
            return result;
        }
        PipelineBuffers::Piece piece;
        if (produceHere) {
            uint64_t index = 0;
            uint8_t* buffer = nullptr;
            flight.Claim(index, buffer);
            piece = readPiece(*produceHere, index, buffer, bufferSize_, output.IsRegularFile());
        } else {
            piece = flight.Take(i);
        }
        if (!piece.failure.empty()) {
            // Its length is unknown, so nothing after it would land in its place.
            flight.Release(piece.buffer);
            result.outcome = Result::CannotWrite;
            result.error = piece.failure;
            return result;
        }
        tally(result, piece.read);
        const bool written = piece.zeros
            || (piece.placed ? output.Noted(piece.writeError)
                             : output.WriteAt(result.bytes, piece.buffer, size_t(piece.read.bytes)));
        flight.Release(piece.buffer);
        if (!written) {
            result.outcome = Result::CannotWrite;
            result.error = output.errorText();
            return result;
        }
        result.holes += piece.zeros ? 1 : 0;
        result.bytes += piece.read.bytes;
        ++result.written;
        tellProgress(task, i + 1, count, told);
    }
    if (count == 0)
        tellProgress(task, 0, 0, told);
    return result;
}

} // namespace orvane
