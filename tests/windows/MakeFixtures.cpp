// Writes the files the Windows host test reads: one TGA file of each kind in
// both row orders and both compressions, the rows the module must deliver for
// it and for its stamp, and a list of them all.
#include <filesystem>
#include <fstream>

#include "support/KindFixtures.h"

namespace {

void save(const std::filesystem::path& p, const Bytes& b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    std::ofstream list(dir / "fixtures.txt");
    for (const KindFixture& f : kindFixtures(200 * 1024 + 1)) {
        save(dir / (f.name + ".tga"), f.file);
        save(dir / (f.name + ".rows"), f.rows);
        save(dir / (f.name + ".stamp"), f.stampRows);
        list << f.name << " " << f.width << " " << f.height << " " << f.bytesPerPixel << " " << (f.compressed ? 1 : 0) << " "
             << (f.bottomFirstDelivery() ? 1 : 0) << "\n";
    }
    return 0;
}
