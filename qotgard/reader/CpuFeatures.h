// What the processor and the system offer the vector forms of the
// conversions and of the run-length packet loops.
#pragma once

namespace qotgard {

struct CpuFeatures {
    bool sse2 = false;
    bool ssse3 = false;
    bool avx2 = false;  // with the system saving the ymm registers
    // AVX-512 foundation, byte and word, vector length and byte permutes, with
    // the system saving the opmask and zmm registers; x86-64 builds only.
    bool avx512vbmi = false;
};

CpuFeatures cpuFeatures();

}  // namespace qotgard
