// Threads on Windows and the facts that size them.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "thread.h"
#include "win32.h"

namespace quennet {

struct SystemThread {
  HANDLE handle = nullptr;
  std::function<void()> body;
};

namespace {

DWORD WINAPI RunThread(void* thread) {
  static_cast<SystemThread*>(thread)->body();
  return 0;
}

}  // namespace

void JoinThread::operator()(SystemThread* thread) const {
  WaitForSingleObject(thread->handle, INFINITE);
  CloseHandle(thread->handle);
  delete thread;
}

ThreadRef StartThread(std::function<void()> body) {
  // A thread's stack is reserved, not committed, on Windows: the default
  // costs nothing to spare. CreateThread, unlike std::thread, says so as a
  // value when it can't start one.
  auto thread = std::make_unique<SystemThread>(SystemThread{nullptr, std::move(body)});
  thread->handle = CreateThread(nullptr, 0, RunThread, thread.get(), 0, nullptr);
  if (!thread->handle) return nullptr;
  return ThreadRef(thread.release());
}

std::size_t ThreadsThatFitMemory() { return std::size_t{1} << 20; }

std::size_t ProcessorCount() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) return 1;
  std::size_t processors = 0;
  for (DWORD_PTR mask = process_mask; mask; mask &= mask - 1) ++processors;
  return std::max<std::size_t>(processors, 1);
}

// Windows has no control groups. A job object may cap the processor time
// of the processes in it (JobObjectCpuRateControlInformation), but that is
// not read here: the processors are the affinity mask's alone.
std::optional<CpuQuota> CpuQuotaBelow(const std::string&) { return {}; }
std::optional<CpuQuota> ProcessCpuQuota() { return {}; }

std::size_t OpenFolderBudget() {
  // A kept folder is a path, not an open handle.
  return std::size_t{1} << 20;
}

// Windows keeps no count of the times a thread was made to wait for a
// processor, so waits on the device cannot be told from those.
ThreadTimes ThreadTimesNow() { return {}; }

}  // namespace quennet
