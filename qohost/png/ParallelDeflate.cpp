/*
 * Compresses blocks on a pool of workers and returns them in submission order. submit() queues a
 * job in waiting_ for the workers and in inOrder_, which owns it; takeOldest() waits until the
 * front job is done, whatever finished before it. One mutex guards the queues, the done flags and
 * the stop flag.
 */
#include "ParallelDeflate.h"

#include "DeflateEncoder.h"

namespace qohost::png {

ParallelDeflate::ParallelDeflate(unsigned threads, bool storedOnly) : storedOnly_(storedOnly) {
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

ParallelDeflate::~ParallelDeflate() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void ParallelDeflate::work() {
    for (;;) {
        Job* job = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || !waiting_.empty(); });
            // Jobs still waiting at destruction are dropped, not compressed.
            if (stop_) return;
            job = waiting_.front();
            waiting_.pop_front();
        }
        DeflateEncoder deflate(storedOnly_, Framing::AlignedPiece);
        const DeflateEncoder::Output out = deflate.compress(job->input.data(), job->input.size(), job->final);
        // Copied into the job because the encoder ends with this pass of the loop; a recycled
        // job's output capacity is used again.
        job->output.assign(out.data, out.data + out.size);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job->done = true;
        }
        done_.notify_all();
    }
}

void ParallelDeflate::submit(std::vector<std::uint8_t>& block, bool final) {
    std::unique_ptr<Job> job;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!spare_.empty()) {
            job = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    if (!job) job = std::make_unique<Job>();
    // The swap leaves the caller a recycled job's old input, or an empty vector for a new job;
    // clearing drops the old bytes but keeps the capacity.
    job->input.swap(block);
    block.clear();
    job->final = final;
    job->done = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting_.push_back(job.get());
        inOrder_.push_back(std::move(job));
    }
    wake_.notify_one();
}

ParallelDeflate::Piece ParallelDeflate::takeOldest() {
    std::unique_lock<std::mutex> lock(mutex_);
    // A younger block's finish may wake this too, so the front is tested again. The queue must not
    // be empty.
    done_.wait(lock, [this] { return inOrder_.front()->done; });
    if (taken_) spare_.push_back(std::move(taken_));
    taken_ = std::move(inOrder_.front());
    inOrder_.pop_front();
    return {&taken_->output, taken_->final};
}

}  // namespace qohost::png
