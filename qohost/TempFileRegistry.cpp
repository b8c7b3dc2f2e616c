#include "TempFileRegistry.h"

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace qohost {

namespace {

// One slot per worker is enough; a few spare for the main thread. A slot
// holds its own copy of a path, so that what the handler reads is never
// freed under it, and the steps allocate nothing: the handler may have
// stopped a thread inside the allocator, and a step waiting on its lock
// would never end. Slots untouched stay untouched memory.
constexpr int kSlots = 1040;
enum : int { kFree, kTaken, kHeld };
std::atomic<int> slotState[kSlots];
char slotPath[kSlots][PATH_MAX];
// Set by the handler; steps that change the slots count themselves in
// busy, and the handler reads the slots only once none is under way.
std::atomic<bool> ending{false};
std::atomic<int> busy{0};
std::atomic<bool> barShown{false};

// SIGPIPE too: a message to a closed pipe ends the process as it always did,
// without leaving named temporary files.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void onTerminatingSignal(int signal) {
    // Two signals at once run the handler on two threads: one removes the
    // files, the other waits for the process to end, so that neither ends it
    // while the other still holds a path it has taken from its slot.
    static std::atomic<bool> removing{false};
    if (removing.exchange(true)) {
        for (;;) ::pause();
    }
    ending.store(true);
    // A step under way runs on another thread (the handler's own thread
    // blocks these signals during its steps) and ends in a few system calls.
    while (busy.load() != 0) {
    }
    for (int i = 0; i < kSlots; ++i)
        if (slotState[i].exchange(kFree) == kHeld) ::unlink(slotPath[i]);
    if (barShown.load()) {
        static constexpr char kClearLine[] = "\r\033[K";
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, kClearLine, sizeof kClearLine - 1);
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

void drawBar(const std::function<void()>& draw, bool leftShown) {
    removeTempFilesOnSignals();
    asOneStep([&] {
        draw();
        barShown.store(leftShown);
    });
}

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
        int slot = 0;
        for (int expected = kFree; slot < kSlots; ++slot, expected = kFree)
            if (slotState[slot].compare_exchange_strong(expected, kTaken)) break;
        if (slot == kSlots) return;
        // No signal is handled before the step ends, so the path (which
        // create may fill in) is recorded once the file exists.
        const bool created = create();
        const std::size_t length = std::strlen(path);
        const bool fits = length < PATH_MAX;
        // A file whose name cannot be recorded is not kept.
        if (created && !fits) ::unlink(path);
        if (created && fits) std::memcpy(slotPath[slot], path, length + 1);
        made = created && fits ? TempFileMade::Yes : TempFileMade::CreateFailed;
        slotState[slot].store(made == TempFileMade::Yes ? kHeld : kFree);
    });
    return made;
}

void unregisterTempFile(const char* path) {
    // Once the process is ending the slots are the handler's.
    asOneStep([&] {
        for (int i = 0; i < kSlots; ++i)
            if (slotState[i].load() == kHeld && std::strcmp(slotPath[i], path) == 0) {
                slotState[i].store(kFree);
                return;
            }
    });
}

}  // namespace qohost
