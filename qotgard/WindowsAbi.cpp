// The destructor slot of the MSVC layout, for GCC builds for Windows.
#include "host/QoAbi.h"

#if QO_EXPLICIT_DELETING_DESTRUCTOR
#include <new>

#include "reader/TgaReader.h"
#include "analyzer/TgaAnalyzer.h"

namespace qotgard {

void* TgaAnalyzer::scalarDeletingDestructor(unsigned flags) {
    this->~TgaAnalyzer();
    if ((flags & 1) != 0) ::operator delete(this);
    return this;
}

void* TgaReader::scalarDeletingDestructor(unsigned flags) {
    // The virtual destructor ends the variant, whichever it is.
    this->~TgaReader();
    if ((flags & 1) != 0) ::operator delete(this);
    return this;
}

}  // namespace qotgard
#endif
