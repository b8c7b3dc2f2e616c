/*
 * Gathers what can be told about one input and prints it as text or JSON. inspect() fills a
 * FileInfo in stages: the file's own records first, then the reader's answers, then a check
 * whether the image can be converted, which may mean decoding it. infoText() and infoJson() work
 * from that FileInfo alone and touch neither stream nor reader. Both must cope with each stage
 * being absent, and with a module answer standing beside an error.
 */
#include "TgaInfo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include <qotgard/host/kit/TgaRecords.h>

#include "Check.h"
#include "ReaderHandle.h"
#include "Refusal.h"
#include "TextEscape.h"

namespace qohost {

namespace {

// Null for a type outside 1 to 3; the text report then says "unknown kind" and the JSON null.
const char* kindOf(std::uint8_t baseType) {
    switch (baseType) {
        case 1: return "colour-mapped";
        case 2: return "true colour";
        case 3: return "grey";
        default: return nullptr;
    }
}

// Whether the fourth byte of the image's pixels takes more than one value;
// unknown when a row cannot be read. With everyRow it reads on to the last
// row: a run-length image is decoded whole anyway, to tell whether it is.
std::optional<bool> fourthByteVaries(QoImageReader& reader, std::uint32_t width, std::uint32_t height, bool everyRow) {
    // Four bytes per pixel, and at least 4 in all, so that the buffer is not empty for a width of
    // 0.
    std::vector<std::uint8_t> row(std::max<std::size_t>(std::size_t{width} * 4, 4));
    std::optional<std::uint8_t> seen;
    bool varies = false;
    // Without everyRow the first difference ends the reading. With it the remaining rows are still
    // read, though no longer compared, so that a row that fails late still gives nullopt.
    for (std::uint32_t r = 0; r < height && (everyRow || !varies); ++r) {
        if (reader.readScanline(static_cast<std::int32_t>(r), row.data()) == 0) return std::nullopt;
        for (std::uint32_t x = 0; x < width && !varies; ++x) {
            const std::uint8_t a = row[std::size_t{x} * 4 + 3];
            // The first pixel has nothing to differ from. For fourth bytes 0, 0, 255 the third one
            // sets varies.
            varies = seen && a != *seen;
            seen = a;
        }
    }
    return varies;
}

// JSON values, null when absent.
std::string jsonText(const std::string& s) { return s.empty() ? "null" : jsonString(s); }
template <typename T>
std::string jsonNumber(const std::optional<T>& v) {
    if (!v) return "null";
    std::ostringstream o;
    o << *v;
    return o.str();
}

}  // namespace

void inspect(QoFileAnalyzer& analyzer, QoStream& stream, FileInfo& info) {
    // Read before the reader is opened, so that a file the module turns down still has its records
    // to show, with the cause openReader() put in info.error.
    info.records = readTgaRecords(stream);
    ReaderHandle reader = openReader(analyzer, stream, info.error);
    if (!reader) return;
    ModuleAnswers m;
    m.format = analyzer.formatName();
    QoOutWord word = 0;
    // The word holds a pointer to text. The assignment copies the characters, so m does not depend
    // on the reader, which may be released below.
    if (reader->getTag(Compression, &word) == 1) m.compression = reinterpret_cast<const char*>(word);
    m.samples = askInt(*reader, SamplesPerPixel, 1);
    if (m.samples == 4) {
        // Four samples mean alpha is present, and this tag says of which kind: 2 straight, 1
        // premultiplied. Another value or no answer leaves it "unspecified".
        QoOutWord extra = 0;
        m.alpha = "unspecified";
        if (reader->getTag(ExtraSamples, &extra) == 1)
            m.alpha = extra == 2 ? "straight" : extra == 1 ? "premultiplied" : "unspecified";
    } else {
        m.alpha = "none";
    }
    if (reader->getTag(Gamma, &word) == 1) {
        // The gamma arrives as the bit pattern of a float in the low 32 bits of the word, so it is
        // copied, not converted: 0x400CCCCD becomes 2.2.
        const auto bits = static_cast<std::uint32_t>(word);
        float g;
        std::memcpy(&g, &bits, 4);
        m.gamma = g;
    }
    QoOutWord order = 0, stride = 0;
    // Bottom row first needs both answers: orientation 2 from the analyzer and a BottomFirstStride
    // from the reader. Whether the stride is given is what counts here; its value is not used.
    m.deliveredBottomFirst = analyzer.query(Orientation, &order) == 1 && order == 2 &&
                             reader->getTag(BottomFirstStride, &stride) == 1;
    const std::uint32_t zero = 0;
    // Asked before the stamp is selected, because ImageWidth answers for the stamp after that.
    const std::uint32_t width = askInt(*reader, ImageWidth, 0);
    // Proposing width 0 selects the stamp. When the reader accepts, width and length are the
    // stamp's; the saved width is then proposed again, before the main image's length is asked for
    // and its rows are read below.
    if (reader->proposeTag(ImageWidth, &zero) == 1) {
        m.stamp = std::make_pair(askInt(*reader, ImageWidth, 0), askInt(*reader, ImageLength, 0));
        reader->proposeTag(ImageWidth, &width);
    }
    // 32-bit pixels the file says have no alpha, which convert drops: netpbm
    // writes its RGBA files so, and a fourth byte that varies tells the user
    // --alpha keep has alpha to keep.
    const TgaHeaderRecord& header = *info.records->header;
    // The refusal check comes before the survey so that no rows are read from a file that will be
    // refused anyway.
    if (m.samples == 3 && header.baseType() == 2 && header.bytesPerPixel() == 4 && !headerAlphaBitsSayAlpha(*info.records) &&
        !refusalFromRecords(info.records))
        m.fourthByteVaries = fourthByteVaries(*reader, width, askInt(*reader, ImageLength, 0), header.runLength());
    // A survey that reached the last row has decoded the image whole.
    const bool decodedWhole = m.fourthByteVaries.has_value();
    // Stored before the checks that follow, so module can be present while info.error is set. Code
    // that wants to know whether the file converts must ask readable(), not look at module.
    info.module = m;
    // What the module opens may still hold nothing to convert: no pixels, no data.
    info.error = refusalFromRecords(info.records);
    // Run-length data has no length to check it by: whether it is all there
    // takes decoding it (one pass, no alpha or palette survey, no row held).
    if (!info.error && header.runLength() && !decodedWhole) {
        // walkRows() gets the same analyzer and stream, so this reader is let go first.
        reader.reset();
        AssemblyOptions walk;
        walk.alpha = AlphaPolicy::Opaque;
        walk.expandPalette = true;
        info.error = walkRows(analyzer, stream, walk);
    }
}

// Text that comes from the file goes through visibleText(), so a name or comment cannot send
// control sequences to the terminal. The lines that depend on the module are left out when it gave
// no answers.
std::string infoText(const FileInfo& i) {
    std::ostringstream o;
    o << visibleText(i.path) << ":\n";
    o << "  readable:     " << (i.readable() ? "yes" : "no (" + visibleText(describe(i.error)) + ")") << "\n";
    // Without a header there is nothing to add to the path and the cause.
    if (!i.records || !i.records->header) return o.str();
    const TgaRecords& r = *i.records;
    const TgaHeaderRecord& h = *r.header;
    const char* kind = kindOf(h.baseType());
    o << "  format:       TGA" << (r.footer ? " 2.0" : " (no TGA 2.0 footer)") << "\n";
    // unsigned{} makes a number of a byte, which a stream would otherwise print as a character.
    o << "  image type:   " << unsigned{h.imageType} << " (" << (kind ? kind : "unknown kind")
      << (h.runLength() ? ", run-length" : "") << ")\n";
    o << "  size:         " << h.width << " x " << h.height << "\n";
    o << "  depth:        " << unsigned{h.pixelDepth} << (h.pixelDepth == 1 ? " bit per pixel, " : " bits per pixel, ")
      << unsigned{h.alphaBits()} << (h.alphaBits() == 1 ? " alpha bit\n" : " alpha bits\n");
    if (i.module) o << "  compression:  " << visibleText(i.module->compression) << "\n";
    o << "  row order:    stored " << (h.topRowFirst() ? "top row first" : "bottom row first")
      << (h.rightToLeft() ? ", right to left" : "");
    if (i.module) o << "; the module delivers them " << (i.module->deliveredBottomFirst ? "bottom row first" : "top row first");
    o << "\n";
    o << "  origin:       " << h.xOrigin << ", " << h.yOrigin << "\n";
    // A type other than 1 is reported as no colour map, whatever length the header gives.
    if (h.colorMapType == 1)
        o << "  colour map:   " << h.colorMapLength << " entries of " << unsigned{h.colorMapEntrySize} << (h.colorMapEntrySize == 1 ? " bit" : " bits") << " from entry "
          << h.colorMapFirstEntry << "\n";
    else
        o << "  colour map:   none\n";
    o << "  image ID:     " << (r.imageId.empty() ? "none" : visibleText(r.imageId)) << "\n";
    if (i.module) {
        const ModuleAnswers& m = *i.module;
        o << "  samples:      " << m.samples << "\n";
        // The hint appears for a survey that found variation; an unknown result and a constant
        // byte both add nothing.
        o << "  alpha:        " << m.alpha
          << (m.fourthByteVaries.value_or(false) ? " (but the fourth byte of the pixels varies: --alpha keep keeps it as alpha)" : "")
          << "\n";
        // What the PNG carries: a ratio with a part 0 is none.
        o << "  aspect ratio: ";
        if (const auto aspect = pixelAspect(r)) o << aspect->first << ":" << aspect->second << "\n";
        else o << "none given\n";
        o << "  gamma:        ";
        if (m.gamma) o << *m.gamma << "\n";
        else o << "unknown\n";
        o << "  stamp:        ";
        // An offset past the end is reported ahead of any size the module gave for the stamp;
        // infoJson() keeps the same precedence.
        if (const auto at = stampPastEnd(r)) o << "past the end of the file (at offset " << *at << ")\n";
        else if (m.stamp) o << m.stamp->first << " x " << m.stamp->second << "\n";
        else o << "none\n";
    }
    // Outside the module block, because these come from the file's records and are shown even when
    // the module does not read the file.
    if (r.extension) {
        const TgaExtensionRecord& e = *r.extension;
        o << "  attributes:   type " << unsigned{e.attributesType} << "\n";
        if (!e.authorName.empty()) o << "  author:       " << visibleText(e.authorName) << "\n";
        for (const std::string& c : commentLines(e)) o << "  comment:      " << visibleText(c) << "\n";
        if (e.date) o << "  date:         " << dateText(*e.date) << "\n";
        if (!e.jobName.empty()) o << "  job:          " << visibleText(e.jobName) << "\n";
        const std::string software = softwareText(e);
        if (!software.empty()) o << "  software:     " << visibleText(software) << "\n";
    }
    // The directory needs at least 2 bytes at its offset: in a file of 100 bytes 98 passes and 99
    // is past the end. The sum is made in 64 bits, as a very large 32-bit offset would wrap to a
    // small one.
    if (r.footer && r.footer->developerDirectoryOffset != 0)
        o << "  developer area: at offset " << r.footer->developerDirectoryOffset
          << (std::uint64_t{r.footer->developerDirectoryOffset} + 2 > r.fileSize ? ", past the end of the file\n" : "\n");
    return o.str();
}

std::string infoJson(const FileInfo& i) {
    std::ostringstream o;
    // Each pointer is null when its layer is absent, and each key below picks its value or null by
    // them. r also requires a header, so the file size, which needs none, is taken from i.records
    // directly.
    const TgaRecords* r = i.records && i.records->header ? &*i.records : nullptr;
    const TgaHeaderRecord* h = r ? &*r->header : nullptr;
    const ModuleAnswers* m = i.module ? &*i.module : nullptr;
    const TgaExtensionRecord* e = r && r->extension ? &*r->extension : nullptr;
    // The two helpers write null without a header, and otherwise what the given function picks
    // from it.
    auto headerNumber = [&](auto field) -> std::string { return h ? std::to_string(field(*h)) : "null"; };
    auto headerBool = [&](auto field) -> std::string { return h ? (field(*h) ? "true" : "false") : "null"; };
    // Strings go through jsonString(), which escapes line breaks; this is what keeps the output on
    // one line.
    o << "{\"schema\":" << kInfoSchemaVersion << ",\"file\":" << jsonString(i.path)
      << ",\"readable\":" << (i.readable() ? "true" : "false") << ",\"error\":";
    if (i.readable()) o << "null";
    else o << "{\"code\":" << jsonString(causeCode(i.error.cause)) << ",\"message\":" << jsonString(describe(i.error)) << "}";
    o << ",\"fileSize\":" << (i.records ? std::to_string(i.records->fileSize) : "null");
    // Three answers: null means there is no header to judge by, false a file without the footer.
    o << ",\"version2\":" << (r ? (r->footer ? "true" : "false") : "null");
    o << ",\"imageType\":" << headerNumber([](const TgaHeaderRecord& x) { return unsigned{x.imageType}; });
    const char* kind = h ? kindOf(h->baseType()) : nullptr;
    o << ",\"kind\":" << (kind ? jsonString(kind) : "null");
    o << ",\"runLength\":" << headerBool([](const TgaHeaderRecord& x) { return x.runLength(); });
    o << ",\"compression\":" << (m ? jsonText(m->compression) : "null");
    o << ",\"width\":" << headerNumber([](const TgaHeaderRecord& x) { return unsigned{x.width}; });
    o << ",\"height\":" << headerNumber([](const TgaHeaderRecord& x) { return unsigned{x.height}; });
    o << ",\"bitsPerPixel\":" << headerNumber([](const TgaHeaderRecord& x) { return unsigned{x.pixelDepth}; });
    o << ",\"alphaBits\":" << headerNumber([](const TgaHeaderRecord& x) { return unsigned{x.alphaBits()}; });
    o << ",\"storedTopFirst\":" << headerBool([](const TgaHeaderRecord& x) { return x.topRowFirst(); });
    o << ",\"rightToLeft\":" << headerBool([](const TgaHeaderRecord& x) { return x.rightToLeft(); });
    o << ",\"origin\":";
    if (h) o << "[" << h->xOrigin << "," << h->yOrigin << "]";
    else o << "null";
    o << ",\"colorMap\":";
    if (h && h->colorMapType == 1)
        o << "{\"firstEntry\":" << h->colorMapFirstEntry << ",\"length\":" << h->colorMapLength
          << ",\"entrySize\":" << unsigned{h->colorMapEntrySize} << "}";
    else o << "null";
    // An empty ID becomes null, not an empty string.
    o << ",\"imageId\":" << (r ? jsonText(r->imageId) : "null");
    o << ",\"samples\":" << (m ? std::to_string(m->samples) : "null");
    o << ",\"alpha\":" << (m ? jsonString(m->alpha) : "null");
    // False means the survey ran and found one value throughout; null means it was not made or a
    // row could not be read.
    o << ",\"fourthByteVaries\":" << (m && m->fourthByteVaries ? (*m->fourthByteVaries ? "true" : "false") : "null");
    o << ",\"attributesType\":" << (e ? std::to_string(e->attributesType) : "null");
    o << ",\"aspect\":";
    // The ratio comes from the records but is given just when the module reads the file, as in the
    // text report.
    const auto aspect = r && m ? pixelAspect(*r) : std::nullopt;
    if (aspect) o << "[" << aspect->first << "," << aspect->second << "]";
    else o << "null";
    o << ",\"gamma\":" << (m ? jsonNumber(m->gamma) : "null");
    // A stamp placed past the end has no size: its offset says where it was meant to be.
    const auto stampAt = r && m ? stampPastEnd(*r) : std::nullopt;
    o << ",\"stamp\":";
    if (m && m->stamp && !stampAt) o << "[" << m->stamp->first << "," << m->stamp->second << "]";
    else o << "null";
    o << ",\"stampPastEnd\":" << jsonNumber(stampAt);
    o << ",\"developerArea\":" << (r ? (r->footer && r->footer->developerDirectoryOffset != 0 ? "true" : "false") : "null");
    o << ",\"extension\":";
    if (e) {
        // With an extension area comments is an array, empty when there are no lines, while its
        // empty text fields are null.
        o << "{\"author\":" << jsonText(e->authorName) << ",\"comments\":[";
        const std::vector<std::string> lines = commentLines(*e);
        for (std::size_t k = 0; k < lines.size(); ++k) o << (k ? "," : "") << jsonString(lines[k]);
        o << "],\"date\":" << (e->date ? jsonString(dateText(*e->date)) : "null") << ",\"job\":" << jsonText(e->jobName)
          << ",\"software\":" << jsonText(softwareText(*e)) << "}";
    } else {
        o << "null";
    }
    o << "}";
    return o.str();
}

}  // namespace qohost
