/*
 * Keeps the thread-local slot and the i386 trampoline behind guarded calls, and judges the frame
 * afterwards. setUpGuard must run before the first guardedCall, because the trampoline parks its
 * frame pointer in that slot while the callee runs, then fetches it back to store the results and
 * restore the caller's registers.
 */
#include "GuardedCall.h"

#include "Checks.h"

extern "C" uint32_t guardSlotOffset = 0;

// TLS slots start at 0xE10 in the 32-bit TEB, four bytes apart: index 5 gives 0xE24.
void setUpGuard() { guardSlotOffset = 0xE10 + 4 * TlsAlloc(); }

// Canaries: EBX 0x0B0B0B0B, ESI 0x51515151, EDI 0xD1D1D1D1, EBP 0xB9B9B9B9.
asm(R"(
    .text
    .globl _guardedCall
_guardedCall:
    movl 4(%esp), %eax
    movl %ebx, 28(%eax)
    movl %esi, 32(%eax)
    movl %edi, 36(%eax)
    movl %ebp, 40(%eax)
    movl %esp, 44(%eax)
    movl _guardSlotOffset, %ecx
    movl %eax, %fs:(%ecx)
    movl 8(%eax), %ecx
1:  testl %ecx, %ecx
    jz 2f
    pushl 8(%eax,%ecx,4)
    decl %ecx
    jmp 1b
2:  movl $0x0B0B0B0B, %ebx
    movl $0x51515151, %esi
    movl $0xD1D1D1D1, %edi
    movl $0xB9B9B9B9, %ebp
    movl 4(%eax), %ecx
    call *(%eax)
    movl _guardSlotOffset, %ecx
    movl %fs:(%ecx), %ecx
    movl %ebx, 48(%ecx)
    movl %esi, 52(%ecx)
    movl %edi, 56(%ecx)
    movl %ebp, 60(%ecx)
    movl %esp, 64(%ecx)
    movl %eax, 68(%ecx)
    movl %edx, 72(%ecx)
    movl 28(%ecx), %ebx
    movl 32(%ecx), %esi
    movl 36(%ecx), %edi
    movl 40(%ecx), %ebp
    movl 44(%ecx), %esp
    ret
)");

bool frameIntact(const CallFrame& f, uint32_t bytesLeftOnStack, const char* what) {
    // ESP was saved before the arguments were pushed, so a callee that pops them returns to that
    // value; a __cdecl call with one argument must end 4 below it.
    const uint32_t expected[5] = {0x0B0B0B0Bu, 0x51515151u, 0xD1D1D1D1u, 0xB9B9B9B9u, f.saved[4] - bytesLeftOnStack};
    static const char* const names[5] = {"EBX", "ESI", "EDI", "EBP", "ESP"};
    bool intact = true;
    for (int i = 0; i < 5; ++i) {
        if (f.after[i] != expected[i]) {
            printf("FAILED: %s: %s is 0x%08x after the call, not 0x%08x\n", what, names[i], f.after[i], expected[i]);
            intact = false;
        }
    }
    countCall(intact);
    return intact;
}
