// The Linux side of the thread seam: pthreads with small stacks, the
// processors of the affinity mask, descriptors counted in /proc.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "thread.h"

namespace quennet {

namespace {

// The walk's deepest frame holds one listing buffer of 32 KiB; the default
// of 8 MiB per thread would make 64 threads half a gigabyte of address
// space. ThreadSanitizer refuses to start threads on less than one MiB.
constexpr std::size_t kThreadStack = 1024 * 1024;

extern "C" void* RunThread(void* thread);

}  // namespace

struct SystemThread {
  pthread_t id;
  std::function<void()> body;
};

namespace {

extern "C" void* RunThread(void* thread) {
  static_cast<SystemThread*>(thread)->body();
  return nullptr;
}

}  // namespace

void JoinThread::operator()(SystemThread* thread) const {
  pthread_join(thread->id, nullptr);
  delete thread;
}

ThreadRef StartThread(std::function<void()> body) {
  // pthread_create, unlike std::thread, says so as a value when it can't.
  auto thread = std::make_unique<SystemThread>(SystemThread{{}, std::move(body)});
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return nullptr;
  pthread_attr_setstacksize(&attributes, kThreadStack);
  int code = pthread_create(&thread->id, &attributes, RunThread, thread.get());
  pthread_attr_destroy(&attributes);
  if (code != 0) return nullptr;
  return ThreadRef(thread.release());
}

std::size_t ThreadsThatFitMemory() {
  // At most a quarter of a limited address space goes to stacks.
  rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::size_t{1} << 20;
  }
  return static_cast<std::size_t>(limit.rlim_cur / 4 / kThreadStack);
}

namespace {

// How many descriptors below `limit` are open, whoever opened them: a new
// one only ever takes a free number below the limit.
std::size_t OpenBelow(std::size_t limit) {
  if (DIR* folder = opendir("/proc/self/fd")) {
    std::size_t open = 0;
    int own = dirfd(folder);
    while (const dirent* entry = readdir(folder)) {
      char* end;
      unsigned long fd = std::strtoul(entry->d_name, &end, 10);
      if (end == entry->d_name || *end != 0) continue;
      open += fd < limit && static_cast<long>(fd) != own;
    }
    closedir(folder);
    return open;
  }
  if (errno == EMFILE) return limit;
  // Without /proc each number is asked after; past this many, the rest are
  // taken to be free, as they almost always are.
  constexpr std::size_t kMostAsked = 1 << 16;
  std::size_t open = 0;
  for (std::size_t fd = 0; fd < std::min(limit, kMostAsked); ++fd) {
    open += fcntl(static_cast<int>(fd), F_GETFD) != -1;
  }
  return open;
}

}  // namespace

std::size_t OpenFolderBudget() {
  constexpr std::size_t kUnlimited = std::size_t{1} << 20;
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnlimited;
  std::size_t most = static_cast<std::size_t>(std::min<rlim_t>(limit.rlim_cur, kUnlimited));
  std::size_t open = OpenBelow(most);
  return most > open ? most - open : 0;
}

std::size_t ProcessorCount() {
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
  return std::max<std::size_t>(static_cast<std::size_t>(CPU_COUNT(&cpus)), 1);
}

ThreadTimes ThreadTimesNow() {
  ThreadTimes times;
  timespec wall;
  timespec cpu;
  rusage usage;
  if (clock_gettime(CLOCK_MONOTONIC, &wall) != 0 ||
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu) != 0 || getrusage(RUSAGE_THREAD, &usage) != 0) {
    return times;
  }
  auto ns = [](const timespec& t) {
    return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(t.tv_nsec);
  };
  times.wall_ns = ns(wall);
  times.cpu_ns = ns(cpu);
  times.preempted = static_cast<std::uint64_t>(usage.ru_nivcsw);
  times.known = true;
  return times;
}

}  // namespace quennet
