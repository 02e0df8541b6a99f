// Running out of memory as a clean stop: the walk ends with nothing renamed,
// and the renames end before the next one, with a line for each made.
#ifndef QUENNET_ENGINE_OUT_OF_MEMORY_H_
#define QUENNET_ENGINE_OUT_OF_MEMORY_H_

#include "stop.h"

namespace quennet {

// From now on, an allocation that finds no memory frees a reserve and
// sets the flag MemoryRanOut() reads, so that the allocation and the few
// that the stop needs succeed. One that finds none with the reserve gone
// writes a line to standard error, allocating nothing, and ends the process
// with `status`. Call after UseUserLocale.
void WatchMemory(int status);

// True once memory has run out.
bool MemoryRanOut();

// From now on memory running out stops `stop`, the job's, too.
void StopWhenMemoryRunsOut(StopToken& stop);

// From now on memory running out stops no job: `stop` is about to go.
// Returns once no thread that ran out can still reach it.
void ForgetMemoryStop(StopToken& stop);

}  // namespace quennet

#endif  // QUENNET_ENGINE_OUT_OF_MEMORY_H_
