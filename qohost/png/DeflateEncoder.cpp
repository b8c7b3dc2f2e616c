#include "DeflateEncoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#define QOHOST_PNG_SSE2 1
#endif

#include "Checksums.h"
#include "FarRepeats.h"
#include "HuffmanCode.h"
#include "LittleEndian.h"
#include "LiteralPacker.h"
#include "SymbolCoder.h"

namespace qohost::png {

namespace {

constexpr unsigned kLiteralLengthSymbols = 286;
constexpr unsigned kEndOfBlock = 256;
constexpr unsigned kMinRun = 3, kMaxRun = 258;
// Four literals fit between two flushes of a 64-bit buffer holding at most 7 bits.
constexpr unsigned kMaxCodeLength = 14;
constexpr std::size_t kStoredPiece = 65535;
// Not a divisor of common row lengths, so that the sample does not keep to one column band.
constexpr std::size_t kSamplePiece = 4093;
// A block whose sample holds fewer runs than one per this many bytes keeps
// the per-stretch packer: on long stretches of literals it is as fast.
constexpr std::uint64_t kFewRunsBytes = 128;
// Blocks this small are also given to zlib: an image of up to about 64 KiB,
// or the last block of a larger one.
constexpr std::size_t kAlwaysTryZlib = 64 * 1024;

struct LengthCode {
    std::uint16_t symbol = 0;
    std::uint8_t extraBits = 0;
    std::uint16_t extraValue = 0;
};

constexpr std::array<LengthCode, kMaxRun + 1> makeLengthCodes() {
    constexpr unsigned base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    constexpr unsigned extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    std::array<LengthCode, kMaxRun + 1> t{};
    for (unsigned len = kMinRun; len <= kMaxRun; ++len) {
        unsigned k = 28;
        while (base[k] > len) --k;
        t[len] = {static_cast<std::uint16_t>(257 + k), static_cast<std::uint8_t>(extra[k]),
                  static_cast<std::uint16_t>(len - base[k])};
    }
    return t;
}

constexpr auto kLengthCodes = makeLengthCodes();

// How many of the bytes from p on (at most limit) equal value. Most runs end
// within 32 bytes: one step of two compares finds their end without a loop
// whose exit the processor cannot foresee.
std::size_t runLength(const std::uint8_t* p, std::size_t limit, std::uint8_t value) {
    std::size_t n = 0;
#ifdef QOHOST_PNG_SSE2
    const __m128i v = _mm_set1_epi8(static_cast<char>(value));
    for (; n + 32 <= limit; n += 32) {
        const auto low = static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n)), v)));
        const auto high = static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n + 16)), v)));
        if (const std::uint32_t equal = low | high << 16; equal != 0xFFFFFFFFu)
            return n + static_cast<std::size_t>(std::countr_one(equal));
    }
#endif
    const std::uint64_t pattern = 0x0101010101010101ull * value;
    for (; n + 8 <= limit; n += 8) {
        const std::uint64_t x = load64(p + n) ^ pattern;
        if (x != 0) return n + static_cast<std::size_t>(std::countr_zero(x) / 8);
    }
    while (n < limit && p[n] == value) ++n;
    return n;
}

// Splits data into literals and runs of a byte repeated from the one before
// it (deflate matches at distance 1), and hands them to the visitor; what
// the visitor's fast form takes, from the second byte on, it takes whole.
template <class Visitor>
void scanRuns(const std::uint8_t* d, std::size_t n, LiteralsBeforeRunFn literalsBeforeRun, Visitor& v) {
    if (n == 0) return;
    v.literals(d, 1);
    std::size_t i = v.fast(d, 1, n);
    while (i + kChunkBytes + 2 <= n) {
        const std::size_t most = std::min(kMostChunks, (n - i - 2) / kChunkBytes);
        const std::size_t literals = v.literalsBeforeRun(literalsBeforeRun, d + i, most);
        const bool runFound = literals < kChunkBytes * most;
        i += literals;
        if (runFound) {
            const std::size_t run = runLength(d + i, std::min<std::size_t>(kMaxRun, n - i), d[i - 1]);
            v.run(static_cast<unsigned>(run));
            i += run;
        }
    }
    while (i < n) {
        const std::size_t run = d[i] == d[i - 1] ? runLength(d + i, std::min<std::size_t>(kMaxRun, n - i), d[i - 1]) : 0;
        if (run >= kMinRun) {
            v.run(static_cast<unsigned>(run));
            i += run;
        } else {
            v.literals(d + i, 1);
            ++i;
        }
    }
}

struct Histogram {
    CountSymbolsFn counter;
    SymbolCounts counts{};
    std::uint32_t (&lanes)[8][256] = counts.literals;  // the slow form uses the first four
    std::uint32_t symbols[kLiteralLengthSymbols] = {};
    std::uint32_t runs = 0;
    std::size_t fast(const std::uint8_t* d, std::size_t i, std::size_t n) {
        return counter != nullptr ? counter(d, i, n, counts) : i;
    }
    void literals(const std::uint8_t* p, std::size_t k) {
        // Four tables, so that repeated bytes do not wait on one counter.
        std::size_t i = 0;
        for (; i + 4 <= k; i += 4) ++lanes[0][p[i]], ++lanes[1][p[i + 1]], ++lanes[2][p[i + 2]], ++lanes[3][p[i + 3]];
        for (; i < k; ++i) ++lanes[0][p[i]];
    }
    void literals8(const std::uint8_t* p) {
        ++lanes[0][p[0]], ++lanes[1][p[1]], ++lanes[2][p[2]], ++lanes[3][p[3]];
        ++lanes[0][p[4]], ++lanes[1][p[5]], ++lanes[2][p[6]], ++lanes[3][p[7]];
    }
    // The literals from p before the next run starts, found by find: counted,
    // and how many returned.
    std::size_t literalsBeforeRun(LiteralsBeforeRunFn find, const std::uint8_t* p, std::size_t most) {
        const std::size_t k = find(p, most);
        const std::size_t whole = k / kChunkBytes * kChunkBytes;
        for (std::size_t j = 0; j < whole; j += 8) literals8(p + j);
        literals(p + whole, k - whole);
        return k;
    }
    void run(unsigned len) { ++counts.runs[len]; }
    void merge() {
        for (const auto& lane : lanes)
            for (unsigned s = 0; s < 256; ++s) symbols[s] += lane[s];
        for (unsigned len = kMinRun; len <= kMaxRun; ++len) {
            symbols[kLengthCodes[len].symbol] += counts.runs[len];
            runs += counts.runs[len];
        }
    }
};

struct Emitter {
    std::uint64_t buffer;
    unsigned count;
    std::uint8_t* out;
    const std::uint32_t* table;  // code | length << 16 per literal/length symbol
    std::uint32_t distance;      // the same for distance 1
    PackBeforeRunFn packBeforeRun;  // nullptr: one code at a time
    const LiteralTables* literalTables;
    PackedLiterals* packed;
    CodeSymbolsFn coder;  // nullptr: no fast form
    const SymbolTables* symbolTables;

    std::size_t fast(const std::uint8_t* d, std::size_t i, std::size_t n) {
        if (coder == nullptr) return i;
        BitCursor bits{buffer, count, out};
        i = coder(*symbolTables, d, i, n, bits);
        buffer = bits.buffer, count = bits.count, out = bits.out;
        return i;
    }

    void put(std::uint64_t bits, unsigned n) {
        buffer |= bits << count;
        count += n;
    }
    void putSymbol(unsigned s) { put(table[s] & 0xFFFF, table[s] >> 16); }
    // Never more than 63 bits are pending: 7 left over, then four codes of
    // at most 14 bits, or one run of at most 14 + 5 + 1.
    void flush() {
        store64(out, buffer);
        out += count >> 3;
        buffer >>= count & ~7u;
        count &= 7;
    }
    void literals(const std::uint8_t* p, std::size_t k) {
        std::size_t i = 0;
        for (; i + 4 <= k; i += 4) {
            putSymbol(p[i]), putSymbol(p[i + 1]), putSymbol(p[i + 2]), putSymbol(p[i + 3]);
            flush();
        }
        for (; i < k; ++i) putSymbol(p[i]);
        flush();
    }
    void literals8(const std::uint8_t* p) {
        putSymbol(p[0]), putSymbol(p[1]), putSymbol(p[2]), putSymbol(p[3]);
        flush();
        putSymbol(p[4]), putSymbol(p[5]), putSymbol(p[6]), putSymbol(p[7]);
        flush();
    }
    // The literals from p before the next run starts: found and packed in one
    // pass where the processor can, then sent in groups, the last holding what
    // is left, so that no literal takes the one-code-at-a-time path whose stops
    // the processor cannot foresee. Returns how many there are.
    std::size_t literalsBeforeRun(LiteralsBeforeRunFn find, const std::uint8_t* p, std::size_t most) {
        if (packBeforeRun == nullptr) {
            const std::size_t k = find(p, most);
            const std::size_t whole = k / kChunkBytes * kChunkBytes;
            for (std::size_t j = 0; j < whole; j += 8) literals8(p + j);
            literals(p + whole, k - whole);
            return k;
        }
        const std::size_t k = packBeforeRun(*literalTables, p, most, *packed);
        // A group is at most 56 bits, and at most 7 are left over.
        for (std::size_t g = 0; g < (k + 3) / 4; ++g) {
            put(packed->bits[g], packed->lengths[g]);
            flush();
        }
        return k;
    }
    void run(unsigned len) {
        const LengthCode& c = kLengthCodes[len];
        putSymbol(c.symbol);
        put(c.extraValue, c.extraBits);
        put(distance & 0xFFFF, distance >> 16);
        flush();
    }
};

constexpr unsigned kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

struct CodeLengthItem {
    std::uint8_t symbol;
    std::uint8_t extra;
};

// Deflate's run-length coding of the code lengths (symbols 16, 17, 18 repeat).
std::vector<CodeLengthItem> codeLengthItems(const std::uint8_t* lengths, std::size_t total) {
    std::vector<CodeLengthItem> items;
    for (std::size_t i = 0; i < total;) {
        const std::uint8_t l = lengths[i];
        std::size_t run = 1;
        while (i + run < total && lengths[i + run] == l) ++run;
        i += run;
        if (l == 0) {
            while (run >= 11) {
                const std::size_t r = std::min<std::size_t>(run, 138);
                items.push_back({18, static_cast<std::uint8_t>(r - 11)});
                run -= r;
            }
            if (run >= 3) {
                items.push_back({17, static_cast<std::uint8_t>(run - 3)});
                run = 0;
            }
        } else {
            items.push_back({l, 0});
            --run;
            while (run >= 3) {
                const std::size_t r = std::min<std::size_t>(run, 6);
                items.push_back({16, static_cast<std::uint8_t>(r - 3)});
                run -= r;
            }
        }
        for (; run > 0; --run) items.push_back({l, 0});
    }
    return items;
}

unsigned extraBitsOf(unsigned codeLengthSymbol) {
    return codeLengthSymbol == 16 ? 2 : codeLengthSymbol == 17 ? 3 : codeLengthSymbol == 18 ? 7 : 0;
}

// What storedBlocks() writes for size bytes, at most.
std::uint64_t storedBits(std::size_t size) {
    return 8 * std::uint64_t{size} + (size / kStoredPiece + 1) * (3 + 7 + 32);
}

}  // namespace

void DeflateEncoder::reserve(std::size_t bytes) {
    if (outSize_ + bytes <= outCapacity_) return;
    const std::size_t capacity = std::max(outSize_ + bytes, 2 * outCapacity_);
    std::unique_ptr<std::uint8_t[]> bigger(new std::uint8_t[capacity]);
    if (outSize_ > 0) std::memcpy(bigger.get(), out_.get(), outSize_);
    out_ = std::move(bigger);
    outCapacity_ = capacity;
}

void DeflateEncoder::putBits(std::uint64_t bits, unsigned count) {
    reserve(8);
    bitBuffer_ |= bits << bitCount_;
    bitCount_ += count;
    for (; bitCount_ >= 8; bitCount_ -= 8, bitBuffer_ >>= 8) out_[outSize_++] = static_cast<std::uint8_t>(bitBuffer_);
}

void DeflateEncoder::alignToByte() {
    if (bitCount_ > 0) putBits(0, 8 - bitCount_);
}

void DeflateEncoder::storedBlocks(const std::uint8_t* data, std::size_t size, bool final) {
    std::size_t done = 0;
    do {
        const std::size_t n = std::min(kStoredPiece, size - done);
        const bool last = final && done + n == size;
        putBits(last ? 1 : 0, 3);  // type 00: stored
        alignToByte();
        const std::uint8_t header[4] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                        static_cast<std::uint8_t>(~n), static_cast<std::uint8_t>(~n >> 8)};
        reserve(4 + n);
        std::memcpy(out_.get() + outSize_, header, 4);
        if (n > 0) std::memcpy(out_.get() + outSize_ + 4, data + done, n);
        outSize_ += 4 + n;
        done += n;
    } while (done < size);
}

std::vector<std::uint8_t> zlibPiece(const std::uint8_t* data, std::size_t size, bool final, int level, bool filtered) {
    std::vector<std::uint8_t> out;
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, filtered ? Z_FILTERED : Z_DEFAULT_STRATEGY) != Z_OK) return out;
    out.resize(deflateBound(&z, static_cast<uLong>(size)) + 64);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&z, final ? Z_FINISH : Z_SYNC_FLUSH);
    const bool done = z.avail_in == 0 && (final ? status == Z_STREAM_END : status == Z_OK) && z.avail_out > 0;
    out.resize(done ? out.size() - z.avail_out : 0);
    deflateEnd(&z);
    return out;
}


DeflateEncoder::Output DeflateEncoder::compress(const std::uint8_t* data, std::size_t size, bool final) {
    outSize_ = 0;
    if (!started_ && framing_ == Framing::Zlib) {
        putBits(0x0178, 16);  // zlib header: deflate, 32 KiB window, fastest
        started_ = true;
    }
    if (framing_ == Framing::Zlib) adler_ = adler32(adler_, data, size);
    bool huffman = !storedOnly_ && size > 0;
    const LiteralsBeforeRunFn literalsBeforeRun = bestLiteralsBeforeRun();
    bool zlibUsed = false;
    Histogram h{fastSymbolCounter()};
    std::uint8_t lengths[kLiteralLengthSymbols + 2] = {};
    std::uint8_t codeLengthLengths[19] = {};
    std::vector<CodeLengthItem> items;
    unsigned literalCount = 257, codeLengthCount = 4;
    // Matches at any distance need zlib's search: where the block repeats far
    // back, or is small enough that trying costs little (drawings, icons),
    // zlib's block is made too and the smaller one kept.
    std::vector<std::uint8_t> zlibBytes;
    if (huffman && (size <= kAlwaysTryZlib || repeatsFarBack(data, size))) zlibBytes = zlibPiece(data, size, final);
    if (huffman && zlibLevel_ > 2) {
        // What level 2 would keep stays a candidate, so that no block comes out larger than at level 2.
        std::vector<std::uint8_t> higher = zlibPiece(data, size, final, zlibLevel_);
        if (!higher.empty() && (zlibBytes.empty() || higher.size() < zlibBytes.size())) zlibBytes = std::move(higher);
    }
    const std::size_t startSize = outSize_;
    const std::uint64_t startBuffer = bitBuffer_;
    const unsigned startCount = bitCount_;
    std::uint64_t ourBits = storedBits(size);
    std::size_t seen = 0;  // bytes in the sample
    if (huffman) {
        // The code comes from a sample of the block: every fourth piece of it.
        // Every symbol keeps a code, for what the sample missed.
        const bool sampled = size >= 4 * kSamplePiece;
        for (std::size_t at = 0; at < size; at += sampled ? 4 * kSamplePiece : size) {
            const std::size_t n = std::min(sampled ? kSamplePiece : size, size - at);
            scanRuns(data + at, n, literalsBeforeRun, h);
            seen += n;
        }
        h.merge();
        if (sampled)
            for (std::uint32_t& f : h.symbols) ++f;
        h.symbols[kEndOfBlock] = 1;
        huffmanLengths(h.symbols, kLiteralLengthSymbols, kMaxCodeLength, lengths);
        for (unsigned s = 0; s < kLiteralLengthSymbols; ++s)
            if (lengths[s] != 0) literalCount = std::max(literalCount, s + 1);
        // Two distance codes of one bit: only the first (distance 1) is used,
        // but a complete code is accepted by every inflater.
        std::uint8_t all[kLiteralLengthSymbols + 2];
        std::memcpy(all, lengths, literalCount);
        all[literalCount] = all[literalCount + 1] = 1;
        items = codeLengthItems(all, literalCount + 2);
        std::uint32_t clFrequencies[19] = {};
        for (const CodeLengthItem& it : items) ++clFrequencies[it.symbol];
        huffmanLengths(clFrequencies, 19, 7, codeLengthLengths);
        for (unsigned i = 0; i < 19; ++i)
            if (codeLengthLengths[kCodeLengthOrder[i]] != 0) codeLengthCount = std::max(codeLengthCount, i + 1);

        std::uint64_t bits = 3 + 5 + 5 + 4 + 3 * codeLengthCount;
        for (const CodeLengthItem& it : items) bits += codeLengthLengths[it.symbol] + extraBitsOf(it.symbol);
        std::uint64_t dataBits = 0;
        for (unsigned s = 0; s < kLiteralLengthSymbols; ++s) dataBits += std::uint64_t{h.symbols[s]} * lengths[s];
        // Extra bits of the lengths, and one bit of distance code per run.
        std::uint64_t extra = h.runs;
        {
            constexpr unsigned extraPerSymbol[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
            for (unsigned s = 257; s < kLiteralLengthSymbols; ++s)
                extra += std::uint64_t{h.symbols[s]} * extraPerSymbol[s - 257];
        }
        dataBits += extra;
        bits += static_cast<std::uint64_t>(double(dataBits) * double(size) / double(seen));
        huffman = bits < storedBits(size);
    }
    if (huffman) {
        // The code came from a sample; should the block come out larger than
        // stored after all, it is taken back.
        const std::size_t savedSize = outSize_;
        const std::uint64_t savedBuffer = bitBuffer_;
        const unsigned savedCount = bitCount_;
        putBits(final ? 1 : 0, 1);
        putBits(2, 2);  // dynamic Huffman codes
        putBits(literalCount - 257, 5);
        putBits(2 - 1, 5);
        putBits(codeLengthCount - 4, 4);
        for (unsigned i = 0; i < codeLengthCount; ++i) putBits(codeLengthLengths[kCodeLengthOrder[i]], 3);
        std::uint16_t clCodes[19];
        canonicalCodes(codeLengthLengths, 19, clCodes);
        for (const CodeLengthItem& it : items) {
            putBits(clCodes[it.symbol], codeLengthLengths[it.symbol]);
            putBits(it.extra, extraBitsOf(it.symbol));
        }
        std::uint16_t codes[kLiteralLengthSymbols];
        canonicalCodes(lengths, kLiteralLengthSymbols, codes);
        std::uint32_t table[kLiteralLengthSymbols];
        for (unsigned s = 0; s < kLiteralLengthSymbols; ++s) table[s] = codes[s] | std::uint32_t{lengths[s]} << 16;

        // The whole block's worst case: every byte a literal of the longest
        // code, and the 16 bytes a put may write past its bits.
        reserve(size * kMaxCodeLength / 8 + 32);
        const PackBeforeRunFn pack = fastPackBeforeRun();
        const bool manyRuns = std::uint64_t{h.runs} * kFewRunsBytes > seen;
        const CodeSymbolsFn coder = manyRuns ? fastSymbolCoder() : nullptr;
        SymbolTables symbolTables;
        LiteralTables& literalTables = symbolTables.literals;
        if (pack != nullptr || coder != nullptr)
            for (unsigned s = 0; s < 256; ++s) {
                literalTables.codeLow[s] = static_cast<std::uint8_t>(codes[s]);
                literalTables.codeHigh[s] = static_cast<std::uint8_t>(codes[s] >> 8);
                literalTables.length[s] = lengths[s];
            }
        if (coder != nullptr)
            for (unsigned len = kMinRun; len <= kMaxRun; ++len) {
                // The length's code, its extra bits, then distance code 0 (one bit).
                const LengthCode& c = kLengthCodes[len];
                const unsigned codeLength = lengths[c.symbol];
                symbolTables.runs[len] = (codes[c.symbol] | std::uint32_t{c.extraValue} << codeLength) |
                                         (codeLength + c.extraBits + 1) << 24;
            }
        PackedLiterals packed;
        Emitter e{bitBuffer_, bitCount_, out_.get() + outSize_, table, 0u | 1u << 16, pack, &literalTables, &packed,
                  coder, &symbolTables};
        scanRuns(data, size, literalsBeforeRun, e);
        e.putSymbol(kEndOfBlock);
        e.flush();
        outSize_ = static_cast<std::size_t>(e.out - out_.get());
        bitBuffer_ = e.buffer;
        bitCount_ = e.count;
        const std::uint64_t written = 8 * std::uint64_t{outSize_ - savedSize} + bitCount_ - savedCount;
        if (written >= storedBits(size)) {
            outSize_ = savedSize, bitBuffer_ = savedBuffer, bitCount_ = savedCount;
            huffman = false;
        } else {
            ourBits = written;
        }
    }
    // zlib's blocks start on a byte boundary, which an empty stored block gives.
    if (!zlibBytes.empty() && 8 * std::uint64_t{zlibBytes.size()} + 40 < ourBits) {
        outSize_ = startSize, bitBuffer_ = startBuffer, bitCount_ = startCount;
        if (bitCount_ != 0) storedBlocks(nullptr, 0, false);
        reserve(zlibBytes.size());
        std::memcpy(out_.get() + outSize_, zlibBytes.data(), zlibBytes.size());
        outSize_ += zlibBytes.size();
        huffman = false;
        zlibUsed = true;
    }
    if (!huffman && !zlibUsed) storedBlocks(data, size, final);
    if (framing_ == Framing::AlignedPiece) {
        // An empty stored block brings the next piece to a byte boundary.
        if (!final && bitCount_ != 0) storedBlocks(nullptr, 0, false);
        alignToByte();
        finished_ = final;
    } else if (final) {
        finished_ = true;
        alignToByte();
        putBits(adler_ >> 24, 8);
        putBits((adler_ >> 16) & 0xFF, 8);
        putBits((adler_ >> 8) & 0xFF, 8);
        putBits(adler_ & 0xFF, 8);
    }
    return {out_.get(), outSize_};
}

}  // namespace qohost::png
