#include "Processors.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace qohost {

unsigned usableProcessors() {
    const unsigned machine = std::max(1u, std::thread::hardware_concurrency());
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    // Fails only on machines of more processors than the set holds: those count whole.
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::clamp(static_cast<unsigned>(CPU_COUNT(&set)), 1u, machine);
#endif
    return machine;
}

}  // namespace qohost
