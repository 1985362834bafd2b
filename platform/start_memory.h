// The memory a program needs before it can fail as it should, taken at its
// start while the address-space limit (ulimit -v) still leaves room for it.
//
// The C++ run time keeps a little room at start from which an exception is
// made when the heap has no more; where the limit leaves no heap at all,
// that room is not there either, and the first failed allocation ends the
// process with an abort instead of a failure value. And the main thread's
// stack grows a page at a time as calls go deeper: once the heap or the
// threads' stacks have taken the rest of the address space, a call a little
// deeper than any before finds no page for it and the process dies of
// SIGSEGV.
#ifndef PLATFORM_START_MEMORY_H_
#define PLATFORM_START_MEMORY_H_

#include <cstddef>

namespace platform {

// How deep below the caller the main thread's stack is made at once: well
// more than either program's deepest calls need.
inline constexpr size_t kStackReserve = size_t{256} << 10;

// Makes the stack of the calling (main) thread kStackReserve deep, unless
// the stack limit (ulimit -s) is too small for it, and checks that the heap
// can be had, as the run time's room for exceptions is taken. Call it first
// in main, before anything that may allocate. False when the address space
// has no room for both: then nothing that allocates may run; the program
// writes its failure report from a buffer of its own and ends.
bool ReserveStartMemory();

}  // namespace platform

#endif  // PLATFORM_START_MEMORY_H_
