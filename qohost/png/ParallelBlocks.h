// Encodes blocks of rows on worker threads and hands the pieces back in the
// order they came, each ending on a byte boundary so that they join into one
// deflate stream. The caller's thread only gathers rows and writes.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "BlockEncoding.h"

namespace qohost::png {

class ParallelBlocks {
public:
    ParallelBlocks(unsigned threads, const BlockSettings& settings);
    ~ParallelBlocks();
    ParallelBlocks(const ParallelBlocks&) = delete;
    ParallelBlocks& operator=(const ParallelBlocks&) = delete;

    // Takes the block's rows, top row first; rows is left holding a spare
    // buffer, of any size. above is the row over them, nullptr for the image's top.
    void submit(std::vector<std::uint8_t>& rows, const std::uint8_t* above, bool first, bool final);
    // Enough blocks are on the way that the oldest should be taken first.
    bool full() const { return inOrder_.size() > 2 * workers_.size(); }
    bool pending() const { return !inOrder_.empty(); }

    struct Piece {
        EncodedBlock* block;  // its bytes may be taken
        bool final;
    };
    // Waits for the oldest block; what it points to stays valid until the next call.
    Piece takeOldest();

private:
    struct Job {
        std::vector<std::uint8_t> rows, above;
        bool first = false, final = false;
        bool done = false;
        EncodedBlock output;
    };
    void work();

    const BlockSettings settings_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<std::unique_ptr<Job>> inOrder_;  // submitted, oldest first
    std::deque<Job*> waiting_;                  // submitted, not yet started
    std::vector<std::unique_ptr<Job>> spare_;
    std::unique_ptr<Job> taken_;
    bool stop_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace qohost::png
