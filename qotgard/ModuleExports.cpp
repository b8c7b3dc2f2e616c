// The module's two exports and its load-time entry. Nothing else is visible
// from outside the library.
#include <cstdint>
#include <new>

#include "host/QoFileAnalyzer.h"
#include "analyzer/TgaAnalyzer.h"

#if defined(_WIN32)
#define QO_EXPORT extern "C" __declspec(dllexport)
#else
#define QO_EXPORT extern "C" __attribute__((visibility("default")))
#endif

QO_EXPORT const char* moduleIdentify(std::int32_t index) {
    switch (index) {
        case 0: return "QO Image File Service";
        case 1: return "QO Image File Reader";
        default: return nullptr;
    }
}

QO_EXPORT QoFileAnalyzer* newQoFileAnalyzer() { return new (std::nothrow) qotgard::TgaAnalyzer(); }
