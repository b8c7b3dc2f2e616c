// Decoding speed through the module's interface, side by side with
// stb_image and with a plain copy through the same read window, in one run.
//   decode_bench [--size N] [--csv FILE] [--write-files DIR] [benchmark options]
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "BenchImages.h"
#include "RunLengthPath.h"
#include "ImageAssembly.h"
#include <qotgard/host/kit/MemoryStream.h>
#include "analyzer/TgaAnalyzer.h"
#include "reader/PacketLoops.h"
#include "reader/RowKernels.h"
#include "support/TgaBuilder.h"

namespace {

std::uint32_t gSize = 4096;

// Where the in-memory file's pixel data starts, past a 4 KiB boundary. The
// floor's window starts on one and reads whole rows of 4096 pixels, so every
// read copies across this distance modulo 4096, well clear of the 1 to 31 at
// which 4 KiB aliasing makes copies several times slower.
constexpr std::size_t kPixelDataPlacement = 1024;

std::size_t dataStart(const std::uint8_t* f) {
    const std::size_t mapLength = f[5] | (f[6] << 8);
    return 18 + f[0] + mapLength * ((f[7] + 7) / 8);
}

// The file copied so that its pixel data starts kPixelDataPlacement bytes past
// a 4 KiB boundary, rather than wherever the heap puts it.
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
        const std::size_t start = (kPixelDataPlacement + 2 * 4096 - (base + dataStart(f.data())) % 4096) % 4096;
        std::memcpy(cached.storage.data() + start, f.data(), f.size());
        cached.bytes = cached.storage.data() + start;
        cached.size = f.size();
        cachedName = kind.name();
    }
    return cached;
}

// The smallest distance (destination - source) modulo 4096 over a stream's
// reads of a whole row or more: where the module's window (its own
// allocation) lies against the placed file. 1 to 31 would be aliased.
struct ReadPlacement {
    std::size_t least = 4096;
    void note(const void* destination, const std::uint8_t* source, std::int32_t count) {
        if (count < 4096) return;
        least = std::min<std::size_t>(least, (reinterpret_cast<std::uintptr_t>(destination) - reinterpret_cast<std::uintptr_t>(source)) % 4096);
    }
};

// A memory stream that notes where its reads go.
class PlacementStream final : public QoStream {
public:
    PlacementStream(const PlacedFile& file, ReadPlacement& placement)
        : inner_(file.data(), file.size), file_(file.data()), placement_(placement) {}
    std::int32_t open(std::int32_t mode) override { return inner_.open(mode); }
    std::int32_t auxQuery() override { return inner_.auxQuery(); }
    std::int32_t read(void* buffer, std::int32_t count) override {
        placement_.note(buffer, file_ + inner_.tell(), count);
        return inner_.read(buffer, count);
    }
    std::int32_t seek(std::int32_t offset, std::int32_t origin) override { return inner_.seek(offset, origin); }
    void auxNotify() override { inner_.auxNotify(); }
    void close() override { inner_.close(); }
    std::int32_t tell() override { return inner_.tell(); }

private:
    qohost::MemoryStream inner_;
    const std::uint8_t* file_;
    ReadPlacement& placement_;
};

std::map<std::string, std::size_t> gWindowPlacement;  // kind: least distance seen by module rows

// The reference host's whole-image assembly into warm memory: as RGBA words
// (the user view, set against stb_image) or in the layout a PNG writer takes
// (grey levels, indices, RGB, RGBA: what Pillow's native decoding makes).
void assembledView(benchmark::State& state, BenchKind kind, bool rgba) {
    const PlacedFile& file = fileFor(kind);
    qohost::ImageBuffer image;
    image.reuse = true;
    qohost::AssemblyOptions options;
    options.forceRgba = rgba;
    qotgard::TgaAnalyzer analyzer;
    for (auto _ : state) {
        qohost::MemoryStream stream(file.data(), file.size);
        qohost::HostError error;
        if (!qohost::assemble(analyzer, stream, options, image, error)) state.SkipWithError(describe(error).c_str());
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
    ReadPlacement placement;
    // The destination at a chosen distance from a 4 KiB boundary: the window's
    // placement is the module's own, so some offsets meet 4 KiB aliasing.
    std::vector<std::uint8_t> rowStore(std::size_t{gSize} * 4 + 8192);
    const auto base = reinterpret_cast<std::uintptr_t>(rowStore.data());
    std::uint8_t* row = rowStore.data() + (4096 - base % 4096) % 4096 + offset;
    qotgard::TgaAnalyzer analyzer;
    for (auto _ : state) {
        PlacementStream stream(file, placement);
        stream.open(0);
        analyzer.identify(&stream, "TGA");
        std::unique_ptr<QoImageReader> reader(analyzer.newReader(&stream));
        reader->open(0);
        for (std::int32_t r = 0; r < static_cast<std::int32_t>(gSize); ++r)
            if (reader->readScanline(r, row) == 0) state.SkipWithError("row failed");
        benchmark::DoNotOptimize(row);
    }
    // Run-length refills land at varying points of the window, so only
    // whole-row reads have one placement.
    if (offset == 1024 && !kind.runLength) gWindowPlacement[kind.name()] = placement.least;
}

// The least any reader must do: the stream through a window of whole rows in
// 65500 bytes, each row copied unchanged to the destination. In file order,
// a bottom-first file is read as the module must read it to hand out the top
// row first: blocks of whole rows from the end backwards, each block's rows
// last to first. With a conversion form, each row is converted instead of
// copied: what that form alone costs a reader on this path.
class FloorPath {
public:
    FloorPath(const PlacedFile& file, const BenchKind& kind)
        : file_(file), kind_(kind), rowBytes_(std::size_t{gSize} * kind.bytesPerPixel()),
          rows_(std::max<std::size_t>(65500 / rowBytes_, 1)), windowStore_(rows_ * rowBytes_ + 4096),
          rowStore_(std::size_t{gSize} * 4 + 8192) {}

    void pass(bool fileOrder, qotgard::ConvertFn convert) {
        // Both 4 KiB aligned, the row 1 KiB further on: a fixed distance of 1 to
        // 31 modulo 4096 between source and destination would slow every copy.
        std::uint8_t* window = aligned(windowStore_, 0);
        std::uint8_t* row = aligned(rowStore_, 1024);
        qohost::MemoryStream stream(file_.data(), file_.size);
        stream.open(0);
        stream.seek(static_cast<std::int32_t>(dataStart(file_.data())), 0);
        const bool backwards = fileOrder && !kind_.topFirst;
        for (std::size_t done = 0; done < gSize;) {
            const std::size_t n = std::min(rows_, gSize - done);
            if (backwards) stream.seek(static_cast<std::int32_t>(dataStart(file_.data()) + (gSize - done - n) * rowBytes_), 0);
            stream.read(window, static_cast<std::int32_t>(n * rowBytes_));
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint8_t* source = window + (backwards ? n - 1 - i : i) * rowBytes_;
                if (convert != nullptr) convert(source, row, gSize, nullptr);
                else std::memcpy(row, source, rowBytes_);
            }
            benchmark::DoNotOptimize(row);
            done += n;
        }
    }

private:
    static std::uint8_t* aligned(std::vector<std::uint8_t>& v, std::size_t extra) {
        const auto a = reinterpret_cast<std::uintptr_t>(v.data());
        return v.data() + ((4096 - a % 4096) % 4096) + extra;
    }
    const PlacedFile& file_;
    BenchKind kind_;
    std::size_t rowBytes_, rows_;
    std::vector<std::uint8_t> windowStore_, rowStore_;
};

void floorView(benchmark::State& state, BenchKind kind, bool fileOrder) {
    FloorPath path(fileFor(kind), kind);
    for (auto _ : state) path.pass(fileOrder, nullptr);
}

using PassPairs = std::vector<std::pair<double, double>>;

// Seconds of two passes, pass(true) and pass(false), run one after the other
// in every iteration (alternating which goes first) so that both see the same
// load on a shared machine; every pair measured.
template <class Pass>
void alternatePasses(benchmark::State& state, PassPairs& pairs, Pass pass) {
    using Clock = std::chrono::steady_clock;
    bool firstFirst = true;
    for (auto _ : state) {
        double seconds[2];
        for (int k = 0; k < 2; ++k) {
            const bool first = (k == 0) == firstFirst;
            const auto start = Clock::now();
            pass(first);
            seconds[first ? 0 : 1] = std::chrono::duration<double>(Clock::now() - start).count();
        }
        pairs.emplace_back(seconds[0], seconds[1]);
        firstFirst = !firstFirst;
    }
}

// A floor pass and a pass converting with one form, by kind and form.
std::map<std::string, PassPairs> gFloorAndForm;

void floorAndFormView(benchmark::State& state, BenchKind kind, qotgard::KernelForm form) {
    FloorPath path(fileFor(kind), kind);
    alternatePasses(state, gFloorAndForm[kind.name() + "/" + form.name],
                    [&](bool floor) { path.pass(false, floor ? nullptr : form.convert); });
}

// A pass with the decoders' own moves alone and one with a packet-loop form;
// both convert runs of stored pixels with the row form of the loop's name
// where there is one (so that an AVX2 loop is set against what an AVX2
// processor's decoder does without it).
std::map<std::string, PassPairs> gOwnAndLoop;

qotgard::ConvertFn kernelNamed(qotgard::Conversion conversion, const char* name) {
    qotgard::KernelForm forms[8];
    const std::uint32_t count = qotgard::kernelForms(conversion, forms, 8);
    for (std::uint32_t f = 0; f < count; ++f)
        if (std::string(forms[f].name) == name) return forms[f].convert;
    return qotgard::chooseKernel(conversion);
}

void ownAndLoopView(benchmark::State& state, BenchKind kind, qotgard::PacketLoopForm form) {
    const PlacedFile& file = fileFor(kind);
    RunLengthPath path(file.data(), file.size);
    if (path.kind() == nullptr) {
        state.SkipWithError("not a run-length kind the module reads");
        return;
    }
    const qotgard::ConvertFn convert = kernelNamed(path.kind()->conversion, form.name);
    alternatePasses(state, gOwnAndLoop[kind.name() + "/" + form.name],
                    [&](bool own) { path.pass(own ? nullptr : form.loop, convert); });
}

// The packet-loop forms of a top-first run-length kind's conversion, or none;
// a small file of the kind tells the module's kind.
std::uint32_t loopFormsOf(const BenchKind& kind, qotgard::PacketLoopForm* forms, std::uint32_t capacity) {
    // Maps with alpha that varies are looked up into pixels, which no loop does.
    if (!kind.runLength || !kind.topFirst || kind.depth == Depth::MapAlpha32) return 0;
    const Bytes small = makeTga(kind, 16);
    RunLengthPath path(small.data(), small.size());
    return path.kind() == nullptr ? 0 : qotgard::packetLoopForms(path.kind()->conversion, forms, capacity);
}

// Median (least-most, count) of each pair's first / second.
struct PairRatios {
    double first, second, ratio, least, most;
    std::size_t count;
};
PairRatios pairRatios(const PassPairs& pairs) {
    std::vector<double> a, b, ratios;
    for (const auto& [x, y] : pairs) {
        a.push_back(x);
        b.push_back(y);
        ratios.push_back(x / y);
    }
    auto median = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double first = median(a), second = median(b), ratio = median(ratios);
    return {first, second, ratio, ratios.front(), ratios.back(), ratios.size()};
}

// One conversion form over a row of gSize pixels that stays in cache: the
// forms side by side in one run.
void kernelView(benchmark::State& state, qotgard::KernelForm form, unsigned bytesPerPixel) {
    const Bytes in = patternBytes(std::size_t{gSize} * bytesPerPixel, 7);
    std::vector<std::uint8_t> outStore(std::size_t{gSize} * 4 + 8192);
    const auto base = reinterpret_cast<std::uintptr_t>(outStore.data());
    std::uint8_t* out = outStore.data() + (4096 - base % 4096) % 4096 + 1024;
    for (auto _ : state) {
        form.convert(in.data(), out, gSize, nullptr);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}

struct KernelCase {
    const char* name;
    qotgard::Conversion conversion;
    unsigned bytesPerPixel;
};
constexpr KernelCase kKernelCases[] = {{"rgb16", qotgard::Conversion::Rgb555, 2},
                                       {"rgb24", qotgard::Conversion::Bgr24, 3},
                                       {"rgba32", qotgard::Conversion::Bgra32, 4},
                                       {"greyalpha16", qotgard::Conversion::GreyAlpha, 2}};

// The true-colour conversion of an uncompressed kind, or none.
const KernelCase* trueColourCase(const BenchKind& kind) {
    switch (kind.depth) {
        case Depth::Rgb16: return &kKernelCases[0];
        case Depth::Rgb24: return &kKernelCases[1];
        case Depth::Rgba32: return &kKernelCases[2];
        default: return nullptr;
    }
}

// Kinds whose rows each conversion form also converts through the floor's
// window: top-first uncompressed true colour, shading and photo-like.
bool formedKind(const BenchKind& k) {
    return !k.runLength && k.topFirst && (k.picture == Picture::Natural || k.picture == Picture::Photo) && trueColourCase(k) != nullptr;
}

// Keeps each benchmark's time per iteration for the table.
class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (!r.error_occurred && r.iterations > 0) seconds[r.benchmark_name()] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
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
        benchmark::RegisterBenchmark(("user/" + k.name()).c_str(), assembledView, k, true)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("stb/" + k.name()).c_str(), stbView, k)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("rows/" + k.name()).c_str(), moduleRows, k, 1024)->Unit(benchmark::kMillisecond);
        for (std::size_t offset : {0, 16, 2048 + 8})
            if (!k.runLength) benchmark::RegisterBenchmark(("rows+" + std::to_string(offset) + "/" + k.name()).c_str(), moduleRows, k, offset)
                ->Unit(benchmark::kMillisecond);
        if (!k.runLength)
            benchmark::RegisterBenchmark(("floor/" + k.name()).c_str(), floorView, k, false)->Unit(benchmark::kMillisecond);
        if (!k.runLength && !k.topFirst)
            benchmark::RegisterBenchmark(("floor-order/" + k.name()).c_str(), floorView, k, true)->Unit(benchmark::kMillisecond);
        if (formedKind(k)) {
            qotgard::KernelForm forms[8];
            const std::uint32_t count = qotgard::kernelForms(trueColourCase(k)->conversion, forms, 8);
            for (std::uint32_t f = 0; f < count; ++f)
                benchmark::RegisterBenchmark(("floor+form/" + k.name() + "/" + forms[f].name).c_str(), floorAndFormView, k, forms[f])
                    ->Unit(benchmark::kMillisecond);
        }
        if (k.runLength)
            benchmark::RegisterBenchmark(("native/" + k.name()).c_str(), assembledView, k, false)->Unit(benchmark::kMillisecond);
        qotgard::PacketLoopForm loops[4];
        const std::uint32_t loopCount = loopFormsOf(k, loops, 4);
        for (std::uint32_t f = 0; f < loopCount; ++f)
            benchmark::RegisterBenchmark(("own+loop/" + k.name() + "/" + loops[f].name).c_str(), ownAndLoopView, k, loops[f])
                ->Unit(benchmark::kMillisecond);
    }
    for (const KernelCase& c : kKernelCases) {
        qotgard::KernelForm forms[8];
        const std::uint32_t count = qotgard::kernelForms(c.conversion, forms, 8);
        for (std::uint32_t f = 0; f < count; ++f)
            benchmark::RegisterBenchmark((std::string("kernel/") + c.name + "/" + forms[f].name).c_str(), kernelView, forms[f],
                                         c.bytesPerPixel)
                ->Unit(benchmark::kMicrosecond);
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
    std::printf("\n%u x %u, Mpx/s (ratios in the same run). In-memory file: pixel data %zu bytes past a 4 KiB boundary; "
                "floor window on a 4 KiB boundary, its rows 1024 bytes past one. Window: (module window - file) mod 4096, "
                "least over the module's reads (1 to 31 is 4 KiB aliased)\n",
                gSize, gSize, kPixelDataPlacement);
    std::printf("| kind | user view | stb_image | user/stb | module rows | floor | rows/floor | window |\n"
                "|---|---|---|---|---|---|---|---|\n");
    for (const BenchKind& k : kinds) {
        const double user = rate("user", k), stb = rate("stb", k), rows = rate("rows", k), floor = rate("floor", k);
        if (user == 0 && rows == 0) continue;
        char floorText[32] = "-", ratioText[32] = "-";
        if (floor > 0) {
            std::snprintf(floorText, sizeof floorText, "%.0f", floor);
            std::snprintf(ratioText, sizeof ratioText, "%.2f", rows / floor);
        }
        char windowText[32] = "-";
        if (const auto it = gWindowPlacement.find(k.name()); it != gWindowPlacement.end() && it->second < 4096)
            std::snprintf(windowText, sizeof windowText, "%zu%s", it->second, it->second >= 1 && it->second <= 31 ? " ALIASED" : "");
        std::printf("| %s | %.0f | %.0f | %.2f | %.0f | %s | %s | %s |\n", k.name().c_str(), user, stb,
                    stb > 0 ? user / stb : 0.0, rows, floorText, ratioText, windowText);
        if (csv) std::fprintf(csv, "%s,%.1f,%.1f,%.1f,%.1f,%.1f\n", k.name().c_str(), user, stb, rows, floor, rate("native", k));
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

    // Bottom-first rows against the floor read in the same order.
    std::printf("\nBottom-first uncompressed rows against the floor read in file order (blocks from the end), Mpx/s\n");
    std::printf("| kind | module rows | floor in file order | rows/floor in file order |\n|---|---|---|---|\n");
    for (const BenchKind& k : kinds) {
        const double rows = rate("rows", k), floor = rate("floor-order", k);
        if (rows > 0 && floor > 0) std::printf("| %s | %.0f | %.0f | %.2f |\n", k.name().c_str(), rows, floor, rows / floor);
    }

    // Run-length against uncompressed rows of the same picture, kind and order.
    std::printf("\nRun-length rows against uncompressed rows of the same picture (module rows, Mpx/s)\n");
    std::printf("| kind | raw | run-length | raw/run-length |\n|---|---|---|---|\n");
    for (const BenchKind& k : kinds) {
        if (!k.runLength) continue;
        BenchKind raw = k;
        raw.runLength = false;
        const double rle = rate("rows", k), plain = rate("rows", raw);
        if (rle > 0 && plain > 0) std::printf("| %s | %.0f | %.0f | %.2f |\n", k.name().c_str(), plain, rle, plain / rle);
    }

    // Each form on the floor's own path, against the floor run beside it.
    std::printf("\nUncompressed rows converted by each form through the floor's window (same file, placement and reads), "
                "each pass beside a floor pass: Mpx/s (median pass), and form/floor per pair: median (least-most, pairs)\n");
    std::printf("| kind | form | floor | rows with form | form/floor |\n|---|---|---|---|---|\n");
    for (const BenchKind& k : kinds) {
        if (!formedKind(k)) continue;
        qotgard::KernelForm forms[8];
        const std::uint32_t count = qotgard::kernelForms(trueColourCase(k)->conversion, forms, 8);
        for (std::uint32_t f = 0; f < count; ++f) {
            const auto it = gFloorAndForm.find(k.name() + "/" + forms[f].name);
            if (it == gFloorAndForm.end() || it->second.empty()) continue;
            const PairRatios r = pairRatios(it->second);
            std::printf("| %s | %s | %.0f | %.0f | %.2f (%.2f-%.2f, %zu) |\n", k.name().c_str(), forms[f].name, mpx / r.first,
                        mpx / r.second, r.ratio, r.least, r.most, r.count);
        }
    }

    // Each packet-loop form against the decoders' own moves beside it.
    std::printf("\nRun-length rows decoded with each packet-loop form against the decoders' own moves alone (same file, "
                "window and row form), each pass beside the other: Mpx/s (median pass), and own/loop time per pair: median "
                "(least-most, pairs)\n");
    std::printf("| kind | form | own moves | with the loop | own/loop |\n|---|---|---|---|---|\n");
    for (const BenchKind& k : kinds) {
        qotgard::PacketLoopForm loops[4];
        for (std::uint32_t f = 0, count = loopFormsOf(k, loops, 4); f < count; ++f) {
            const auto it = gOwnAndLoop.find(k.name() + "/" + loops[f].name);
            if (it == gOwnAndLoop.end() || it->second.empty()) continue;
            const PairRatios r = pairRatios(it->second);
            std::printf("| %s | %s | %.0f | %.0f | %.2f (%.2f-%.2f, %zu) |\n", k.name().c_str(), loops[f].name, mpx / r.first,
                        mpx / r.second, r.ratio, r.least, r.most, r.count);
        }
    }

    // The conversion forms on one row in cache.
    std::printf("\nConversion forms, one row of %u pixels in cache, Mpx/s (ratio to the portable loop)\n", gSize);
    std::printf("| conversion | form | Mpx/s | form/portable |\n|---|---|---|---|\n");
    for (const KernelCase& c : kKernelCases) {
        qotgard::KernelForm forms[8];
        const std::uint32_t count = qotgard::kernelForms(c.conversion, forms, 8);
        const std::string prefix = std::string("kernel/") + c.name + "/";
        auto formRate = [&](const char* form) {
            const auto it = reporter.seconds.find(prefix + form);
            return it == reporter.seconds.end() ? 0.0 : gSize / it->second / 1e6;
        };
        const double portable = formRate("portable");
        for (std::uint32_t f = 0; f < count; ++f) {
            const double r = formRate(forms[f].name);
            if (r > 0) std::printf("| %s | %s | %.0f | %.2f |\n", c.name, forms[f].name, r, portable > 0 ? r / portable : 0.0);
        }
    }
    benchmark::Shutdown();
    return 0;
}
