#include "TempFileRegistry.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace qohost {

namespace {

// One slot per worker is enough; a few spare for the main thread.
constexpr int kSlots = 1040;
std::atomic<const char*> slots[kSlots];

extern "C" void onTerminatingSignal(int signal) {
    for (auto& slot : slots) {
        const char* path = slot.exchange(nullptr);
        if (path != nullptr) ::unlink(path);
    }
    // Die of the signal, as the parent expects.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signal, &dfl, nullptr);
    ::raise(signal);
}

}  // namespace

void removeTempFilesOnSignals() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa {};
        sa.sa_handler = onTerminatingSignal;
        sigemptyset(&sa.sa_mask);
        for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&sa.sa_mask, s);
        for (int s : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction old {};
            sigaction(s, nullptr, &old);
            // A signal the caller chose to ignore stays ignored.
            if (old.sa_handler != SIG_IGN) sigaction(s, &sa, nullptr);
        }
    });
}

bool registerTempFile(const char* path) {
    for (auto& slot : slots) {
        const char* expected = nullptr;
        if (slot.compare_exchange_strong(expected, path)) return true;
    }
    return false;
}

void unregisterTempFile(const char* path) {
    for (auto& slot : slots) {
        const char* expected = path;
        if (slot.compare_exchange_strong(expected, nullptr)) return;
    }
}

}  // namespace qohost
