/*
 * Runs block encoding on a pool of workers while keeping the blocks in submission order. A job is
 * queued twice under one mutex: waiting_ hands it to whichever worker is free, and inOrder_ owns
 * it until it reaches the front and is done. From there either the writing thread or takeOldest()
 * removes it, and its buffers return through spare_ for a later submit().
 */
#include "ParallelBlocks.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

namespace qohost::png {

ParallelBlocks::ParallelBlocks(unsigned threads, const BlockSettings& settings, Writer writer)
    : settings_(settings), writer_(std::move(writer)) {
    // A process or thread limit may give fewer threads than asked for: the
    // work is shared among those started.
    try {
        // Threads already started stay in workers_ if a later start throws, so the destructor can
        // still join them.
        for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
        if (writer_) writerThread_ = std::thread([this] { write(); });
    } catch (const std::exception&) {
        // No thread (std::system_error), or no memory for one (std::bad_alloc).
    }
}

ParallelBlocks::~ParallelBlocks() {
    {
        // Set under the mutex so that a thread between testing its condition and going to sleep
        // can't miss the wake.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    done_.notify_all();
    for (std::thread& t : workers_) t.join();
    if (writerThread_.joinable()) writerThread_.join();
}

void ParallelBlocks::work() {
    std::vector<std::uint8_t> filtered;
    for (;;) {
        Job* job = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || !waiting_.empty(); });
            // Stopping comes before waiting work: blocks not yet started are dropped, so results
            // must be drained or taken before destruction.
            if (stop_) return;
            job = waiting_.front();
            waiting_.pop_front();
        }
        try {
            encodeBlock(settings_, job->rows.data(), job->rows.size() / settings_.rowBytes, job->above.data(),
                        job->first, job->final, filtered, job->output);
        } catch (const std::bad_alloc&) {
            // Nothing is written from this block on.
            outOfMemory_.store(true);
            // Set after outOfMemory_, so whoever sees the failure can also see its cause.
            failed_.store(true);
            job->output.bytes.clear();
        }
        bool oldest;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job->done = true;
            // inOrder_ can't be empty here, since a job leaves it only once done. A younger job
            // needs no wake: its done flag is tested when it reaches the front.
            oldest = inOrder_.front().get() == job;
        }
        // Whoever waits on done_ waits for the oldest block: waking it for
        // any other only costs a switch.
        if (oldest) done_.notify_all();
    }
}

void ParallelBlocks::write() {
    for (;;) {
        std::unique_ptr<Job> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            done_.wait(lock, [this] { return stop_ || (!inOrder_.empty() && inOrder_.front()->done); });
            if (stop_) return;
            job = std::move(inOrder_.front());
            inOrder_.pop_front();
            // Set under the same lock as the pop, or drain() could find the queue empty while the
            // last piece is still being written.
            writing_ = true;
        }
        // After a failure jobs are still taken off and recycled, only unwritten, so submit() and
        // drain() don't wait forever.
        if (!failed_.load() && !writer_(job->output, job->final)) failed_.store(true);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            writing_ = false;
            spare_.push_back(std::move(job));
        }
        space_.notify_all();
    }
}

void ParallelBlocks::submit(std::vector<std::uint8_t>& rows, const std::uint8_t* above, bool first, bool final) {
    std::unique_ptr<Job> job;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // With 4 workers this goes on at 8 queued blocks, making 9, and waits at 9 until the
        // writer takes one.
        if (writer_) space_.wait(lock, [this] { return inOrder_.size() <= 2 * workers_.size(); });
        if (!spare_.empty()) {
            job = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    if (!job) job = std::make_unique<Job>();
    // rows keeps the spare buffer's size too, so that filling it again
    // writes no zeros first.
    job->rows.swap(rows);
    // The row above is copied, so the caller may change its own as soon as this returns.
    job->above.resize(settings_.rowBytes);
    if (above != nullptr) {
        std::memcpy(job->above.data(), above, settings_.rowBytes);
    } else {
        std::fill(job->above.begin(), job->above.end(), std::uint8_t{0});
    }
    job->first = first;
    job->final = final;
    job->done = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The raw pointer must be queued before the move below empties job.
        waiting_.push_back(job.get());
        inOrder_.push_back(std::move(job));
    }
    wake_.notify_one();
}

// Needs a submitted block not yet taken. The piece handed out last is recycled only here, which
// keeps its pointer valid between calls.
ParallelBlocks::Piece ParallelBlocks::takeOldest() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return inOrder_.front()->done; });
    if (taken_) spare_.push_back(std::move(taken_));
    taken_ = std::move(inOrder_.front());
    inOrder_.pop_front();
    return {&taken_->output, taken_->final};
}

bool ParallelBlocks::drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    space_.wait(lock, [this] { return inOrder_.empty() && !writing_; });
    return !failed_.load();
}

}  // namespace qohost::png
