// Compresses blocks of filtered rows on worker threads and hands the pieces
// back in the order they came, each ending on a byte boundary so that they
// join into one deflate stream.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qohost::png {

class ParallelDeflate {
public:
    ParallelDeflate(unsigned threads, bool storedOnly);
    ~ParallelDeflate();
    ParallelDeflate(const ParallelDeflate&) = delete;
    ParallelDeflate& operator=(const ParallelDeflate&) = delete;

    // Takes the block's bytes; block is left empty, with a spare buffer's capacity.
    void submit(std::vector<std::uint8_t>& block, bool final);
    // Enough blocks are on the way that the oldest should be taken first.
    bool full() const { return inOrder_.size() > workers_.size(); }
    bool pending() const { return !inOrder_.empty(); }

    struct Piece {
        const std::vector<std::uint8_t>* bytes;
        bool final;
    };
    // Waits for the oldest block; its bytes stay valid until the next call.
    Piece takeOldest();

private:
    struct Job {
        std::vector<std::uint8_t> input, output;
        bool final = false;
        bool done = false;
    };
    void work();

    const bool storedOnly_;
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
