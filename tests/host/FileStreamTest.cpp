// Inputs: one descriptor per file read by position, refusals with a cause,
// pipes read whole within the memory budget.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "InputFile.h"
#include "ScratchPath.h"

namespace {

namespace fs = std::filesystem;
using qohost::Cause;

class Input : public ::testing::Test {
protected:
    void SetUp() override {
        dir = scratchPath(std::string("input_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
    qohost::MemoryBudget budget;
};

TEST_F(Input, ReadsSeeksAndRefuses) {
    std::ofstream(dir / "ten.bin", std::ios::binary) << "0123456789";
    qohost::HostError error;
    std::unique_ptr<qohost::InputFile> ten = qohost::InputFile::open((dir / "ten.bin").string(), budget, error);
    ASSERT_TRUE(ten) << describe(error);
    QoStream& s = ten->stream();
    ASSERT_EQ(s.open(0), 1);
    char buf[8] = {};
    EXPECT_EQ(s.read(buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(s.seek(-3, 2), 7);
    EXPECT_EQ(s.read(buf, 8), 3);
    EXPECT_EQ(s.seek(2, 0), 2);
    EXPECT_EQ(s.seek(3, 1), 5);
    EXPECT_EQ(s.tell(), 5);
    EXPECT_EQ(s.seek(100, 0), 100);  // past the end: reads deliver nothing
    EXPECT_EQ(s.read(buf, 4), 0);
    s.close();
    // The path now names other bytes; the open input still reads the first.
    std::ofstream(dir / "other.bin", std::ios::binary) << "abcdefghij";
    fs::rename(dir / "other.bin", dir / "ten.bin");
    ASSERT_EQ(s.open(0), 1);
    EXPECT_EQ(s.read(buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "0123");

    EXPECT_FALSE(qohost::InputFile::open((dir / "missing.tga").string(), budget, error));
    EXPECT_EQ(error.cause, Cause::CannotOpenInput);
    EXPECT_EQ(describe(error), "cannot read it: No such file or directory");
    EXPECT_FALSE(qohost::InputFile::open(dir.string(), budget, error));
    EXPECT_EQ(error.cause, Cause::InputIsDirectory);

    // A sparse file just over 4 GiB costs no disk space.
    std::error_code ec;
    { std::ofstream(dir / "big.bin", std::ios::binary); }
    fs::resize_file(dir / "big.bin", (std::uintmax_t{1} << 32) + 1, ec);
    if (!ec) {
        EXPECT_FALSE(qohost::InputFile::open((dir / "big.bin").string(), budget, error));
        EXPECT_EQ(error.cause, Cause::InputTooLarge);
    }
}

TEST_F(Input, PipesAreReadWholeWithinTheBudget) {
    const fs::path fifo = dir / "fifo";
    // The reader stops at the budget; the writer then sees a closed pipe.
    // Ignored for this test only: later ones in the same process see signals as a started process does.
    const auto previous = ::signal(SIGPIPE, SIG_IGN);
    // Up to the budget's whole size is read; one byte more is not.
    for (std::size_t size : {std::size_t{3000}, (std::size_t{2} << 20) - 1000, std::size_t{2} << 20,
                             (std::size_t{2} << 20) + 1, std::size_t{3} << 20}) {
        SCOPED_TRACE(size);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::thread writer([&] {
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            std::vector<char> bytes(size);
            for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7);
            std::size_t done = 0;
            while (done < size) {
                const ssize_t n = ::write(fd, bytes.data() + done, size - done);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            ::close(fd);
        });
        qohost::MemoryBudget small(std::uint64_t{2} << 20);
        qohost::HostError error;
        std::unique_ptr<qohost::InputFile> in = qohost::InputFile::open(fifo.string(), small, error);
        writer.join();
        if (size <= (std::size_t{2} << 20)) {
            ASSERT_TRUE(in) << describe(error);
            EXPECT_EQ(in->size(), size);
            QoStream& s = in->stream();
            ASSERT_EQ(s.open(0), 1);
            EXPECT_EQ(s.seek(-1, 2), static_cast<std::int32_t>(size - 1));
            char last = 0;
            EXPECT_EQ(s.read(&last, 1), 1);
            EXPECT_EQ(last, static_cast<char>((size - 1) * 7));
        } else {
            EXPECT_FALSE(in);
            EXPECT_EQ(error.cause, Cause::CannotSeek);
            // The words say which option raises the budget.
            EXPECT_NE(describe(error).find("larger than the memory budget (--memory sets it)"), std::string::npos) << describe(error);
        }
        fs::remove(fifo);
    }
    ::signal(SIGPIPE, previous);
}

}  // namespace
