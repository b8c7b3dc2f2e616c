// Decoding speed through the module's interface, side by side with
// stb_image and with a plain copy through the same read window, in one run.
//   decode_bench [--size N] [--csv FILE] [--write-files DIR] [benchmark options]
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stb/stb_image.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "BenchImages.h"
#include "ImageAssembly.h"
#include "MemoryStream.h"
#include "analyzer/TgaAnalyzer.h"

namespace {

std::uint32_t gSize = 4096;

// Where the in-memory file's pixel data starts, past a 4 KiB boundary. The
// floor's window starts on one and reads whole 4096-pixel rows, so every
// read copies across this distance modulo 4096, well clear of the 1 to 31
// at which 4 KiB aliasing slows copies.
constexpr std::size_t kPixelDataPlacement = 1024;

std::size_t dataStart(const std::uint8_t* f) {
    const std::size_t mapLength = f[5] | (f[6] << 8);
    return 18 + f[0] + mapLength * (f[7] / 8);
}

// The file, copied to where its pixel data starts kPixelDataPlacement bytes
// past a 4 KiB boundary, rather than wherever the heap would put it.
struct PlacedFile {
    Bytes storage;
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    const std::uint8_t* data() const { return bytes; }
};

// One kind's file at a time: the files are large.
const PlacedFile& fileFor(const BenchKind& kind) {
    static std::string cachedName;
    static PlacedFile cached;
    if (cachedName != kind.name()) {
        const Bytes f = makeTga(kind, gSize);
        cached.storage.assign(f.size() + 2 * 4096, 0);
        const auto base = reinterpret_cast<std::uintptr_t>(cached.storage.data());
        const std::size_t start = (kPixelDataPlacement - (base + dataStart(f.data())) % 4096 + 4096) % 4096;
        std::memcpy(cached.storage.data() + start, f.data(), f.size());
        cached.bytes = cached.storage.data() + start;
        cached.size = f.size();
        cachedName = kind.name();
    }
    return cached;
}

void userView(benchmark::State& state, BenchKind kind) {
    const PlacedFile& file = fileFor(kind);
    qohost::ImageBuffer image;
    image.reuse = true;
    qohost::AssemblyOptions options;
    options.forceRgba = true;
    qotgard::TgaAnalyzer analyzer;
    for (auto _ : state) {
        qohost::MemoryStream stream(file.data(), file.size);
        qohost::HostError error;
        if (!qohost::assemble(analyzer, stream, options, image, error)) state.SkipWithError(describe(error).c_str());
        benchmark::DoNotOptimize(image.pixels.data());
    }
}

// The whole image in the layout a PNG writer takes (grey levels, indices,
// RGB, RGBA), into warm memory: what Pillow's native decoding makes.
void nativeView(benchmark::State& state, BenchKind kind) {
    const PlacedFile& file = fileFor(kind);
    qohost::ImageBuffer image;
    image.reuse = true;
    qotgard::TgaAnalyzer analyzer;
    for (auto _ : state) {
        qohost::MemoryStream stream(file.data(), file.size);
        qohost::HostError error;
        if (!qohost::assemble(analyzer, stream, {}, image, error)) state.SkipWithError(describe(error).c_str());
        benchmark::DoNotOptimize(image.pixels.data());
    }
}

void stbView(benchmark::State& state, BenchKind kind) {
    const PlacedFile& file = fileFor(kind);
    for (auto _ : state) {
        int w = 0, h = 0, n = 0;
        stbi_uc* pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size), &w, &h, &n, 4);
        if (pixels == nullptr) state.SkipWithError("stb_image refused the file");
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
    }
}

void moduleRows(benchmark::State& state, BenchKind kind, std::size_t offset) {
    const PlacedFile& file = fileFor(kind);
    // The destination at a chosen distance from a 4 KiB boundary: the window's
    // placement is the module's own, so some offsets meet 4 KiB aliasing.
    std::vector<std::uint8_t> rowStore(std::size_t{gSize} * 4 + 8192);
    const auto base = reinterpret_cast<std::uintptr_t>(rowStore.data());
    std::uint8_t* row = rowStore.data() + (4096 - base % 4096) % 4096 + offset;
    qotgard::TgaAnalyzer analyzer;
    for (auto _ : state) {
        qohost::MemoryStream stream(file.data(), file.size);
        stream.open(0);
        analyzer.identify(&stream, "TGA");
        std::unique_ptr<QoImageReader> reader(analyzer.newReader(&stream));
        reader->open(0);
        for (std::int32_t r = 0; r < static_cast<std::int32_t>(gSize); ++r)
            if (reader->readScanline(r, row) == 0) state.SkipWithError("row failed");
        benchmark::DoNotOptimize(row);
    }
}

// The least any reader must do: the stream through a window of whole rows in
// 65500 bytes, each row copied unchanged to the destination.
void floorView(benchmark::State& state, BenchKind kind) {
    const PlacedFile& file = fileFor(kind);
    const std::size_t rowBytes = std::size_t{gSize} * kind.bytesPerPixel();
    const std::size_t rows = std::max<std::size_t>(65500 / rowBytes, 1);
    // Both 4 KiB aligned, the row 1 KiB further on: a fixed distance of 1 to 31
    // modulo 4096 between source and destination would slow every copy.
    std::vector<std::uint8_t> windowStore(rows * rowBytes + 4096), rowStore(rowBytes + 8192);
    auto aligned = [](std::vector<std::uint8_t>& v, std::size_t extra) {
        const auto a = reinterpret_cast<std::uintptr_t>(v.data());
        return v.data() + ((4096 - a % 4096) % 4096) + extra;
    };
    std::uint8_t* window = aligned(windowStore, 0);
    std::uint8_t* row = aligned(rowStore, 1024);
    for (auto _ : state) {
        qohost::MemoryStream stream(file.data(), file.size);
        stream.open(0);
        stream.seek(static_cast<std::int32_t>(dataStart(file.data())), 0);
        for (std::size_t done = 0; done < gSize;) {
            const std::size_t n = std::min(rows, gSize - done);
            stream.read(window, static_cast<std::int32_t>(n * rowBytes));
            for (std::size_t i = 0; i < n; ++i) std::memcpy(row, window + i * rowBytes, rowBytes);
            benchmark::DoNotOptimize(row);
            done += n;
        }
    }
}

// Keeps each benchmark's time per iteration for the table.
class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (!r.error_occurred && r.iterations > 0) seconds[r.benchmark_name()] = r.GetAdjustedRealTime() / 1e3;  // reported in ms
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
    // stb_image allocates its output on every call; keep that memory in the
    // heap so that it, like ours, writes into warm pages.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    std::string csvPath, writeDir;
    std::vector<char*> rest = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--size" && i + 1 < argc) gSize = static_cast<std::uint32_t>(std::stoul(argv[++i]));
        else if (a == "--csv" && i + 1 < argc) csvPath = argv[++i];
        else if (a == "--write-files" && i + 1 < argc) writeDir = argv[++i];
        else rest.push_back(argv[i]);
    }
    const auto kinds = benchKinds();
    for (const BenchKind& k : kinds) {
        benchmark::RegisterBenchmark(("user/" + k.name()).c_str(), userView, k)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("stb/" + k.name()).c_str(), stbView, k)->Unit(benchmark::kMillisecond);
        if (k.runLength)
            benchmark::RegisterBenchmark(("native/" + k.name()).c_str(), nativeView, k)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("rows/" + k.name()).c_str(), moduleRows, k, 1024)->Unit(benchmark::kMillisecond);
        for (std::size_t offset : {0, 16, 2048 + 8})
            if (!k.runLength) benchmark::RegisterBenchmark(("rows+" + std::to_string(offset) + "/" + k.name()).c_str(), moduleRows, k, offset)
                ->Unit(benchmark::kMillisecond);
        if (!k.runLength)
            benchmark::RegisterBenchmark(("floor/" + k.name()).c_str(), floorView, k)->Unit(benchmark::kMillisecond);
    }
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double mpx = double(gSize) * gSize / 1e6;
    auto rate = [&](const std::string& view, const BenchKind& k) {
        const auto it = reporter.seconds.find(view + "/" + k.name());
        return it == reporter.seconds.end() ? 0.0 : mpx / it->second;
    };
    std::FILE* csv = csvPath.empty() ? nullptr : std::fopen(csvPath.c_str(), "w");
    if (csv) std::fprintf(csv, "kind,user,stb,rows,floor,native\n");
    std::printf("\n%u x %u, Mpx/s (ratios in the same run); in-memory file: pixel data %zu bytes past a 4 KiB boundary, "
                "floor windows on 4 KiB boundaries\n",
                gSize, gSize, kPixelDataPlacement);
    std::printf("| kind | user view | stb_image | user/stb | module rows | floor | rows/floor |\n|---|---|---|---|---|---|---|\n");
    for (const BenchKind& k : kinds) {
        const double user = rate("user", k), stb = rate("stb", k), rows = rate("rows", k), floor = rate("floor", k);
        if (user == 0 && rows == 0) continue;
        char floorText[32] = "-", ratioText[32] = "-";
        if (floor > 0) {
            std::snprintf(floorText, sizeof floorText, "%.0f", floor);
            std::snprintf(ratioText, sizeof ratioText, "%.2f", rows / floor);
        }
        std::printf("| %s | %.0f | %.0f | %.2f | %.0f | %s | %s |\n", k.name().c_str(), user, stb,
                    stb > 0 ? user / stb : 0.0, rows, floorText, ratioText);
        if (csv)
            std::fprintf(csv, "%s,%.1f,%.1f,%.1f,%.1f,%.1f\n", k.name().c_str(), user, stb, rows, floor, rate("native", k));
        if (!writeDir.empty() && k.runLength) {
            std::filesystem::create_directories(writeDir);
            std::string name = k.name();
            for (char& c : name)
                if (c == '/') c = '_';
            const PlacedFile& f = fileFor(k);
            std::ofstream(std::filesystem::path(writeDir) / (name + ".tga"), std::ios::binary)
                .write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size));
        }
    }
    if (csv) std::fclose(csv);
    benchmark::Shutdown();
    return 0;
}
