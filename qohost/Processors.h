// How many processors this process may run on.
#pragma once

namespace qohost {

// The processors the calling thread may be scheduled on (taskset, a
// container's CPU set), else those the machine has; at least 1.
unsigned usableProcessors();

}  // namespace qohost
