// The PNG writers on decoded pictures, in memory, side by side in one run:
// libpng at the settings qotga used before (zlib level 2, Sub filter) against
// our encoder at levels 1 and 2 (one thread; level 2 on four threads too).
// Prints speed and size as ratios.
//   png_bench [--size N] [--repeat N]
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchImages.h"
#include "ImageAssembly.h"
#include "MemoryBudget.h"
#include <qotgard/host/kit/MemoryStream.h>
#include "PngWriter.h"
#include "png/PngEncoder.h"
#include "analyzer/TgaAnalyzer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Both writers hand their bytes to a sink that only counts them, so that
// the encoders alone are timed.
struct CountingSink final : qohost::ByteSink {
    bool write(const std::uint8_t*, std::size_t n) override {
        bytes += n;
        return true;
    }
    std::size_t bytes = 0;
};

// libpng hands back the io pointer that encodeLibpng registered with png_set_write_fn, so it must
// point to a live CountingSink until the last byte is written.
void countBytes(png_structp png, png_bytep, png_size_t n) { static_cast<CountingSink*>(png_get_io_ptr(png))->bytes += n; }

int libpngColorType(qohost::Layout l) {
    switch (l) {
        case qohost::Layout::Grey: return PNG_COLOR_TYPE_GRAY;
        case qohost::Layout::GreyAlpha: return PNG_COLOR_TYPE_GRAY_ALPHA;
        case qohost::Layout::Palette: return PNG_COLOR_TYPE_PALETTE;
        case qohost::Layout::Rgb: return PNG_COLOR_TYPE_RGB;
        case qohost::Layout::Rgba: return PNG_COLOR_TYPE_RGB_ALPHA;
    }
    // Reached only if the value is none of the enumerators; the switch has no default, so a
    // compiler can warn when a layout is added and not handled.
    return PNG_COLOR_TYPE_GRAY;
}

// Returns the size of the whole PNG stream, or 0 when libpng reports an error. The write struct is
// made and destroyed on each call, so its setup and teardown count in the measured time, as
// building the encoder does in encodeOurs.
std::size_t encodeLibpng(const qohost::ImageBuffer& img, int level, int filters) {
    CountingSink out;
    const auto& d = img.description;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handler given, libpng reports an error by jumping back to this point, so the
    // jump target has to be set before the calls below that can fail.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    png_set_write_fn(png, &out, countBytes, nullptr);
    png_set_compression_level(png, level);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
    png_set_IHDR(png, info, d.width, d.height, 8, libpngColorType(d.layout), PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_color colors[256];
    // The palette is a flat run of three bytes per entry, so 768 bytes make 256 entries. It has to
    // be set before png_write_info, which writes the chunks that precede the image data.
    if (d.layout == qohost::Layout::Palette) {
        const int entries = static_cast<int>(d.palette.size() / 3);
        for (int i = 0; i < entries; ++i) colors[i] = {d.palette[3 * i], d.palette[3 * i + 1], d.palette[3 * i + 2]};
        png_set_PLTE(png, info, colors, entries);
    }
    png_write_info(png, info);
    // Rows lie in the buffer without padding, so row y starts at y * rowBytes; 4096 pixels of 3
    // channels make 12288 bytes. Widening the width first keeps the product in std::size_t.
    const std::size_t rowBytes = std::size_t{d.width} * qohost::channelsOf(d.layout);
    for (std::uint32_t y = 0; y < d.height; ++y) png_write_row(png, img.pixels.data() + y * rowBytes);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out.bytes;
}

// Gives our encoder the same rows in the same order as encodeLibpng, so the two sizes and times
// can be compared. A failure at any stage gives 0, not a partial count.
std::size_t encodeOurs(const qohost::ImageBuffer& img, int level, unsigned threads = 1) {
    const auto& d = img.description;
    qohost::png::ImageHeader h;
    h.width = d.width, h.height = d.height;
    switch (d.layout) {
        case qohost::Layout::Grey: h.color = qohost::png::ColorType::Grey; break;
        case qohost::Layout::GreyAlpha: h.color = qohost::png::ColorType::GreyAlpha; break;
        case qohost::Layout::Palette: h.color = qohost::png::ColorType::Palette, h.palette = d.palette; break;
        case qohost::Layout::Rgb: h.color = qohost::png::ColorType::Rgb; break;
        case qohost::Layout::Rgba: h.color = qohost::png::ColorType::Rgba; break;
    }
    CountingSink sink;
    qohost::png::PngEncoder enc(sink, level, threads);
    const std::size_t rowBytes = std::size_t{d.width} * qohost::channelsOf(d.layout);
    bool ok = enc.begin(h);
    // The loop stops at the first refused row, and finish is then not called. The byte count is
    // read only after finish has succeeded, so it covers whatever the encoder writes at the end.
    for (std::uint32_t y = 0; ok && y < d.height; ++y) ok = enc.row(img.pixels.data() + y * rowBytes);
    if (!ok || !enc.finish()) return 0;
    return sink.bytes;
}

// Takes rows one at a time as the PNG writer does, and does nothing with
// them: the cost of getting the rows, top row first, before any PNG work.
struct StreamingSink final : qohost::RowSink {
    bool begin(const qohost::ImageDescription&) override { return true; }
    bool row(std::uint32_t, const std::uint8_t* p) override {
        // Reading one byte per row touches the delivered data while adding next to nothing to the
        // time.
        sum += p[0];
        return true;
    }
    unsigned sum = 0;
};

// Returns the fastest of the runs in seconds, or 0 as soon as one fails; main takes 0 as a sign to
// leave the kind out. Each run gets a new stream and sink, while the analyzer is shared by all of
// them.
double streamSeconds(const Bytes& file, int repeat) {
    qotgard::TgaAnalyzer analyzer;
    double best = 1e9;
    for (int r = 0; r < repeat; ++r) {
        qohost::MemoryStream stream(file.data(), file.size());
        StreamingSink sink;
        qohost::HostError error;
        // The clock starts once the stream and sink exist, so only the assembly is timed.
        const auto t0 = Clock::now();
        if (!qohost::assemble(analyzer, stream, {}, sink, error)) return 0;
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

// A whole conversion in memory: the file decoded into the PNG writer at the
// default level, its bytes counted.
double convertSeconds(const Bytes& file, unsigned threads, int repeat) {
    qotgard::TgaAnalyzer analyzer;
    double best = 1e9;
    for (int r = 0; r < repeat; ++r) {
        qohost::MemoryStream stream(file.data(), file.size());
        // One budget serves both the assembly and the writer, and a new one is made for each run
        // so that no run inherits another's use. The writer is declared after the sink and the
        // budget it refers to, and so is destroyed before them.
        qohost::MemoryBudget budget;
        qohost::AssemblyOptions options;
        options.budget = &budget;
        CountingSink out;
        qohost::PngWriter png(out, 2, threads, &budget);
        qohost::HostError error;
        const auto t0 = Clock::now();
        // finish runs only after a successful assembly and lies inside the timed span, so work the
        // writer has put off until then is counted too.
        if (!qohost::assemble(analyzer, stream, options, png, error) || !png.finish()) return 0;
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

// Returns the time of one call in seconds; the encoder's result goes out through size, which every
// run overwrites.
template <class F>
double seconds(F&& f, std::size_t& size) {
    const auto t0 = Clock::now();
    size = f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    std::uint32_t size = 4096;
    int repeat = 3;
    // An option needs a value after it, so the loop ends before the last argument: a trailing
    // --size is ignored and the default stays. Unknown arguments are skipped.
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--size") size = static_cast<std::uint32_t>(std::stoul(argv[++i]));
        else if (a == "--repeat") repeat = std::stoi(argv[++i]);
    }
    std::printf("%u x %u decoded pictures, best of %d interleaved runs; sizes against libpng level 2 Sub\n", size,
                size, repeat);
    std::printf("| kind | libpng 2 Sub ms | ours 2 ms | ours 1 ms | ours 2, 4 threads ms | speed-up 2 | speed-up 1 | "
                "speed-up 2, 4 threads | size 2 | size 1 | ours 2 Mpx/s |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    double logSpeed = 0, logSize = 0;
    int kinds = 0;
    std::vector<std::pair<std::string, double>> encodeSeconds, encodeSeconds4;  // per picture and depth, level 2
    for (const BenchKind& k : photoKinds()) {
        if (!k.topFirst || k.runLength) continue;  // the writer sees the same pixels for every packing and order
        const Bytes file = makeTga(k, size);
        qohost::ImageBuffer img;
        qohost::MemoryStream stream(file.data(), file.size());
        qotgard::TgaAnalyzer analyzer;
        qohost::HostError error;
        if (!qohost::assemble(analyzer, stream, {}, img, error)) {
            std::fprintf(stderr, "%s: %s\n", k.name().c_str(), describe(error).c_str());
            return 1;
        }
        // Slots in both arrays: 0 is libpng, 1 ours at level 2, 2 ours at level 1, 3 ours at level
        // 2 on four threads. The times start so high that a real run replaces them.
        double best[4] = {1e9, 1e9, 1e9, 1e9};
        std::size_t bytes[4] = {};
        // Each round runs all four encoders in turn, so a slow spell of the machine tends to hit
        // them alike; the minimum then drops the disturbed rounds.
        for (int r = 0; r < repeat; ++r) {
            best[0] = std::min(best[0], seconds([&] { return encodeLibpng(img, 2, PNG_FILTER_SUB); }, bytes[0]));
            best[1] = std::min(best[1], seconds([&] { return encodeOurs(img, 2); }, bytes[1]));
            best[2] = std::min(best[2], seconds([&] { return encodeOurs(img, 1); }, bytes[2]));
            best[3] = std::min(best[3], seconds([&] { return encodeOurs(img, 2, 4); }, bytes[3]));
        }
        // Converting to double before multiplying avoids 32-bit overflow, which a size of 65536
        // would cause. A size of 4096 gives about 16.8 Mpx, so 0.1 s would be printed as 168
        // Mpx/s.
        const double mpx = double(size) * size / 1e6;
        // Speed-ups are libpng's time over ours, so 200 ms against 100 ms prints 2.00 and higher
        // is better. Sizes are ours over libpng's, so below 1 means a smaller file.
        std::printf("| %s | %.1f | %.1f | %.1f | %.1f | %.2f | %.2f | %.2f | %.3f | %.3f | %.0f |\n", k.name().c_str(),
                    best[0] * 1e3, best[1] * 1e3, best[2] * 1e3, best[3] * 1e3, best[0] / best[1], best[0] / best[2],
                    best[0] / best[3], double(bytes[1]) / bytes[0], double(bytes[2]) / bytes[0], mpx / best[1]);
        std::fflush(stdout);
        // The key is the part of the name before "/raw/". The second table cuts its names the same
        // way to find these times again, so both places must change together.
        encodeSeconds.push_back({k.name().substr(0, k.name().find("/raw/")), best[1]});
        encodeSeconds4.push_back({k.name().substr(0, k.name().find("/raw/")), best[3]});
        if (k.picture == Picture::Photo) {
            // Ratios are averaged through their logarithms, so that a 2.0 and a 0.5 cancel to 1.0,
            // where a plain mean would give 1.25.
            logSpeed += std::log(best[0] / best[1]), logSize += std::log(double(bytes[1]) / bytes[0]);
            ++kinds;
        }
    }
    if (kinds > 0)
        std::printf("geometric means over the photo-like kinds, level 2: speed-up %.2f, size %.3f\n",
                    std::exp(logSpeed / kinds), std::exp(logSize / kinds));

    // The writer's share: decoding into the writer's layout (module and
    // host, warm buffer) against encoding at the default level, both in memory.
    std::printf("\n| kind | decode ms | encode ms (level 2, 1 thread) | writer share | encode ms (4 threads) | writer share |\n"
                "|---|---|---|---|---|---|\n");
    for (const BenchKind& k : photoKinds()) {
        const Bytes file = makeTga(k, size);
        qohost::ImageBuffer img;
        // The image lives outside the loop and is reused, so later runs decode into memory that is
        // already in place.
        img.reuse = true;
        qotgard::TgaAnalyzer analyzer;
        double best = 1e9;
        // One extra run goes first to warm the buffer; its time is dropped by the r > 0 test
        // below, which leaves repeat timed runs.
        for (int r = 0; r < repeat + 1; ++r) {
            qohost::MemoryStream stream(file.data(), file.size());
            qohost::HostError error;
            const auto t0 = Clock::now();
            if (!qohost::assemble(analyzer, stream, {}, img, error)) return 1;
            if (r > 0) best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
        }
        // Packing and row order are cut off the name, so run-length and bottom-first kinds also
        // find the encode time measured on the raw, top-first picture of their depth.
        const std::string depth = k.name().substr(0, k.name().find(k.runLength ? "/rle/" : "/raw/"));
        double encode = 0, encode4 = 0;
        for (const auto& [name, s] : encodeSeconds)
            if (name == depth) encode = s;
        for (const auto& [name, s] : encodeSeconds4)
            if (name == depth) encode4 = s;
        // The share is encoding over decoding plus encoding: 30 ms and 90 ms give 0.75.
        std::printf("| %s | %.1f | %.1f | %.2f | %.1f | %.2f |\n", k.name().c_str(), best * 1e3, encode * 1e3,
                    encode / (best + encode), encode4 * 1e3, encode4 / (best + encode4));
        std::fflush(stdout);
    }

    // Rows delivered bottom row first are held (in fresh memory, as in a new
    // process) before the first goes out; top-first rows go out as they come.
    std::printf("\nRows handed out top row first to a sink that takes them one at a time (no PNG work), best of %d:\n\n",
                repeat + 2);
    std::printf("| kind | top-first ms | bottom-first ms | bottom / top |\n|---|---|---|---|\n");
    for (const BenchKind& k : photoKinds()) {
        if (!k.topFirst) continue;
        // The twin differs from k in row order alone, so the ratio shows what that order costs.
        BenchKind bottom = k;
        bottom.topFirst = false;
        const double top = streamSeconds(makeTga(k, size), repeat + 2);
        const double held = streamSeconds(makeTga(bottom, size), repeat + 2);
        if (top == 0 || held == 0) continue;  // a kind with no bottom-first twin
        std::printf("| %s | %.1f | %.1f | %.2f |\n", bottom.name().c_str(), top * 1e3, held * 1e3, held / top);
        std::fflush(stdout);
    }

    // Through the PNG writer, which takes bottom-first rows in their order.
    std::printf("\nWhole conversions in memory at the default level, best of %d:\n\n", repeat + 2);
    std::printf("| kind | top-first ms, 1 thread | bottom-first | bottom / top | top-first ms, 4 threads | bottom-first | "
                "bottom / top |\n|---|---|---|---|---|---|---|\n");
    for (const BenchKind& k : photoKinds()) {
        if (!k.topFirst) continue;
        BenchKind bottom = k;
        bottom.topFirst = false;
        // Both files are built before timing and used for both thread counts.
        const Bytes topFile = makeTga(k, size), bottomFile = makeTga(bottom, size);
        const double t1 = convertSeconds(topFile, 1, repeat + 2), b1 = convertSeconds(bottomFile, 1, repeat + 2);
        const double t4 = convertSeconds(topFile, 4, repeat + 2), b4 = convertSeconds(bottomFile, 4, repeat + 2);
        // One failed conversion drops the whole line, since its 0 would spoil the ratios.
        if (t1 == 0 || b1 == 0 || t4 == 0 || b4 == 0) continue;
        std::printf("| %s | %.1f | %.1f | %.2f | %.1f | %.1f | %.2f |\n", bottom.name().c_str(), t1 * 1e3, b1 * 1e3,
                    b1 / t1, t4 * 1e3, b4 * 1e3, b4 / t4);
        std::fflush(stdout);
    }
    return 0;
}
