// The seam for threads and the facts that size them: starting a thread,
// processors and the CPU quota that limits them, a thread's times, free
// descriptors. Defined by thread-linux.cpp and thread-win32.cpp. How many
// threads to use is decided in budget.cpp.
#ifndef QUENNET_OS_THREAD_H_
#define QUENNET_OS_THREAD_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quennet {

// A thread the system started, joined when its owner lets it go.
struct SystemThread;
struct JoinThread {
  void operator()(SystemThread* thread) const;
};
using ThreadRef = std::unique_ptr<SystemThread, JoinThread>;

// Starts `body` on a thread of its own, with no more stack than the walk
// and the renames need, so that many fit in a small address space. Null
// where the system cannot start one (no memory, a limit on threads): that
// is an answer, not a failure of the run.
ThreadRef StartThread(std::function<void()> body);

// How many threads' stacks the process may reserve without crowding out
// the memory the run itself needs.
std::size_t ThreadsThatFitMemory();

// The processors the process may run on.
std::size_t ProcessorCount();

// A share of processor time that a control group grants its processes:
// `quota_us` in each `period_us`, across all processors together, so that
// 150000 in 100000 keeps one and a half processors busy at most.
struct CpuQuota {
  std::uint64_t quota_us = 0;
  std::uint64_t period_us = 0;
};

// The tightest CPU quota of the control groups the process is in and of
// every group above them (cgroup v2's cpu.max, v1's cpu.cfs_quota_us over
// cpu.cfs_period_us), as a container or a CI job is limited; none where no
// group limits it, or the system has none. Read once for the run.
std::optional<CpuQuota> ProcessCpuQuota();

// ProcessCpuQuota read below the folder `root`, "" for the system's own: its
// proc/self/cgroup and proc/self/mountinfo, and the groups' folders at the
// mount points these name, each below `root` too.
std::optional<CpuQuota> CpuQuotaBelow(const std::string& root);

// How many more folders the process may keep open at once: the limit, less
// the descriptors open already, those handed down by its parent included.
std::size_t OpenFolderBudget();

// What the calling thread has spent so far, for telling a listing that
// waited on the device from one that kept a processor busy.
struct ThreadTimes {
  std::uint64_t wall_ns = 0;    // by the clock
  std::uint64_t cpu_ns = 0;     // on a processor
  std::uint64_t preempted = 0;  // times it was made to give up its processor
  bool known = false;           // false where the system cannot tell
};
ThreadTimes ThreadTimesNow();

}  // namespace quennet

#endif  // QUENNET_OS_THREAD_H_
