// The read window: a buffer of whole rows (or of run-length data) that follows
// the file in one of three ways, one refill each:
//  - run-length data, read forward and topped up once no more than the
//    margin is left, so that a row's packets are in the window at its start;
//  - whole rows stored top row first, read forward;
//  - whole rows stored bottom row first, read backwards in blocks so that the
//    top row comes first.
// It owns its buffer and every size that governs it.
#pragma once

#include <cstdint>

#include "../host/QoStream.h"

namespace qotgard {

class ReadWindow {
public:
    // A window holds whole rows in this many bytes, or one row when a row is longer.
    static constexpr std::uint32_t WholeRowBytes = 65500;

    ReadWindow() = default;
    ~ReadWindow() { release(); }
    ReadWindow(const ReadWindow&) = delete;
    ReadWindow& operator=(const ReadWindow&) = delete;

    // Sizes the window for the main image's rows (and the run-length margin),
    // never larger than the file holds from the data start on, and room for
    // one row of the postage stamp.
    void plan(std::uint32_t rowBytes, std::uint32_t width, std::uint32_t bytesPerPixel, bool compressed,
              std::uint32_t dataStart, std::uint32_t fileSize, std::uint32_t stampRowBytes);
    bool allocate();
    void release();
    bool allocated() const { return buffer_ != nullptr; }

    // The stamp is read in blocks of its own whole rows and without a margin.
    void selectStamp(bool stamp);
    void setFilePosition(std::uint32_t position) { filePosition_ = position; }

    // Row 0: seek to the image's first byte (or, bottom row first, just past
    // its last) and empty the window.
    void restart(QoStream& stream, std::uint32_t position);
    // Run-length data: tops the window up when the margin is reached.
    void refillRunLength(QoStream& stream);
    // Whole rows: true when the next row of rowBytes is in the window whole;
    // false when the file did not give all of its bytes.
    bool refillTopFirst(QoStream& stream, std::uint32_t rowBytes);
    bool refillBottomFirst(QoStream& stream, std::uint32_t rowsLeft, std::uint32_t rowBytes);
    // Consumes the row just converted.
    void stepRow(std::uint32_t rowBytes, bool topRowFirst);

    const std::uint8_t* cursor() const { return cursor_; }
    std::uint32_t available() const { return available_; }
    std::uint8_t* buffer() const { return buffer_; }
    std::uint32_t size() const { return size_; }
    std::uint32_t capacity() const { return capacity_; }
    std::uint32_t runLengthMargin() const { return runLengthMargin_; }
    std::uint32_t refillMark() const { return refillMark_; }
    bool moreData() const { return moreData_; }
    std::uint32_t filePosition() const { return filePosition_; }

    // What a decoder takes bytes through: the cursor and the count held
    // locally while a row is decoded, written back when the row is done.
    class Bytes {
    public:
        explicit Bytes(ReadWindow& w) : cursor(w.cursor_), available(w.available_), w_(w) {}
        ~Bytes() {
            w_.cursor_ = cursor;
            w_.available_ = available;
        }
        Bytes(const Bytes&) = delete;
        Bytes& operator=(const Bytes&) = delete;
        void take(std::uint32_t n) {
            cursor += n;
            available -= n;
        }
        const std::uint8_t* cursor;
        std::uint32_t available;

    private:
        ReadWindow& w_;
    };

private:
    std::uint32_t blockLimit(std::uint32_t rowBytes) const;

    std::uint8_t* buffer_ = nullptr;
    const std::uint8_t* cursor_ = nullptr;
    std::uint32_t available_ = 0;    // unread bytes from cursor on (bottom first: of the block)
    bool moreData_ = false;          // the last forward read filled what it asked for
    std::uint32_t filePosition_ = 0; // bottom first: the file offset of the block's first byte
    std::uint32_t size_ = 0;         // the main image's window
    std::uint32_t capacity_ = 0;     // the buffer: the window, never less than one stamp row
    std::uint32_t stampBlock_ = 0;   // whole stamp rows that fit in the buffer
    std::uint32_t runLengthMargin_ = 0;
    std::uint32_t refillMark_ = 0;   // the margin in force: 0 for the stamp
    bool stampSelected_ = false;
};

}  // namespace qotgard
