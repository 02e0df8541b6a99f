// The seam for how the process ends: interrupts, the job they stop, the end
// an interrupt asks for, and last words when memory is gone. Defined by
// interrupts-linux.cpp and interrupts-win32.cpp.
#ifndef QUENNET_OS_INTERRUPTS_H_
#define QUENNET_OS_INTERRUPTS_H_

#include <string_view>

#include "stop.h"

namespace quennet {

// From now on an interrupt (Ctrl+C, a termination request, the terminal or
// console going away) only sets a flag that Interrupted() reads, and stops
// `stop`, the job's. A closed pipe on standard output becomes a failed
// write rather than a death.
void WatchInterrupts(StopToken& stop);

// Makes `text` ready now for the line a second interrupt writes as it ends
// the process at once. An interrupt that comes within a moment of the first
// is the same request sent twice (timeout sends its signal to the process
// and to its group): it ends nothing.
void KeepInterruptedWords(std::u16string_view text);

// From now on an interrupt stops no job: `stop` is about to go. Returns
// once no interrupt handled on another thread can still reach it. An
// interrupt still sets the flag Interrupted() reads.
void ForgetInterruptStop(StopToken& stop);

// True once an interrupt has come.
bool Interrupted();

// Ends the process the way the interrupt would have ended it, so that the
// caller (a shell, make, a loop) sees that it was interrupted. Returns a
// status only where that cannot be done.
int EndInterrupted();

// Makes `text` ready now for EndWithLastWords, which may not allocate.
void KeepLastWords(std::u16string_view text);

// Writes what KeepLastWords made ready to standard error and ends the
// process at once with `status`, allocating nothing: for when memory has
// run out. Only the first caller writes; any other waits for the end.
[[noreturn]] void EndWithLastWords(int status);

}  // namespace quennet

#endif  // QUENNET_OS_INTERRUPTS_H_
