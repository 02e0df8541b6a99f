// The Linux side of the thread seam: pthreads with small stacks, the
// processors of the affinity mask and the control groups' CPU quotas,
// descriptors counted in /proc.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>
#include <vector>

#include "linux.h"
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

namespace {

// Whether the comma-separated `list` holds `word`.
bool ListHolds(std::string_view list, std::string_view word) {
  while (!list.empty()) {
    std::size_t comma = list.find(',');
    if (list.substr(0, comma) == word) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// `text` as a whole decimal number; none where it is anything else ("max",
// "-1", "").
std::optional<std::uint64_t> Number(std::string_view text) {
  std::uint64_t number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return {};
  return number;
}

// The words of the file at `path`'s first line; none where it cannot be
// read, as where the group sets no quota of this kind.
std::vector<std::string> FirstLineWords(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  std::istringstream fields(line);
  std::vector<std::string> words;
  for (std::string word; fields >> word;) words.push_back(word);
  return words;
}

// The quota that the group at `folder` sets itself: v2's "50000 100000"
// ("max 100000" sets none), v1's quota ("-1" sets none) over its period.
std::optional<CpuQuota> OwnQuota(const std::string& folder, bool v2) {
  std::optional<std::uint64_t> quota;
  std::optional<std::uint64_t> period;
  if (v2) {
    std::vector<std::string> words = FirstLineWords(folder + "/cpu.max");
    if (words.size() != 2) return {};
    quota = Number(words[0]);
    period = Number(words[1]);
  } else {
    std::vector<std::string> quota_words = FirstLineWords(folder + "/cpu.cfs_quota_us");
    std::vector<std::string> period_words = FirstLineWords(folder + "/cpu.cfs_period_us");
    if (quota_words.size() != 1 || period_words.size() != 1) return {};
    quota = Number(quota_words[0]);
    period = Number(period_words[0]);
  }
  if (!quota || !period || *quota == 0 || *period == 0) return {};
  return CpuQuota{*quota, *period};
}

// The one of `a` and `b` that grants less processor time.
std::optional<CpuQuota> Tighter(std::optional<CpuQuota> a, std::optional<CpuQuota> b) {
  if (!a || !b) return a ? a : b;
  // Without overflow: both sides are below 2^64 times 2^64.
  auto share = [](const CpuQuota& q) {
    return static_cast<long double>(q.quota_us) / static_cast<long double>(q.period_us);
  };
  return share(*b) < share(*a) ? b : a;
}

// A control-group hierarchy's mount, from its line in the mount table.
struct CgroupMount {
  std::string root;     // the hierarchy's group it shows at `point`: "/", "/docker/ab"
  std::string point;    // where it is mounted: "/sys/fs/cgroup/cpu,cpuacct"
  bool v2 = false;      // cgroup2, which keeps every controller in one hierarchy
  std::string options;  // a v1 hierarchy's controllers among its options: "rw,cpu,cpuacct"
};

std::vector<CgroupMount> CgroupMounts(const std::string& table_path) {
  std::vector<CgroupMount> mounts;
  std::ifstream table(table_path);
  for (std::string line; std::getline(table, line);) {
    // Optional fields end at " - ", then the type, the source and the
    // super block's options.
    std::size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream fields(line.substr(0, dash));
    std::istringstream rest(line.substr(dash + 3));
    std::string id, parent, numbers, root, point, type, source;
    CgroupMount mount;
    fields >> id >> parent >> numbers >> root >> point;
    rest >> type >> source >> mount.options;
    if (type != "cgroup2" && type != "cgroup") continue;
    mount.root = MountinfoUnescaped(root);
    mount.point = MountinfoUnescaped(point);
    mount.v2 = type == "cgroup2";
    mounts.push_back(std::move(mount));
  }
  return mounts;
}

// Where `mount` shows `group`: the part of its path below the group the
// mount shows at its mount point, "" for that one itself; none where the
// mount does not show it, as a group outside the cgroup namespace, which
// reads "/../..".
std::optional<std::string> PathInMount(const CgroupMount& mount, const std::string& group) {
  std::string_view shown = mount.root == "/" ? std::string_view() : mount.root;
  if (group.compare(0, shown.size(), shown) != 0 ||
      (group.size() > shown.size() && group[shown.size()] != '/') ||
      (group + "/").find("/../") != std::string::npos) {
    return {};
  }
  std::string below = group.substr(shown.size());
  while (!below.empty() && below.back() == '/') below.pop_back();
  return below;
}

// The tightest quota of the group at `below` the mount point of `mount`,
// and of each group above it up to the one at the mount point, below `root`.
std::optional<CpuQuota> TightestUpFrom(const std::string& root, const CgroupMount& mount,
                                       const std::string& below) {
  std::string top = root + mount.point;
  std::string folder = top + below;
  std::optional<CpuQuota> tightest;
  for (;;) {
    tightest = Tighter(tightest, OwnQuota(folder, mount.v2));
    if (folder.size() <= top.size()) break;
    folder.erase(folder.rfind('/'));
  }
  return tightest;
}

}  // namespace

std::optional<CpuQuota> CpuQuotaBelow(const std::string& root) {
  std::vector<CgroupMount> mounts = CgroupMounts(root + "/proc/self/mountinfo");
  std::ifstream groups(root + "/proc/self/cgroup");
  std::optional<CpuQuota> tightest;
  // "0::/user.slice/a" for cgroup v2, "4:cpu,cpuacct:/docker/ab" for each
  // v1 hierarchy; a system in between has both.
  for (std::string line; std::getline(groups, line);) {
    std::size_t first = line.find(':');
    std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    std::string_view controllers = std::string_view(line).substr(first + 1, second - first - 1);
    std::string group = line.substr(second + 1);
    bool v2 = line.compare(0, first, "0") == 0 && controllers.empty();
    if (!v2 && !ListHolds(controllers, "cpu")) continue;
    // The hierarchy's first mount that shows the group; else the nearest
    // group that can be seen above it, at its first mount's point.
    const CgroupMount* chosen = nullptr;
    std::string below;
    for (const CgroupMount& mount : mounts) {
      if (mount.v2 != v2 || (!v2 && !ListHolds(mount.options, "cpu"))) continue;
      if (std::optional<std::string> path = PathInMount(mount, group)) {
        chosen = &mount;
        below = *path;
        break;
      }
      if (!chosen) chosen = &mount;
    }
    if (chosen) tightest = Tighter(tightest, TightestUpFrom(root, *chosen, below));
  }
  return tightest;
}

std::optional<CpuQuota> ProcessCpuQuota() {
  // Read once: a walk of each folder given asks again, and the mount table
  // of a container may be long.
  static const std::optional<CpuQuota> quota = CpuQuotaBelow("");
  return quota;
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
