// A host built as Microsoft's compiler builds it (MSVC C++ ABI), loading the
// Windows module and driving it through the host interfaces: every kind of
// file, every row, the postage stamp, and delete through the scalar deleting
// destructor. Prints "N passed, N failed".
#include "MsvcRuntime.h"
#include "host/QoFileAnalyzer.h"

namespace {

int passed = 0, failed = 0;

void check(bool ok, const char* what, const char* file) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        printf("FAILED: %s: %s\n", file, what);
    }
}

struct Blob {
    unsigned char* data = nullptr;
    long size = 0;
};

Blob slurp(const char* path) {
    Blob b;
    void* f = fopen(path, "rb");
    if (f == nullptr) return b;
    fseek(f, 0, 2);
    b.size = ftell(f);
    fseek(f, 0, 0);
    b.data = static_cast<unsigned char*>(malloc(static_cast<size_t>(b.size) + 1));
    fread(b.data, 1, static_cast<size_t>(b.size), f);
    fclose(f);
    return b;
}

class MemoryStream final : public QoStream {
public:
    MemoryStream(const unsigned char* d, long n) : data_(d), size_(static_cast<uint32_t>(n)) {}
    ~MemoryStream() {}
    int32_t open(int32_t) override { return pos_ = 0, ++opens, 1; }
    int32_t auxQuery() override { return 42; }
    int32_t read(void* into, int32_t count) override {
        if (count <= 0 || pos_ >= size_) return 0;
        uint32_t n = size_ - pos_;
        if (n > static_cast<uint32_t>(count)) n = static_cast<uint32_t>(count);
        memcpy(into, data_ + pos_, n);
        pos_ += n;
        return static_cast<int32_t>(n);
    }
    int32_t seek(int32_t offset, int32_t origin) override {
        int64_t t = origin == 0 ? int64_t(uint32_t(offset)) : origin == 1 ? int64_t(pos_) + offset : int64_t(size_) + offset;
        pos_ = t < 0 ? 0 : static_cast<uint32_t>(t);
        return static_cast<int32_t>(pos_);
    }
    void auxNotify() override { ++notifies; }
    void close() override { ++closes; }
    int32_t tell() override { return static_cast<int32_t>(pos_); }
    int opens = 0, closes = 0, notifies = 0;

private:
    const unsigned char* data_;
    uint32_t size_;
    uint32_t pos_ = 0;
};

// Reads the next unsigned number of a text; stops at the end.
bool number(const char*& p, const char* end, uint32_t& v) {
    while (p < end && (*p < '0' || *p > '9')) ++p;
    if (p >= end) return false;
    v = 0;
    while (p < end && *p >= '0' && *p <= '9') v = v * 10 + static_cast<uint32_t>(*p++ - '0');
    return true;
}

void testFile(QoNewFileAnalyzerFn factory, const char* name, uint32_t width, uint32_t height, uint32_t bpp,
              uint32_t compressed, uint32_t bottomFirst) {
    char path[128];
    auto named = [&](const char* ext) {
        int i = 0;
        for (const char* s = name; *s; ++s) path[i++] = *s;
        for (const char* s = ext; *s; ++s) path[i++] = *s;
        path[i] = 0;
        return path;
    };
    Blob file = slurp(named(".tga"));
    Blob rows = slurp(named(".rows"));
    Blob stamp = slurp(named(".stamp"));
    check(file.data && rows.data && stamp.data, "fixture files", name);
    if (!file.data || !rows.data || !stamp.data) return;
    const uint32_t p = bpp == 1 ? 1 : 4;
    const uint32_t rowOut = width * p;

    MemoryStream stream(file.data, file.size);
    QoFileAnalyzer* analyzer = factory();
    check(analyzer != nullptr, "newQoFileAnalyzer", name);
    check(strcmp(analyzer->formatName(), "TGA") == 0, "formatName", name);
    check(strcmp(analyzer->description(), "TrueVision Targa 2.0 Reader") == 0, "description", name);
    check(strcmp(analyzer->extensions()[0], "tga") == 0 && analyzer->extensions()[1] == nullptr, "extensions", name);
    check(analyzer->copyright() != nullptr, "copyright", name);
    QoOutWord word = 0x5A5A;
    check(analyzer->query(PrivateTag16893, &word) == 1 && word == 0x5A5A, "query 16893", name);
    check(analyzer->reservedF(7) == 0, "reservedF", name);
    stream.open(0);
    check(analyzer->identify(&stream, "TGA") == 1, "identify", name);
    QoImageReader* reader = analyzer->newReader(&stream);
    check(reader != nullptr, "newReader", name);
    check(reader->open(0) == 1, "open", name);
    check(stream.notifies == 1, "auxNotify after open", name);
    check(reader->auxQuery() == 42, "auxQuery", name);
    check(reader->reservedM() == 0, "reservedM", name);
    check(reader->reservedK(1, 2, 3) == 0, "reservedK", name);

    check(reader->getTag(ImageWidth, &word) == 1 && word == width, "ImageWidth", name);
    check(reader->getTag(ImageLength, &word) == 1 && word == height, "ImageLength", name);
    check(reader->getTag(BitsPerSample, &word) == 1 && word == 8, "BitsPerSample", name);
    check(reader->getTag(Compression, &word) == 1 &&
              strcmp(reinterpret_cast<const char*>(word), compressed ? "TARGA RLE" : "UNCOMPRESSED") == 0,
          "Compression", name);
    check(reader->getTag(Gamma, &word) == 1 && word == 0x400CCCCDu, "Gamma", name);
    const int32_t hasStride = reader->getTag(BottomFirstStride, &word);
    check(hasStride == static_cast<int32_t>(bottomFirst), "BottomFirstStride", name);
    check(analyzer->query(Orientation, &word) == 1 && word == (bottomFirst ? 2u : 0u), "query Orientation", name);

    unsigned char* out = static_cast<unsigned char*>(malloc(rowOut + 8));
    bool rowsOk = true;
    for (uint32_t r = 0; r < height; ++r) {
        memset(out, 0xEE, rowOut + 8);
        rowsOk = rowsOk && reader->readScanline(static_cast<int32_t>(r), out) != 0 &&
                 memcmp(out, rows.data + r * rowOut, rowOut) == 0 && out[rowOut] == 0xEE;
    }
    check(rowsOk, "readScanline of every row", name);

    const uint32_t stride = (width * p * 8 + 31) / 32 * 4;
    unsigned char* whole = static_cast<unsigned char*>(malloc((height - 1) * stride + rowOut));
    check(reader->readImage(0, whole) != 0, "readImage", name);
    bool placed = true;
    for (uint32_t r = 0; r < height; ++r) placed = placed && memcmp(whole + (height - 1 - r) * stride, rows.data + r * rowOut, rowOut) == 0;
    check(placed, "readImage rows", name);

    const uint32_t zero = 0;
    check(reader->proposeTag(ImageWidth, &zero) == 1, "proposeTag stamp", name);
    check(reader->getTag(ImageWidth, &word) == 1 && word == 9, "stamp width", name);
    bool stampOk = true;
    for (uint32_t r = 0; r < 5; ++r)
        stampOk = stampOk && reader->readScanline(static_cast<int32_t>(r), out) != 0 && memcmp(out, stamp.data + r * 9 * p, 9 * p) == 0;
    check(stampOk, "stamp rows", name);
    check(reader->proposeTag(ImageWidth, &width) == 1, "proposeTag main image", name);
    check(reader->readScanline(0, out) != 0 && memcmp(out, rows.data, rowOut) == 0, "row 0 again", name);

    reader->close();
    check(stream.closes == 1, "stream closed once", name);
    check(analyzer->query(Orientation, &word) == 0, "no current reader after close", name);
    delete reader;  // the scalar deleting destructor, flags 1
    delete analyzer;
    free(out);
    free(whole);
    free(file.data);
    free(rows.data);
    free(stamp.data);
}

int run() {
    HMODULE module = LoadLibraryA("vorodid70.dll");
    check(module != nullptr, "LoadLibrary", "vorodid70.dll");
    if (module == nullptr) {
        printf("LoadLibrary failed: %lu\n", GetLastError());
        printf("%d passed, %d failed\n", passed, failed);
        return 1;
    }
    auto identify = reinterpret_cast<QoModuleIdentifyFn>(GetProcAddress(module, "moduleIdentify"));
    auto factory = reinterpret_cast<QoNewFileAnalyzerFn>(GetProcAddress(module, "newQoFileAnalyzer"));
    check(identify && factory, "both exports", "vorodid70.dll");
    if (identify && factory) {
        check(strcmp(identify(0), "QO Image File Service") == 0, "moduleIdentify(0)", "vorodid70.dll");
        check(strcmp(identify(1), "QO Image File Reader") == 0, "moduleIdentify(1)", "vorodid70.dll");
        check(identify(2) == nullptr && identify(-1) == nullptr, "moduleIdentify others", "vorodid70.dll");
        Blob list = slurp("fixtures.txt");
        check(list.data != nullptr, "fixture list", "fixtures.txt");
        const char* p = reinterpret_cast<const char*>(list.data);
        const char* end = p + list.size;
        int files = 0;
        while (p < end) {
            while (p < end && (*p == ' ' || *p == '\n')) ++p;
            if (p >= end) break;
            char name[64];
            int n = 0;
            while (p < end && *p != ' ' && n < 63) name[n++] = *p++;
            name[n] = 0;
            uint32_t w, h, bpp, rle, bottom;
            if (!number(p, end, w) || !number(p, end, h) || !number(p, end, bpp) || !number(p, end, rle) ||
                !number(p, end, bottom))
                break;
            testFile(factory, name, w, h, bpp, rle, bottom);
            ++files;
        }
        check(files == 10, "ten fixtures", "fixtures.txt");
        free(list.data);
    }
    FreeLibrary(module);
    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

}  // namespace

extern "C" void __cdecl mainCRTStartup() { ExitProcess(static_cast<unsigned>(run())); }
