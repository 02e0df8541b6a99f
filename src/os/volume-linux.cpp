// What Linux tells of the file system a folder lies on: its type from statfs,
// a FUSE mount's type from /proc/self/mountinfo, a block device's own
// signature where the mount does not name it, and the casefold flag of
// ext4 and f2fs folders.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

#include "fs.h"
#include "linux.h"

namespace quennet {

namespace {

// statfs magic numbers, as the kernel's headers give them.
constexpr long kMsdosMagic = 0x4d44;
constexpr long kExfatMagic = 0x2011BAB0;
constexpr long kNtfsMagic = 0x5346544e;   // the old ntfs driver
constexpr long kNtfs3Magic = 0x7366746e;  // ntfs3
constexpr long kFuseMagic = 0x65735546;
constexpr long kCifsMagic = static_cast<long>(0xFF534D42);
constexpr long kSmb2Magic = static_cast<long>(0xFE534D42);
constexpr long kExt4Magic = 0xEF53;
constexpr long kF2fsMagic = static_cast<long>(0xF2F52010);
// Not in every kernel's headers yet.
constexpr unsigned kCasefoldFlag = 0x40000000;  // FS_CASEFOLD_FL

// A mount's line in /proc/self/mountinfo, as far as it matters here.
struct Mount {
  std::string type;     // "fuseblk", "fuse.sshfs", "vfat"
  std::string source;   // "/dev/loop0", "user@host:"
  std::string options;  // the super block's options
};

// The mount whose device is `device`, from the kernel's table.
bool FindMount(dev_t device, Mount& mount) {
  std::ifstream table("/proc/self/mountinfo");
  std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string id, parent, numbers;
    fields >> id >> parent >> numbers;
    if (numbers != wanted) continue;
    // Optional fields end at " - ", then the type, the source and the
    // super block's options.
    std::size_t dash = line.find(" - ");
    if (dash == std::string::npos) return false;
    std::istringstream rest(line.substr(dash + 3));
    rest >> mount.type >> mount.source >> mount.options;
    return true;
  }
  return false;
}

// The type a block device's own contents say it holds: udev's record of it,
// readable without root, else its first sector where that can be read.
std::string VolumeType(const std::string& device_path) {
  struct stat st;
  if (stat(device_path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return {};
  std::ifstream record("/run/udev/data/b" + std::to_string(major(st.st_rdev)) + ":" +
                       std::to_string(minor(st.st_rdev)));
  for (std::string line; std::getline(record, line);) {
    if (line.rfind("E:ID_FS_TYPE=", 0) == 0) return line.substr(13);
  }
  ScopedFd device(open(device_path.c_str(), O_RDONLY | O_CLOEXEC));
  unsigned char sector[512];
  if (device.get() < 0 || pread(device.get(), sector, sizeof sector, 0) != sizeof sector) return {};
  auto at = [&](std::size_t offset, std::string_view text) {
    return std::string_view(reinterpret_cast<const char*>(sector) + offset, text.size()) == text;
  };
  if (at(3, "EXFAT   ")) return "exfat";
  if (at(3, "NTFS    ")) return "ntfs";
  if (sector[510] == 0x55 && sector[511] == 0xAA && (at(82, "FAT32   ") || at(54, "FAT"))) {
    return "vfat";
  }
  return {};
}

bool HasOption(const std::string& options, std::string_view option) {
  std::size_t start = 0;
  while (start <= options.size()) {
    std::size_t end = options.find(',', start);
    if (end == std::string::npos) end = options.size();
    if (std::string_view(options).substr(start, end - start) == option) return true;
    start = end + 1;
  }
  return false;
}

// The facts that hold for every folder of the file system with device
// `device` and magic `magic`.
FolderFacts VolumeFacts(dev_t device, long magic) {
  FolderFacts facts;
  auto windows_volume = [&](std::string_view type) {
    if (type == "vfat" || type == "msdos" || type == "fat" || type == "exfat") {
      facts.windows_names = facts.ignores_case = true;
    } else if (type == "ntfs" || type == "ntfs3" || type == "ntfs-3g") {
      // ntfs-3g and ntfs3 look names up in the POSIX namespace, letter case
      // and all; Windows will not tell such names apart.
      facts.windows_names = true;
    }
  };
  switch (magic) {
    case kMsdosMagic:
    case kExfatMagic:
      windows_volume("exfat");
      return facts;
    case kNtfsMagic:
    case kNtfs3Magic:
      windows_volume("ntfs");
      return facts;
    case kCifsMagic:
    case kSmb2Magic: {
      Mount mount;
      facts.ignores_case = FindMount(device, mount) && HasOption(mount.options, "nocase");
      return facts;
    }
    case kFuseMagic:
      break;
    default:
      return facts;
  }
  facts.in_user_space = true;
  Mount mount;
  if (!FindMount(device, mount)) return facts;
  std::string type = mount.type;
  if (type.rfind("fuse.", 0) == 0) type = type.substr(5);
  if (type == "fusefat") {
    windows_volume("vfat");
    facts.loses_renamed = true;
  } else if (type == "fuseblk" || type == "fuse") {
    // exfat-fuse and ntfs-3g name no subtype: the device says what it holds.
    windows_volume(VolumeType(mount.source));
  } else {
    windows_volume(type);
  }
  return facts;
}

}  // namespace

namespace {

// What holds for every folder of a file system, and its statfs type.
struct Volume {
  FolderFacts facts;
  long magic = 0;
};

// The file system `folder` lies on, asked of the system once for each: a
// folder's device is in the kernel's cache, where on FUSE its statfs is a
// round trip to the driver.
Volume VolumeOf(const FolderRef& folder) {
  struct stat st;
  if (fstat(folder->fd, &st) != 0) return {};
  static std::mutex mutex;
  static std::map<dev_t, Volume> known;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = known.find(st.st_dev);
  if (it == known.end()) {
    struct statfs fs;
    Volume volume;
    if (fstatfs(folder->fd, &fs) == 0) volume = {VolumeFacts(st.st_dev, fs.f_type), fs.f_type};
    it = known.emplace(st.st_dev, volume).first;
  }
  return it->second;
}

}  // namespace

FolderFacts FactsOf(const FolderRef& folder) { return VolumeOf(folder).facts; }

bool FolderIgnoresCase(const FolderRef& folder) {
  Volume volume = VolumeOf(folder);
  if (volume.facts.ignores_case) return true;
  // ext4 and f2fs fold letter case folder by folder. The flag is read
  // through a descriptor that may be read; the folder's own is a path.
  if (volume.magic != kExt4Magic && volume.magic != kF2fsMagic) return false;
  ScopedFd readable(openat(folder->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  unsigned flags = 0;
  return readable.get() >= 0 && ioctl(readable.get(), FS_IOC_GETFLAGS, &flags) == 0 &&
         (flags & kCasefoldFlag);
}

namespace {

// The simple upper case of the letters of the scripts a folder name is most
// likely written in: Latin, Greek, Cyrillic and the full-width forms. A
// file system's own table covers more; the names it compares are checked
// against its own lookup as well.
char16_t UpperCase(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 &&
      c != 0x17F) {
    // Pairs, upper case first; from U+0139 to U+0148 and U+0179 on, the
    // other way round.
    bool odd_first = (c >= 0x139 && c <= 0x148) || c >= 0x179;
    bool lower = odd_first ? (c % 2 == 0) : (c % 2 == 1);
    return lower ? static_cast<char16_t>(c - 1) : c;
  }
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 0x20);
  if (c == 0x3C2) return 0x3A3;
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
  if (c >= 0xFF41 && c <= 0xFF5A) return static_cast<char16_t>(c - 0x20);
  return c;
}

}  // namespace

std::u16string NameKey(std::u16string_view name, bool ignores_case) {
  std::u16string key(name);
  if (ignores_case) {
    for (char16_t& c : key) c = UpperCase(c);
  }
  return key;
}

}  // namespace quennet
