#include "Convert.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "InputFile.h"
#include "PngWriter.h"
#include "TempFileRegistry.h"
#include "TextEscape.h"

namespace qohost {

namespace {

struct Encoded {
    HostError error;
    bool outOfMemory = false;  // the system gave no more, to the compressing threads or any other
};

Encoded encodeOnce(QoFileAnalyzer& analyzer, InputFile& input, OutputFile& output, const ConvertSettings& settings,
                   unsigned threads, MemoryBudget& budget) {
    AssemblyOptions options = settings.assembly;
    options.budget = &budget;
    PngWriter png(output, settings.compressionLevel, threads, &budget);
    Encoded e;
    const bool assembled = assemble(analyzer, input.stream(), options, png, e.error);
    // A read that failed is said as such; the output is abandoned with it.
    if (HostError read = input.readError()) return {read, false};
    if (assembled && !png.finish()) e.error = png.error();
    // The encoders know that a write failed; the output knows why.
    if (e.error.cause == Cause::CannotWriteOutput && output.writeError()) e.error = output.writeError();
    e.outOfMemory = png.compressorsOutOfMemory();
    return e;
}

Encoded encode(QoFileAnalyzer& analyzer, InputFile& input, OutputFile& output, const ConvertSettings& settings,
               unsigned threads, MemoryBudget& budget) {
    try {
        return encodeOnce(analyzer, input, output, settings, threads, budget);
    } catch (const std::bad_alloc&) {
        // What it had made is released on the way out; the input and output stay open.
        return {hostError(Cause::OutOfMemory, "the system gave no more"), true};
    }
}

ConvertResult convertOne(QoFileAnalyzer& analyzer, const ConvertJob& job, const ConvertSettings& settings,
                         MemoryBudget& budget) {
    ConvertResult result;
    std::unique_ptr<InputFile> input = InputFile::open(job.input, budget, result.error);
    if (!input) return result;
    std::unique_ptr<OutputFile> output =
        OutputFile::open(job.output, input->identity(), settings.outputRules, result.error);
    if (!output) {
        if (result.error.cause == Cause::OutputExists) result.outcome = Outcome::Skipped;
        return result;
    }
    Encoded e = encode(analyzer, *input, *output, settings, settings.encoderThreads, budget);
    // Each compressing thread holds blocks (and a stack) of its own: where
    // memory ran out with several, one may still fit (an address-space limit).
    if (e.outOfMemory && settings.encoderThreads > 1 && output->restart())
        e = encode(analyzer, *input, *output, settings, 1, budget);
    if (e.error) {
        result.error = e.error;
        return result;
    }
    result.error = output->commit();
    if (result.error) {
        if (result.error.cause == Cause::OutputExists) result.outcome = Outcome::Skipped;
        return result;
    }
    result.outcome = Outcome::Converted;
    return result;
}

}  // namespace

ConvertResult convertFile(QoFileAnalyzer& analyzer, const ConvertJob& job, const ConvertSettings& settings,
                          MemoryBudget& budget) {
    // Memory the system will not give fails this file alone; what it had
    // made is abandoned on the way out, its temporary output removed.
    try {
        return convertOne(analyzer, job, settings, budget);
    } catch (const std::bad_alloc&) {
        ConvertResult result;
        result.error = hostError(Cause::OutOfMemory, "the system gave no more");
        return result;
    }
}

namespace {

void drawProgress(std::size_t done, std::size_t total) {
    // Narrower on a narrow terminal: a line that wraps leaves a line behind at every update.
    int width = 30;
    winsize ws{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) {
        const int counts = std::snprintf(nullptr, 0, " %zu/%zu", done, total);
        width = std::clamp(static_cast<int>(ws.ws_col) - 3 - counts, 0, 30);
    }
    const int filled = total == 0 ? width : static_cast<int>(done * static_cast<std::size_t>(width) / total);
    drawBar(
        [&] {
            std::fprintf(stderr, "\r[%.*s%*s] %zu/%zu", filled, "##############################", width - filled, "", done,
                         total);
            if (done == total) std::fputc('\n', stderr);
            std::fflush(stderr);
        },
        done != total);
}

}  // namespace

ConvertSummary convertAll(const Module& module, const std::vector<ConvertJob>& jobs, const ConvertSettings& settings) {
    std::atomic<std::size_t> next{0};
    std::size_t done = 0;
    ConvertSummary summary;
    std::mutex reportLock;
    MemoryBudget budget(settings.memoryBudget);
    auto worker = [&] {
        // Analyzers share nothing, so each worker has its own.
        std::unique_ptr<QoFileAnalyzer> analyzer = module.newAnalyzer();
        for (std::size_t i; (i = next++) < jobs.size();) {
            ConvertResult r;
            if (analyzer) r = convertFile(*analyzer, jobs[i], settings, budget);
            else r.error = hostError(Cause::OutOfMemory, "for an analyzer");
            std::lock_guard<std::mutex> lock(reportLock);
            if (r.outcome != Outcome::Converted) {
                // The bar's line is cleared first, so that no stale bar stays above the message.
                if (settings.progress) std::fputs("\r\033[K", stderr);
                std::fprintf(stderr, "%s: %s\n", visibleText(jobs[i].input).c_str(), visibleText(describe(r.error)).c_str());
            }
            switch (r.outcome) {
                case Outcome::Converted: ++summary.converted; break;
                case Outcome::Skipped: ++summary.skipped; break;
                case Outcome::Failed: ++summary.failed; break;
            }
            ++done;
            if (settings.progress) drawProgress(done, jobs.size());
        }
    };
    // The bar shows from the start: a batch of slow files would show nothing for a while.
    if (settings.progress && !jobs.empty()) drawProgress(0, jobs.size());
    const unsigned n = std::max(1u, std::min<unsigned>(settings.threads, static_cast<unsigned>(jobs.size())));
    std::vector<std::thread> pool;
    // A process or thread limit may give fewer workers than asked for: those started share the files.
    try {
        for (unsigned t = 1; t < n; ++t) pool.emplace_back(worker);
    } catch (const std::exception&) {
        // No thread (std::system_error), or no memory for one (std::bad_alloc).
    }
    worker();
    for (std::thread& t : pool) t.join();
    return summary;
}

}  // namespace qohost
