#include "BlockPipeline.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace orvane {

namespace {

bool allZero(const uint8_t* bytes, uint64_t length)
{
    return length == 0 || (bytes[0] == 0 && std::memcmp(bytes, bytes + 1, size_t(length - 1)) == 0);
}

// One piece read and waiting for its turn to be written.
struct ReadPiece {
    uint8_t* buffer = nullptr;
    ReadResult read;
    bool zeros = false;
};

// What the workers and the writer share: the free buffers, the next piece to
// claim and the pieces read but not yet written. Pieces are claimed in order
// and each holds a buffer, so the piece the writer waits for is always being
// read or ready: the writer cannot wait forever.
class Flight {
public:
    Flight(size_t buffers, size_t bufferSize, uint64_t count) : count_(count)
    {
        storage_.resize(buffers, std::vector<uint8_t>(bufferSize));
        for (auto& buffer : storage_)
            free_.push_back(buffer.data());
    }

    // The next piece and a buffer for it; false once there is nothing more to read.
    bool Claim(uint64_t& index, uint8_t*& buffer)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return ending_ || next_ >= count_ || !free_.empty(); });
        if (ending_ || next_ >= count_)
            return false;
        index = next_++;
        buffer = free_.back();
        free_.pop_back();
        return true;
    }

    void Deliver(uint64_t index, ReadPiece piece)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ready_.emplace(index, std::move(piece));
        }
        changed_.notify_all();
    }

    ReadPiece Take(uint64_t index)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return ready_.count(index) != 0; });
        auto it = ready_.find(index);
        ReadPiece piece = std::move(it->second);
        ready_.erase(it);
        return piece;
    }

    void Release(uint8_t* buffer)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            free_.push_back(buffer);
        }
        changed_.notify_all();
    }

    // Workers take no further piece.
    void End()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ending_ = true;
        }
        changed_.notify_all();
    }

private:
    const uint64_t count_;
    std::vector<std::vector<uint8_t>> storage_;
    std::vector<uint8_t*> free_;
    std::map<uint64_t, ReadPiece> ready_;
    uint64_t next_ = 0;
    bool ending_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
};

ReadPiece readPiece(const BlockPipeline::Producer& produce, uint64_t index, uint8_t* buffer, size_t bufferSize,
                    bool holes)
{
    ReadPiece piece;
    piece.buffer = buffer;
    piece.read = produce(index, buffer);
    // A producer never hands over more than a buffer.
    piece.read.bytes = std::min<uint64_t>(piece.read.bytes, bufferSize);
    piece.zeros = holes && allZero(buffer, piece.read.bytes);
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

// Progress in whole percents, told only when it moves; 100 only once complete.
class ProgressSteps {
public:
    ProgressSteps(TaskContext& task, uint64_t count) : task_(task), count_(count) {}
    void After(uint64_t done)
    {
        const int percent = done >= count_ ? 100 : int(std::min<uint64_t>(99, done * 100 / count_));
        if (percent != told_)
            task_.Progress(told_ = percent);
    }

private:
    TaskContext& task_;
    uint64_t count_;
    int told_ = -1;
};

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
    : bufferSize_(bufferSize), threads_(threads ? threads : CoreCount())
{
}

BlockPipeline::Result BlockPipeline::Run(uint64_t count, const Producer& produce, DumpOutput& output, TaskContext& task)
{
    Result result;
    ProgressSteps progress(task, count);
    const bool holes = output.IsRegularFile();
    const unsigned threads = unsigned(std::min<uint64_t>(threads_, count));
    // Two buffers a worker: one being read while the other waits its turn.
    Flight flight(size_t(std::min<uint64_t>(count, 2 * uint64_t(threads) + 2)), bufferSize_, count);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        try {
            workers.emplace_back([&] {
                uint64_t index = 0;
                uint8_t* buffer = nullptr;
                while (flight.Claim(index, buffer))
                    flight.Deliver(index, readPiece(produce, index, buffer, bufferSize_, holes));
            });
        } catch (const std::system_error&) {
            break;   // fewer threads than asked for; the writer reads itself if none started
        }
    }
    for (uint64_t i = 0; i < count; ++i) {
        if (task.StopRequested()) {
            result.outcome = Result::Stopped;
            break;
        }
        ReadPiece piece;
        if (workers.empty()) {
            uint64_t claimed = 0;
            uint8_t* buffer = nullptr;
            flight.Claim(claimed, buffer);
            piece = readPiece(produce, claimed, buffer, bufferSize_, holes);
        } else {
            piece = flight.Take(i);
        }
        tally(result, piece.read);
        const uint64_t length = piece.read.bytes;
        const bool written = piece.zeros || output.WriteAt(result.bytes, piece.buffer, size_t(length));
        flight.Release(piece.buffer);
        if (!written) {
            result.outcome = Result::CannotWrite;
            result.error = output.errorText();
            break;
        }
        result.holes += piece.zeros ? 1 : 0;
        result.bytes += length;
        ++result.written;
        progress.After(i + 1);
    }
    flight.End();
    for (std::thread& worker : workers)
        worker.join();
    // Holes at the end of the file exist only once the file is sized past them.
    if (result.outcome != Result::CannotWrite && result.holes > 0 && !output.SetSize(result.bytes)) {
        result.outcome = Result::CannotWrite;
        result.error = output.errorText();
    }
    if (count == 0)
        progress.After(0);
    return result;
}

} // namespace orvane
