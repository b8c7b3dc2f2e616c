#include "Convert.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "FileStream.h"
#include "PngWriter.h"

namespace qohost {

bool convertFile(QoFileAnalyzer& analyzer, const ConvertJob& job, const ConvertSettings& settings,
                 std::string& error) {
    FileStream stream(job.input);
    if (stream.open(0) == 0) {
        error = "cannot read it: " + stream.error();
        return false;
    }
    stream.close();
    PngWriter png(job.output, settings.compressionLevel);
    if (!assemble(analyzer, stream, settings.assembly, png, error) || !png.finish()) {
        if (error.empty() || error == "cannot write the output")
            error = "cannot write " + job.output + (png.error().empty() ? "" : ": " + png.error());
        png.discard();
        return false;
    }
    return true;
}

namespace {

void drawProgress(std::size_t done, std::size_t total) {
    const int width = 30;
    const int filled = total == 0 ? width : static_cast<int>(done * width / total);
    std::fprintf(stderr, "\r[%.*s%*s] %zu/%zu", filled, "##############################", width - filled, "", done,
                 total);
    if (done == total) std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // namespace

std::size_t convertAll(const Module& module, const std::vector<ConvertJob>& jobs, const ConvertSettings& settings) {
    std::atomic<std::size_t> next{0}, failed{0}, done{0};
    std::mutex reportLock;
    auto worker = [&] {
        // Analyzers share nothing, so each worker has its own.
        std::unique_ptr<QoFileAnalyzer> analyzer = module.newAnalyzer();
        for (std::size_t i; (i = next++) < jobs.size();) {
            std::string error;
            const bool ok = analyzer && convertFile(*analyzer, jobs[i], settings, error);
            std::lock_guard<std::mutex> lock(reportLock);
            if (!ok) {
                ++failed;
                if (settings.progress) std::fputc('\n', stderr);
                std::fprintf(stderr, "%s: %s\n", jobs[i].input.c_str(), analyzer ? error.c_str() : "out of memory");
            }
            ++done;
            if (settings.progress) drawProgress(done, jobs.size());
        }
    };
    const unsigned n = std::max(1u, std::min<unsigned>(settings.threads, static_cast<unsigned>(jobs.size())));
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < n; ++t) pool.emplace_back(worker);
    worker();
    for (std::thread& t : pool) t.join();
    return failed;
}

}  // namespace qohost
