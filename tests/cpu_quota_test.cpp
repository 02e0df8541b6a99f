// The CPU quota of the process's control groups, read from folders the test
// lays out as /proc and the cgroup mounts would be.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "test_util.h"
#include "thread.h"

namespace quennet {
namespace {

using testing::TempFolder;
using testing::U8;

// Writes `text` to the file `path` below `root`, its folders made first.
void Put(const TempFolder& root, const std::string& path, const std::string& text) {
  testing::MakeTree(root.path(), {path});
  testing::WriteFile(root / path, text);
}

// The mount table's lines of a cgroup v2 mount and of v1's cpu hierarchy.
constexpr const char* kV2Mount =
    "30 24 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 "
    "rw,nsdelegate\n";
constexpr const char* kV1Mount =
    "37 36 0:33 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n";
constexpr const char* kOtherMounts =
    "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
    "36 22 0:32 / /sys/fs/cgroup rw - tmpfs tmpfs rw,mode=755\n"
    "40 36 0:36 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n";

TEST(CpuQuotaTest, TightestQuotaOfTheGroupAndTheGroupsAboveIt) {
  struct Case {
    const char* what;
    const char* groups;                                      // proc/self/cgroup; null for none
    std::string mounts;                                      // proc/self/mountinfo
    std::vector<std::pair<std::string, std::string>> files;  // below the root
    std::optional<std::pair<std::uint64_t, std::uint64_t>> quota;
  } cases[] = {
      {"v2: a quota of its own",
       "0::/ci/job\n",
       kV2Mount,
       {{"sys/fs/cgroup/ci/job/cpu.max", "150000 100000\n"},
        {"sys/fs/cgroup/ci/cpu.max", "max 100000\n"}},
       {{150000, 100000}}},
      {"v2: unlimited all the way up",
       "0::/ci/job\n",
       kV2Mount,
       {{"sys/fs/cgroup/ci/job/cpu.max", "max 100000\n"},
        {"sys/fs/cgroup/ci/cpu.max", "max 100000\n"}},
       std::nullopt},
      {"v2: the parent's is tighter",
       "0::/ci/job\n",
       kV2Mount,
       {{"sys/fs/cgroup/ci/job/cpu.max", "400000 100000\n"},
        {"sys/fs/cgroup/ci/cpu.max", "50000 100000\n"}},
       {{50000, 100000}}},
      {"v2: the file missing at the group, the parent's counts",
       "0::/ci/job\n",
       kV2Mount,
       {{"sys/fs/cgroup/ci/job/cgroup.procs", ""}, {"sys/fs/cgroup/ci/cpu.max", "300000 100000\n"}},
       {{300000, 100000}}},
      {"v2: no cpu.max anywhere (no cpu controller)",
       "0::/ci/job\n",
       kV2Mount,
       {{"sys/fs/cgroup/ci/job/cgroup.procs", ""}},
       std::nullopt},
      {"v2: a line that is no quota",
       "0::/ci/job\n",
       kV2Mount,
       {{"sys/fs/cgroup/ci/job/cpu.max", "lots\n"}},
       std::nullopt},
      {"v2: a container's namespace shows its group at the mount point",
       "0::/\n",
       kV2Mount,
       {{"sys/fs/cgroup/cpu.max", "200000 100000\n"}},
       {{200000, 100000}}},
      {"v2: a group outside the namespace reads the mount point",
       "0::/../../other\n",
       kV2Mount,
       {{"sys/fs/cgroup/cpu.max", "100000 100000\n"}},
       {{100000, 100000}}},
      {"v2: a mount that shows a group below the root",
       "0::/docker/ab/inner\n",
       "30 24 0:26 /docker/ab /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
       {{"sys/fs/cgroup/inner/cpu.max", "max 100000\n"},
        {"sys/fs/cgroup/cpu.max", "250000 100000\n"}},
       {{250000, 100000}}},
      {"v2: a mount point with a space in it",
       "0::/j\n",
       "30 24 0:26 / /c\\040g rw - cgroup2 cgroup2 rw\n",
       {{"c g/j/cpu.max", "70000 100000\n"}},
       {{70000, 100000}}},
      {"v1: the cpu hierarchy's quota over its period",
       "4:memory:/x\n3:cpu,cpuacct:/ci/job\n",
       std::string(kOtherMounts) + kV1Mount,
       {{"sys/fs/cgroup/cpu,cpuacct/ci/job/cpu.cfs_quota_us", "200000\n"},
        {"sys/fs/cgroup/cpu,cpuacct/ci/job/cpu.cfs_period_us", "50000\n"},
        {"sys/fs/cgroup/cpu,cpuacct/ci/cpu.cfs_quota_us", "-1\n"},
        {"sys/fs/cgroup/cpu,cpuacct/ci/cpu.cfs_period_us", "100000\n"}},
       {{200000, 50000}}},
      {"v1: -1 is unlimited",
       "3:cpu,cpuacct:/ci\n",
       std::string(kOtherMounts) + kV1Mount,
       {{"sys/fs/cgroup/cpu,cpuacct/ci/cpu.cfs_quota_us", "-1\n"},
        {"sys/fs/cgroup/cpu,cpuacct/ci/cpu.cfs_period_us", "100000\n"}},
       std::nullopt},
      {"v1: a quota without its period",
       "3:cpu,cpuacct:/ci\n",
       std::string(kOtherMounts) + kV1Mount,
       {{"sys/fs/cgroup/cpu,cpuacct/ci/cpu.cfs_quota_us", "100000\n"}},
       std::nullopt},
      {"v1 and v2 side by side: the tighter",
       "3:cpu,cpuacct:/ci\n0::/ci\n",
       std::string(kOtherMounts) + kV1Mount +
           "46 36 0:42 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n",
       {{"sys/fs/cgroup/cpu,cpuacct/ci/cpu.cfs_quota_us", "300000\n"},
        {"sys/fs/cgroup/cpu,cpuacct/ci/cpu.cfs_period_us", "100000\n"},
        {"sys/fs/cgroup/unified/ci/cpu.max", "120000 100000\n"}},
       {{120000, 100000}}},
      {"a v1 hierarchy without cpu is not read",
       "5:memory:/ci\n",
       kOtherMounts,
       {{"sys/fs/cgroup/memory/ci/cpu.cfs_quota_us", "100000\n"},
        {"sys/fs/cgroup/memory/ci/cpu.cfs_period_us", "100000\n"}},
       std::nullopt},
      {"no control groups at all",
       nullptr,
       "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n",
       {},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder root;
    if (c.groups) Put(root, "proc/self/cgroup", c.groups);
    Put(root, "proc/self/mountinfo", c.mounts);
    for (const auto& [path, text] : c.files) Put(root, path, text);
    std::optional<CpuQuota> quota = CpuQuotaBelow(U8(root.path()));
    ASSERT_EQ(quota.has_value(), c.quota.has_value());
    if (quota) {
      EXPECT_EQ(quota->quota_us, c.quota->first);
      EXPECT_EQ(quota->period_us, c.quota->second);
    }
  }
}

}  // namespace
}  // namespace quennet
