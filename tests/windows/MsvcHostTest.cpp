// A host built as Microsoft's compiler builds it, declaring the interfaces
// itself, loading the Windows module and driving it: every kind of file in
// both row orders and both compressions, large enough for window refills
// and backward block reads, with its stamp; every call checked for the
// registers and stack it must leave intact; eight threads at once; a load
// and unload loop that must not leak; and every allocation failing from the
// n-th on. Prints "N passed, N failed".
#include "Checks.h"
#include "FailingHeap.h"
#include "GuardedCall.h"
#include "HostInterfaces.h"
#include "MsvcRuntime.h"

namespace {

// A null data pointer is how callers recognize a file that could not be opened. Whoever holds the
// blob owns the buffer; copies share it.
struct Blob {
    uint8_t* data = nullptr;
    uint32_t size = 0;
};

// Finds the size by seeking to the end (origin 2) and back to the start (origin 0), so the path
// must name a seekable file.
Blob slurp(const char* path) {
    Blob b;
    void* f = fopen(path, "rb");
    if (f == nullptr) return b;
    fseek(f, 0, 2);
    b.size = static_cast<uint32_t>(ftell(f));
    fseek(f, 0, 0);
    // The extra byte keeps the request above zero for an empty file, whose data must not look like
    // that of a missing one.
    b.data = static_cast<uint8_t*>(malloc(b.size + 1));
    fread(b.data, 1, b.size, f);
    fclose(f);
    return b;
}

// One line of fixtures.txt with the three files it names. The five numbers stand in the order in
// which MakeFixtures writes them, and loadFixtures parses them in that order.
struct Fixture {
    char name[64];
    uint32_t width, height, bytesPerPixel, compressed, bottomFirst;
    Blob file, rows, stamp;
};

// The host's side of a stream, over bytes it borrows: the blob must outlive it. The public
// counters record what the module did, and the tests compare them with what a correct conversation
// would leave. Position and counters belong to one object, so threads can share a blob as long as
// each has its own stream.
class MemoryStream final : public QoStream {
public:
    explicit MemoryStream(const Blob& b) : data_(b.data), size_(b.size) {}
    ~MemoryStream() override {}
#if HOST_STREAM_UNUSED_BEFORE_OPEN >= 1
    void hostOwnA1() override { ++unused; }
#endif
#if HOST_STREAM_UNUSED_BEFORE_OPEN >= 2
    void hostOwnA2() override { ++unused; }
#endif
#if HOST_STREAM_UNUSED_BEFORE_OPEN >= 3
    void hostOwnA3() override { ++unused; }
#endif
    int32_t open(int32_t mode) override {
        ++opens;
        // A wrong mode is counted, not refused, so the conversation goes on and readFile reports
        // it at the end.
        if (mode != 0) ++badArguments;
        pos_ = 0;
        return 1;
    }
    // An arbitrary value that readFile expects back from the reader's auxQuery, which proves that
    // the call was relayed.
    int32_t auxQuery() override { return 42; }
    // Delivers what is left when less than count remains: with 100 bytes, position 90 and count 64
    // it returns 10, and the next call returns 0. A position beyond the end also gives 0.
    int32_t read(void* into, int32_t count) override {
        ++reads;
        if (count <= 0 || pos_ >= size_) return 0;
        uint32_t n = size_ - pos_;
        if (n > static_cast<uint32_t>(count)) n = static_cast<uint32_t>(count);
        memcpy(into, data_ + pos_, n);
        pos_ += n;
        return static_cast<int32_t>(n);
    }
#if HOST_STREAM_UNUSED_BETWEEN_READ_AND_SEEK >= 1
    void hostOwnB1() override { ++unused; }
#endif
#if HOST_STREAM_UNUSED_BETWEEN_READ_AND_SEEK >= 2
    void hostOwnB2() override { ++unused; }
#endif
#if HOST_STREAM_UNUSED_BETWEEN_READ_AND_SEEK >= 3
    void hostOwnB3() override { ++unused; }
#endif
    int32_t seek(int32_t offset, int32_t origin) override {
        ++seeks;
        if (origin < 0 || origin > 2) ++badArguments;
        // An offset from the start is taken as unsigned, so a value with the top bit set stays a
        // large position instead of turning negative. Relative offsets keep their sign: origin 2
        // with -26 in a 100-byte stream gives 74. The 64-bit sum cannot wrap before the clamp to
        // zero below.
        const int64_t t = origin == 0 ? int64_t(uint32_t(offset)) : origin == 1 ? int64_t(pos_) + offset : int64_t(size_) + offset;
        const uint32_t target = t < 0 ? 0 : static_cast<uint32_t>(t);
        // Counts absolute seeks to an earlier place other than 0. A plain rewind is left out,
        // since it would be no evidence of rows being read from the end backwards.
        if (origin == 0 && target < pos_ && target > 0) ++backwardSeeks;
        pos_ = target;
        return static_cast<int32_t>(pos_);
    }
    void auxNotify() override { ++notifies; }
    void close() override { ++closes; }
    int32_t tell() override { return static_cast<int32_t>(pos_); }

    int opens = 0, closes = 0, notifies = 0, reads = 0, seeks = 0, backwardSeeks = 0, unused = 0, badArguments = 0;

private:
    const uint8_t* data_;
    uint32_t size_;
    uint32_t pos_ = 0;
};

// Skips to the next digit and leaves p just behind the number, so successive calls walk along a
// line: from " 300 20" the first gives 300, the second 20. False means that the text ended before
// a digit was found.
bool number(const char*& p, const char* end, uint32_t& v) {
    while (p < end && (*p < '0' || *p > '9')) ++p;
    if (p >= end) return false;
    v = 0;
    while (p < end && *p >= '0' && *p <= '9') v = v * 10 + static_cast<uint32_t>(*p++ - '0');
    return true;
}

// Joins the parts with nothing between them, so dir must end in a separator. The copy stops at 158
// characters, which leaves room for the terminator.
Blob slurpNamed(const char* dir, const char* name, const char* ext) {
    char path[160];
    int i = 0;
    const char* const parts[] = {dir, name, ext};
    for (const char* s : parts)
        for (; *s != 0 && i < 158; ++s) path[i++] = *s;
    path[i] = 0;
    return slurp(path);
}

// Returns how many fixtures were loaded completely. The first malformed line or missing file ends
// the loop, so damage shows up as a lower count, which run checks.
int loadFixtures(const char* dir, Fixture* out, int capacity) {
    Blob list = slurpNamed(dir, "fixtures", ".txt");
    if (list.data == nullptr) return 0;
    const char* p = reinterpret_cast<const char*>(list.data);
    const char* end = p + list.size;
    int n = 0;
    while (p < end && n < capacity) {
        while (p < end && (*p == ' ' || *p == '\n')) ++p;
        // Skipping the newline after the last record can reach the end of the text; that is the
        // normal way out, not a broken record.
        if (p >= end) break;
        Fixture& f = out[n];
        int k = 0;
        while (p < end && *p != ' ' && k < 63) f.name[k++] = *p++;
        f.name[k] = 0;
        if (!number(p, end, f.width) || !number(p, end, f.height) || !number(p, end, f.bytesPerPixel) ||
            !number(p, end, f.compressed) || !number(p, end, f.bottomFirst))
            break;
        f.file = slurpNamed(dir, f.name, ".tga");
        f.rows = slurpNamed(dir, f.name, ".rows");
        f.stamp = slurpNamed(dir, f.name, ".stamp");
        if (f.file.data == nullptr || f.rows.data == nullptr || f.stamp.data == nullptr) break;
        // The entry counts from here on, after its numbers and all three files are present; an
        // entry abandoned earlier lies outside the returned range.
        ++n;
    }
    free(list.data);
    return n;
}

struct Module {
    HMODULE handle = nullptr;
    HostIdentifyFn identify = nullptr;
    HostFactoryFn factory = nullptr;
};

// Every successful call adds a reference to the DLL, which the caller must give back with
// FreeLibrary. A missing export leaves its pointer null while handle is set, so callers check them
// separately.
Module loadModule() {
    Module m;
    m.handle = LoadLibraryA("vorodid70.dll");
    if (m.handle == nullptr) return m;
    m.identify = reinterpret_cast<HostIdentifyFn>(GetProcAddress(m.handle, "moduleIdentify"));
    m.factory = reinterpret_cast<HostFactoryFn>(GetProcAddress(m.handle, "newQoFileAnalyzer"));
    return m;
}

// Tells how the file stores its rows, read from the fixture's name; fx.bottomFirst is about the
// order of delivery instead. The 7 is the length of "_bottom", and n > 7 demands some name in
// front of it.
bool storedBottomFirst(const Fixture& fx) {
    uint32_t n = 0;
    while (fx.name[n] != 0) ++n;
    return n > 7 && strcmp(fx.name + n - 7, "_bottom") == 0;
}

// One-byte pixels come out as one byte, all others as four: a row of 10 pixels at 3 bytes each is
// delivered as 40 bytes.
uint32_t outputBytes(const Fixture& fx) { return fx.bytesPerPixel == 1 ? 1 : 4; }

// Every row through readScanline, compared with the expected rows.
bool rowsMatch(QoImageReader* reader, const Fixture& fx, uint8_t* out) {
    const uint32_t rowOut = fx.width * outputBytes(fx);
    bool ok = true;
    for (uint32_t r = 0; r < fx.height && ok; ++r) {
        // The fill keeps a row left over from the previous call from passing as this one, and the
        // byte behind the row must still be 0xEE afterwards, which catches a write past the width.
        // The buffer therefore needs rowOut + 8 bytes.
        memset(out, 0xEE, rowOut + 8);
        ok = guarded("readScanline", reader, &QoImageReader::readScanline, static_cast<int32_t>(r), out) != 0 &&
             memcmp(out, fx.rows.data + r * rowOut, rowOut) == 0 && out[rowOut] == 0xEE;
    }
    return ok;
}

// The whole conversation of a host with one file, every result checked.
void readFile(const Module& m, const Fixture& fx) {
    const char* name = fx.name;
    MemoryStream stream(fx.file);
    QoFileAnalyzer* analyzer = guardedExport("newQoFileAnalyzer", m.factory);
    check(analyzer != nullptr, "newQoFileAnalyzer", name);
    if (analyzer == nullptr) return;
    check(strcmp(guarded("formatName", analyzer, &QoFileAnalyzer::formatName), "TGA") == 0, "formatName", name);
    check(strcmp(guarded("description", analyzer, &QoFileAnalyzer::description), "TrueVision Targa 2.0 Reader") == 0,
          "description", name);
    const char* const* extensions = guarded("extensions", analyzer, &QoFileAnalyzer::extensions);
    check(strcmp(extensions[0], "tga") == 0 && extensions[1] == nullptr, "extensions", name);
    check(guarded("copyright", analyzer, &QoFileAnalyzer::copyright) != nullptr, "copyright", name);
    // A marker value: for this tag query must return 1 and leave the output word untouched.
    HostOutWord word = 0x5A5A;
    check(guarded("query", analyzer, &QoFileAnalyzer::query, TagPrivate16893, &word) == 1 && word == 0x5A5A, "query 16893", name);
    check(guarded("reservedA", analyzer, &QoFileAnalyzer::reservedA, 7u) == 0 &&
              guarded("reservedB", analyzer, &QoFileAnalyzer::reservedB) == 0 &&
              guarded("reservedC", analyzer, &QoFileAnalyzer::reservedC, 1u, 2u) == 0 &&
              guarded("reservedD", analyzer, &QoFileAnalyzer::reservedD, 3u, 4u) == 0 &&
              guarded("reservedE", analyzer, &QoFileAnalyzer::reservedE, 5u) == 0 &&
              guarded("reservedF", analyzer, &QoFileAnalyzer::reservedF, 6u) == 0,
          "analyzer's reserved operations", name);
    // The host opens the stream itself before identify. The reader's open adds the second open
    // counted below, and the reader closes just one of them, so closes ends one behind opens.
    stream.open(0);
    check(guarded("identify", analyzer, &QoFileAnalyzer::identify, static_cast<QoStream*>(&stream), "TGA") == 1, "identify",
          name);
    QoImageReader* reader = guarded("newReader", analyzer, &QoFileAnalyzer::newReader, static_cast<QoStream*>(&stream));
    check(reader != nullptr, "newReader", name);
    if (reader == nullptr) return guardedDelete("delete analyzer", analyzer);
    check(guarded("open", reader, &QoImageReader::open, 0) == 1, "open", name);
    check(stream.opens == 2 && stream.notifies == 1, "stream opened, notified once", name);
    check(guarded("auxQuery", reader, &QoImageReader::auxQuery) == 42, "auxQuery relayed", name);
    guarded("auxNotify", reader, &QoImageReader::auxNotify);
    check(stream.notifies == 2, "auxNotify relayed", name);
    check(guarded("reservedM", reader, &QoImageReader::reservedM) == 0, "reservedM: eight zero bytes", name);
    check(guarded("reservedG", reader, &QoImageReader::reservedG) == 0 &&
              guarded("reservedH", reader, &QoImageReader::reservedH) == 0 &&
              guarded("reservedI", reader, &QoImageReader::reservedI, 1u) == 0 &&
              guarded("reservedJ", reader, &QoImageReader::reservedJ, 1u, 2u) == 0 &&
              guarded("reservedK", reader, &QoImageReader::reservedK, 1u, 2u, 3u) == 0 &&
              guarded("reservedL", reader, &QoImageReader::reservedL, 1u) == 0,
          "reader's reserved operations", name);

    // Sends each tag request through the guarded trampoline; word is reused, so each check reads
    // it right after its own call.
    auto tag = [&](uint32_t t, HostOutWord* out) { return guarded("getTag", reader, &QoImageReader::getTag, t, out); };
    check(tag(TagImageWidth, &word) == 1 && word == fx.width, "ImageWidth", name);
    check(tag(TagImageLength, &word) == 1 && word == fx.height, "ImageLength", name);
    check(tag(TagBitsPerSample, &word) == 1 && word == 8, "BitsPerSample", name);
    check(tag(TagCompression, &word) == 1 &&
              strcmp(reinterpret_cast<const char*>(word), fx.compressed ? "TARGA RLE" : "UNCOMPRESSED") == 0,
          "Compression", name);
    // 0x400CCCCD is the bit pattern of the 32-bit float 2.2.
    check(tag(TagGamma, &word) == 1 && word == 0x400CCCCDu, "Gamma", name);
    // Here the return value is the answer, 1 for bottom first and 0 for top first, so word is not
    // looked at.
    check(tag(TagBottomFirstStride, &word) == static_cast<int32_t>(fx.bottomFirst), "BottomFirstStride", name);
    check(guarded("query", analyzer, &QoFileAnalyzer::query, TagOrientation, &word) == 1 && word == (fx.bottomFirst ? 2u : 0u),
          "query Orientation", name);

    const uint32_t p = outputBytes(fx), rowOut = fx.width * p;
    uint8_t* out = static_cast<uint8_t*>(malloc(rowOut + 8));
    // Identify and open have already read from the stream, so the checks below use the difference
    // from these counts.
    const int readsBefore = stream.reads, backwardBefore = stream.backwardSeeks;
    check(rowsMatch(reader, fx, out), "readScanline of every row", name);
    check(stream.reads - readsBefore >= 3, "the window filled and refilled twice or more", name);
    // Raw rows stored bottom first come out top first: blocks read from the end backwards.
    if (!fx.compressed && storedBottomFirst(fx))
        check(stream.backwardSeeks - backwardBefore >= 3, "blocks read backwards", name);
    // Rows in a whole image are padded to a multiple of 4 bytes: a row of 5 bytes gives (40 + 31)
    // / 32 * 4 = 8.
    const uint32_t stride = (rowOut * 8 + 31) / 32 * 4;
    // The row at the highest address gets no padding: 3 rows of 5 bytes at stride 8 need 2 * 8 + 5
    // = 21 bytes, so readImage must not pad after it.
    uint8_t* whole = static_cast<uint8_t*>(malloc((fx.height - 1) * stride + rowOut));
    check(guarded("readImage", reader, &QoImageReader::readImage, 0u, whole) != 0, "readImage", name);
    bool placed = true;
    // readImage lays the picture out bottom row first: of 3 rows, row 0 is expected at 2 * stride
    // and row 2 at the start.
    for (uint32_t r = 0; r < fx.height; ++r)
        placed = placed && memcmp(whole + (fx.height - 1 - r) * stride, fx.rows.data + r * rowOut, rowOut) == 0;
    check(placed, "readImage rows", name);

    // Proposing a width of 0 switches the reader to the stamp, here 9 by 5 pixels; proposing the
    // main image's own width switches back.
    const uint32_t zero = 0;
    check(guarded("proposeTag", reader, &QoImageReader::proposeTag, TagImageWidth, &zero) == 1, "proposeTag stamp", name);
    check(tag(TagImageWidth, &word) == 1 && word == 9, "stamp width", name);
    bool stampOk = true;
    for (uint32_t r = 0; r < 5; ++r)
        stampOk = stampOk && guarded("readScanline", reader, &QoImageReader::readScanline, static_cast<int32_t>(r), out) != 0 &&
                  memcmp(out, fx.stamp.data + r * 9 * p, 9 * p) == 0;
    check(stampOk, "stamp rows", name);
    check(guarded("proposeTag", reader, &QoImageReader::proposeTag, TagImageWidth, &fx.width) == 1, "proposeTag main image",
          name);
    // A second full pass shows that visiting the stamp left no state behind that disturbs the main
    // image.
    check(rowsMatch(reader, fx, out), "every row again after the stamp", name);

    guarded("close", reader, &QoImageReader::close);
    check(stream.closes == 1, "stream closed once", name);
    // The analyzer answers this query from its current reader, so after close it must return 0,
    // although the reader object still exists.
    check(guarded("query", analyzer, &QoFileAnalyzer::query, TagOrientation, &word) == 0, "no current reader after close", name);
    guardedDelete("delete reader", reader);
    guardedDelete("delete analyzer", analyzer);
    check(stream.unused == 0 && stream.badArguments == 0, "only the stream operations the module may call", name);
    free(out);
    free(whole);
}

// The same conversation while allocations fail from heapFaults.failFrom on:
// every operation must fail cleanly and leave nothing allocated.
void readFileFailing(const Module& m, const Fixture& fx) {
    const char* name = fx.name;
    MemoryStream stream(fx.file);
    QoFileAnalyzer* analyzer = guardedExport("newQoFileAnalyzer", m.factory);
    // A null analyzer is a legal outcome when the first allocation fails; the two checks at the
    // end still apply.
    if (analyzer != nullptr) {
        stream.open(0);
        check(guarded("identify", analyzer, &QoFileAnalyzer::identify, static_cast<QoStream*>(&stream), "TGA") == 1,
              "identify needs no memory", name);
        QoImageReader* reader = guarded("newReader", analyzer, &QoFileAnalyzer::newReader, static_cast<QoStream*>(&stream));
        if (reader != nullptr) {
            // This buffer comes from the test's own malloc, which the hooks on the module's
            // imports do not touch, so it neither fails nor counts.
            uint8_t* out = static_cast<uint8_t*>(malloc(fx.width * outputBytes(fx) + 8));
            if (guarded("open", reader, &QoImageReader::open, 0) == 1) {
                // Allocations from the n-th on still fail here, so a reader that did open must
                // deliver its rows without needing one of them.
                check(rowsMatch(reader, fx, out), "rows of a reader that opened", name);
            } else {
                check(stream.notifies == 0, "no notification from a failed open", name);
                check(guarded("readScanline", reader, &QoImageReader::readScanline, 0, out) == 0,
                      "readScanline of a reader that did not open", name);
                check(guarded("readImage", reader, &QoImageReader::readImage, 0u, out) == 0,
                      "readImage of a reader that did not open", name);
            }
            guarded("close", reader, &QoImageReader::close);
            guardedDelete("delete reader", reader);
            free(out);
        }
        guardedDelete("delete analyzer", analyzer);
    }
    // The host's own open stays unmatched: a reader that opened leaves 2 opens and 1 close. With
    // no analyzer the stream was never opened, hence the second case.
    check(stream.closes == stream.opens - 1 || stream.opens == 0, "every stream open matched by one close", name);
    check(heapFaults.live == 0, "nothing left allocated", name);
}

// One instance is shared by all threads and owns nothing. It must stay alive, with the module
// loaded, until the last thread has ended.
struct ThreadWork {
    const Module* module;
    const Fixture* fixtures;
    int count;
};

DWORD __stdcall readAll(void* argument) {
    const ThreadWork& w = *static_cast<const ThreadWork*>(argument);
    for (int i = 0; i < w.count; ++i) readFile(*w.module, w.fixtures[i]);
    return 0;
}

// Adds up the busy blocks of the process's heaps, so the module's leaks count whichever of these
// heaps it uses. Each heap is locked during its walk to keep its block list from changing.
uint32_t heapBytesInUse() {
    HANDLE heaps[64];
    const DWORD n = GetProcessHeaps(64, heaps);
    uint32_t total = 0;
    for (DWORD i = 0; i < n && i < 64; ++i) {
        HeapLock(heaps[i]);
        // A zeroed entry tells HeapWalk to start at the first block; each call then advances from
        // the entry it filled before.
        PROCESS_HEAP_ENTRY e = {};
        while (HeapWalk(heaps[i], &e))
            if ((e.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) total += e.cbData;
        HeapUnlock(heaps[i]);
    }
    return total;
}

// Measures the average growth per load and unload. The caller must have released its own reference
// first, or FreeLibrary would merely lower a count and the DLL would stay loaded.
void loadUnloadLoop() {
    constexpr int warmUp = 5, cycles = 200;
    uint32_t before = 0;
    for (int i = 0; i < warmUp + cycles; ++i) {
        // The first five cycles let one-time allocations settle, so the baseline covers just the
        // 200 that follow.
        if (i == warmUp) before = heapBytesInUse();
        Module m = loadModule();
        if (m.handle == nullptr || m.factory == nullptr) return check(false, "LoadLibrary in the loop", "vorodid70.dll");
        QoFileAnalyzer* a = guardedExport("newQoFileAnalyzer", m.factory);
        if (a != nullptr) guardedDelete("delete analyzer", a);
        FreeLibrary(m.handle);
    }
    // The cast makes a shrunken heap a negative number. The division below truncates: growth of
    // 3199 bytes is 15 per cycle and passes, 3200 is 16 and fails.
    const int32_t grown = static_cast<int32_t>(heapBytesInUse() - before);
    printf("load/unload: %d bytes more in use after %d cycles, %d per cycle\n", grown, cycles, grown / cycles);
    check(grown / cycles < 16, "no leak per load and unload", "vorodid70.dll");
}

// Tries each point of failure in turn. A clean run counts the allocations a file needs; if that is
// 3, three more runs follow, failing from the 1st, the 2nd and the 3rd on. Hooks belong to this
// load of the module, so it is loaded afresh here.
void failingAllocations(const Fixture* fixtures, int count) {
    Module m = loadModule();
    if (m.handle == nullptr || !hookModuleHeap(m.handle)) {
        check(false, "allocation hooks", "vorodid70.dll");
        if (m.handle != nullptr) FreeLibrary(m.handle);
        return;
    }
    int runs = 0;
    for (int i = 0; i < count; ++i) {
        heapFaults = HeapFaults{};
        readFileFailing(m, fixtures[i]);  // nothing fails: counts what the file needs
        const uint32_t needed = heapFaults.calls;
        check(needed >= 3, "allocations counted", fixtures[i].name);
        for (uint32_t n = 1; n <= needed; ++n) {
            // The reset comes before failFrom is set, because it clears that field too; it also
            // restarts calls and live, on which the checks of this run depend.
            heapFaults = HeapFaults{};
            heapFaults.failFrom = n;
            readFileFailing(m, fixtures[i]);
            check(heapFaults.calls >= n, "the failing allocation was reached", fixtures[i].name);
            ++runs;
        }
    }
    printf("allocation failures: %d runs, each failing every allocation from the n-th on\n", runs);
    // Turns the failures off before unloading, so that the module's shutdown code does not run
    // under them.
    heapFaults = HeapFaults{};
    FreeLibrary(m.handle);
}

// The order matters: the guard slot comes before any guarded call, and the threads finish before
// the module is released.
int run() {
    setUpGuard();
    static Fixture fixtures[32];
    const int count = loadFixtures("../fixtures/", fixtures, 32);
    check(count == 20, "twenty fixtures", "fixtures.txt");

    Module m = loadModule();
    check(m.handle != nullptr, "LoadLibrary", "vorodid70.dll");
    if (m.handle == nullptr) {
        printf("LoadLibrary failed: %lu\n", GetLastError());
        printTotals();
        return 1;
    }
    check(m.identify != nullptr && m.factory != nullptr, "both exports", "vorodid70.dll");
    if (m.identify == nullptr || m.factory == nullptr) {
        printTotals();
        return 1;
    }
    const char* service = guardedExport("moduleIdentify", m.identify, 0);
    check(service != nullptr && strcmp(service, "QO Image File Service") == 0, "moduleIdentify(0)", "vorodid70.dll");
    // Comparing pointers, not text, requires the name to be one lasting string instead of a new
    // copy per call.
    check(guardedExport("moduleIdentify", m.identify, 0) == service, "moduleIdentify(0) twice: one pointer", "vorodid70.dll");
    const char* reader = guardedExport("moduleIdentify", m.identify, 1);
    check(reader != nullptr && strcmp(reader, "QO Image File Reader") == 0, "moduleIdentify(1)", "vorodid70.dll");
    check(guardedExport("moduleIdentify", m.identify, 2) == nullptr && guardedExport("moduleIdentify", m.identify, -1) == nullptr,
          "moduleIdentify others", "vorodid70.dll");

    for (int i = 0; i < count; ++i) readFile(m, fixtures[i]);

    constexpr int threads = 8;
    HANDLE handles[threads];
    ThreadWork work = {&m, fixtures, count};
    for (HANDLE& h : handles) h = CreateThread(nullptr, 0, readAll, &work, 0, nullptr);
    for (HANDLE h : handles) {
        // WaitForSingleObject returns 0 once the thread has ended. A thread that could not be
        // created has a null handle and fails the same check.
        check(h != nullptr && WaitForSingleObject(h, INFINITE) == 0, "thread", "vorodid70.dll");
        if (h != nullptr) CloseHandle(h);
    }
    // Drops run's reference after the last thread is done, so that the loop that follows really
    // unloads the DLL each time.
    FreeLibrary(m.handle);

    loadUnloadLoop();
    failingAllocations(fixtures, count);
    printTotals();
    return failures() == 0 ? 0 : 1;
}

}  // namespace

// The process entry point itself, with no C runtime startup before it. It must not return, so it
// flushes the buffered output and ends the process with run's code.
extern "C" void __cdecl mainCRTStartup() {
    const int code = run();
    fflush(nullptr);
    ExitProcess(static_cast<unsigned>(code));
}
