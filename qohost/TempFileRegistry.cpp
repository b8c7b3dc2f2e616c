#include "TempFileRegistry.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace qohost {

namespace {

// One slot per worker is enough; a few spare for the main thread.
constexpr int kSlots = 1040;
std::atomic<const char*> slots[kSlots];
// Set by the handler; steps that make a temporary file count themselves in
// creating, and the handler removes the files only once none is under way.
std::atomic<bool> ending{false};
std::atomic<int> creating{0};

// SIGPIPE too: a message to a closed pipe ends the process as it always did,
// without leaving named temporary files.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void onTerminatingSignal(int signal) {
    ending.store(true);
    // A step under way runs on another thread (the handler's own thread
    // blocks these signals during its steps) and ends in a few system calls.
    while (creating.load() != 0) {
    }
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

bool claimSlot(const char* path) {
    for (auto& slot : slots) {
        const char* expected = nullptr;
        if (slot.compare_exchange_strong(expected, path)) return true;
    }
    return false;
}

}  // namespace

void removeTempFilesOnSignals() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa {};
        sa.sa_handler = onTerminatingSignal;
        sigemptyset(&sa.sa_mask);
        for (int s : kSignals) sigaddset(&sa.sa_mask, s);
        for (int s : kSignals) {
            struct sigaction old {};
            sigaction(s, nullptr, &old);
            // A signal the caller chose to ignore stays ignored.
            if (old.sa_handler != SIG_IGN) sigaction(s, &sa, nullptr);
        }
    });
}

TempFileMade createRegisteredTempFile(const char* path, const std::function<bool()>& create) {
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    for (int s : kSignals) sigaddset(&blocked, s);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    creating.fetch_add(1);
    TempFileMade made = TempFileMade::Ending;
    // The name is recorded before the file exists, so that a file never
    // exists unrecorded.
    if (!ending.load()) {
        made = TempFileMade::NoSlot;
        if (claimSlot(path)) {
            made = create() ? TempFileMade::Yes : TempFileMade::CreateFailed;
            if (made != TempFileMade::Yes) unregisterTempFile(path);
        }
    }
    creating.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return made;
}

void unregisterTempFile(const char* path) {
    for (auto& slot : slots) {
        const char* expected = path;
        if (slot.compare_exchange_strong(expected, nullptr)) return;
    }
}

}  // namespace qohost
