// Writes the benchmark's photo-like TGA files (every depth, packing and row
// order) and the noise files, for the end-to-end comparison.
//   make_bench_images DIR [SIZE]
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "BenchImages.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_bench_images DIR [SIZE]\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    const std::uint32_t size = argc > 2 ? static_cast<std::uint32_t>(std::stoul(argv[2])) : 4096;
    std::filesystem::create_directories(dir);
    for (const BenchKind& k : photoKinds()) {
        std::string name = k.name();
        for (char& c : name)
            if (c == '/') c = '_';
        const Bytes f = makeTga(k, size);
        std::ofstream(dir / (name + ".tga"), std::ios::binary)
            .write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
        std::printf("%s\n", (dir / (name + ".tga")).c_str());
    }
    return 0;
}
