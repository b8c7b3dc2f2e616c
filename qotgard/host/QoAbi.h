// How the interfaces' destructors are laid out. Hosts are built with
// Microsoft's compiler, whose vtables give a virtual destructor one slot (the
// scalar deleting destructor, a thiscall taking a flags word whose bit 0 also
// frees the memory). GCC gives it two. A GCC build for Windows therefore
// declares that one slot explicitly, so that every operation after it lands
// where an MSVC-built host looks for it. Everywhere else the interfaces have
// an ordinary virtual destructor.
#pragma once

#if defined(_WIN32) && !defined(_MSC_VER)
#define QO_EXPLICIT_DELETING_DESTRUCTOR 1
#else
#define QO_EXPLICIT_DELETING_DESTRUCTOR 0
#endif
