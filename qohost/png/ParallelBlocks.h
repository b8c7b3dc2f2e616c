// Encodes blocks of rows on worker threads and hands the pieces back in the
// order they came, each ending on a byte boundary so that they join into one
// deflate stream. The caller's thread only gathers rows; given a writer, the
// pieces are also written in order on a thread of their own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "BlockEncoding.h"

namespace qohost::png {

class ParallelBlocks {
public:
    // Writes one finished piece; final marks the stream's last. False stops the writing.
    using Writer = std::function<bool(const EncodedBlock& piece, bool final)>;

    // Starts up to threads workers (and the writing thread): as many as the
    // system gives; started() says whether that was enough to run.
    ParallelBlocks(unsigned threads, const BlockSettings& settings, Writer writer = {});
    bool started() const { return !workers_.empty() && (!writer_ || writerThread_.joinable()); }
    ~ParallelBlocks();
    ParallelBlocks(const ParallelBlocks&) = delete;
    ParallelBlocks& operator=(const ParallelBlocks&) = delete;

    // Takes the block's rows, top row first; rows is left holding a spare
    // buffer, of any size. above is the row over them, nullptr for the image's
    // top. With a writer, waits while enough blocks are on the way.
    void submit(std::vector<std::uint8_t>& rows, const std::uint8_t* above, bool first, bool final);

    // Without a writer: enough blocks are on the way that the oldest should be taken first.
    bool full() const { return inOrder_.size() > 2 * workers_.size(); }
    struct Piece {
        EncodedBlock* block;  // its bytes may be taken
        bool final;
    };
    // Without a writer: waits for the oldest block; what it points to stays
    // valid until the next call.
    Piece takeOldest();

    // With a writer: waits until every block submitted is written; false when
    // a write failed (the blocks after it are not written).
    bool drain();
    bool writeFailed() const { return failed_.load(); }
    // Whether a block could not be encoded for want of memory (the blocks from it on are not written).
    bool outOfMemory() const { return outOfMemory_.load(); }

private:
    struct Job {
        std::vector<std::uint8_t> rows, above;
        bool first = false, final = false;
        bool done = false;
        EncodedBlock output;
    };
    void work();
    void write();

    const BlockSettings settings_;
    const Writer writer_;
    std::mutex mutex_;
    std::condition_variable wake_, done_, space_;
    std::deque<std::unique_ptr<Job>> inOrder_;  // submitted, oldest first, not yet written
    std::deque<Job*> waiting_;                  // submitted, not yet started
    std::vector<std::unique_ptr<Job>> spare_;
    std::unique_ptr<Job> taken_;
    bool writing_ = false;
    bool stop_ = false;
    std::atomic<bool> failed_{false};
    std::atomic<bool> outOfMemory_{false};
    std::vector<std::thread> workers_;
    std::thread writerThread_;
};

}  // namespace qohost::png
