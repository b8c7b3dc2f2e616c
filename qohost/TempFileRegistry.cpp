#include "TempFileRegistry.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace qohost {

namespace {

// One slot per worker is enough; a few spare for the main thread. A slot
// holds the registry's own copy of a path, so that what the handler reads
// is never freed under it.
constexpr int kSlots = 1040;
std::atomic<char*> slots[kSlots];
// A slot taken by a step under way, its path not yet known.
char reservedMark[1];
// Set by the handler; steps that change the slots count themselves in
// busy, and the handler reads the slots only once none is under way.
std::atomic<bool> ending{false};
std::atomic<int> busy{0};

// SIGPIPE too: a message to a closed pipe ends the process as it always did,
// without leaving named temporary files.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void onTerminatingSignal(int signal) {
    ending.store(true);
    // A step under way runs on another thread (the handler's own thread
    // blocks these signals during its steps) and ends in a few system calls.
    while (busy.load() != 0) {
    }
    for (auto& slot : slots) {
        char* path = slot.exchange(nullptr);
        if (path != nullptr && path != reservedMark) ::unlink(path);
    }
    // Die of the signal, as the parent expects.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signal, &dfl, nullptr);
    ::raise(signal);
}

// Runs step with the handled signals blocked on this thread and counted in
// busy, unless the process is ending; false then.
template <class Step>
bool asOneStep(Step step) {
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    for (int s : kSignals) sigaddset(&blocked, s);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    busy.fetch_add(1);
    const bool ran = !ending.load();
    if (ran) step();
    busy.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return ran;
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
    TempFileMade made = TempFileMade::Ending;
    asOneStep([&] {
        made = TempFileMade::NoSlot;
        std::atomic<char*>* slot = nullptr;
        for (auto& s : slots) {
            char* expected = nullptr;
            if (s.compare_exchange_strong(expected, reservedMark)) {
                slot = &s;
                break;
            }
        }
        if (slot == nullptr) return;
        // No signal is handled before the step ends, so the path (which
        // create may fill in) is recorded once the file exists.
        const bool created = create();
        char* copy = created ? ::strdup(path) : nullptr;
        // A file that cannot be recorded is not kept.
        if (created && copy == nullptr) ::unlink(path);
        made = copy != nullptr ? TempFileMade::Yes : TempFileMade::CreateFailed;
        slot->store(copy);
    });
    return made;
}

void unregisterTempFile(const char* path) {
    // Once the process is ending the slots are the handler's.
    asOneStep([&] {
        for (auto& slot : slots) {
            char* held = slot.load();
            if (held != nullptr && held != reservedMark && std::strcmp(held, path) == 0) {
                slot.store(nullptr);
                std::free(held);
                return;
            }
        }
    });
}

}  // namespace qohost
