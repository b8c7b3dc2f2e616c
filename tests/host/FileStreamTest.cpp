// The file stream: 32-bit positions, refusals with a reason, seeks from each origin.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "FileStream.h"

namespace {

namespace fs = std::filesystem;

TEST(FileStream, ReadsSeeksAndRefuses) {
    const fs::path dir = fs::path(::testing::TempDir()) / "qotga_filestream";
    fs::remove_all(dir);
    fs::create_directories(dir);
    {
        std::ofstream(dir / "ten.bin", std::ios::binary) << "0123456789";
    }
    qohost::FileStream ten((dir / "ten.bin").string());
    ASSERT_EQ(ten.open(0), 1);
    char buf[8] = {};
    EXPECT_EQ(ten.read(buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(ten.seek(-3, 2), 7);
    EXPECT_EQ(ten.read(buf, 8), 3);
    EXPECT_EQ(ten.seek(2, 0), 2);
    EXPECT_EQ(ten.seek(3, 1), 5);
    EXPECT_EQ(ten.tell(), 5);
    EXPECT_EQ(ten.seek(100, 0), 100);  // past the end: reads deliver nothing
    EXPECT_EQ(ten.read(buf, 4), 0);
    ten.close();

    qohost::FileStream missing((dir / "missing.tga").string());
    EXPECT_EQ(missing.open(0), 0);
    EXPECT_EQ(missing.error(), "No such file or directory");
    qohost::FileStream directory(dir.string());
    EXPECT_EQ(directory.open(0), 0);
    EXPECT_EQ(directory.error(), "is a directory");

    // A sparse file just over 4 GiB costs no disk space.
    std::error_code ec;
    { std::ofstream(dir / "big.bin", std::ios::binary); }
    fs::resize_file(dir / "big.bin", (std::uintmax_t{1} << 32) + 1, ec);
    if (!ec) {
        qohost::FileStream big((dir / "big.bin").string());
        EXPECT_EQ(big.open(0), 0);
        EXPECT_NE(big.error().find("larger than 4 GiB"), std::string::npos);
    }
    fs::remove_all(dir);
}

}  // namespace
