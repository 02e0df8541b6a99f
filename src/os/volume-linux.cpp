// What Linux tells of the file system a folder lies on: its type from statfs,
// a FUSE mount's type from /proc/self/mountinfo, the own signature of the
// block device or image file it was mounted from where the mount does not
// name it, the casefold flag of ext4 and f2fs folders, and whether its calls
// are round trips to another machine.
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
#include "names.h"
#include "utf8.h"

namespace quennet {

std::string MountinfoUnescaped(std::string_view field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    auto octal = [&](std::size_t at) { return field[at] >= '0' && field[at] <= '7'; };
    if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                (field[i + 3] - '0'));
      i += 3;
    } else {
      text += field[i];
    }
  }
  return text;
}

namespace {

// statfs magic numbers, as the kernel's headers give them.
constexpr long kMsdosMagic = 0x4d44;
constexpr long kExfatMagic = 0x2011BAB0;
constexpr long kNtfsMagic = 0x5346544e;   // the old ntfs driver
constexpr long kNtfs3Magic = 0x7366746e;  // ntfs3
constexpr long kFuseMagic = 0x65735546;
constexpr long kCifsMagic = static_cast<long>(0xFF534D42);
constexpr long kSmb2Magic = static_cast<long>(0xFE534D42);
constexpr long kNfsMagic = 0x6969;
constexpr long kSmbMagic = 0x517B;
constexpr long kExt4Magic = 0xEF53;
constexpr long kF2fsMagic = static_cast<long>(0xF2F52010);
// Not in every kernel's headers yet.
constexpr unsigned kCasefoldFlag = 0x40000000;  // FS_CASEFOLD_FL

// A mount's line in /proc/self/mountinfo, as far as it matters here.
struct Mount {
  std::string type;     // "fuseblk", "fuse.sshfs", "vfat"
  std::string source;   // "/dev/loop0", "/home/me/n b.img", "user@host:"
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
    std::string source;
    rest >> mount.type >> source >> mount.options;
    mount.source = MountinfoUnescaped(source);
    return true;
  }
  return false;
}

// The type the contents of a mount's source say it holds, where the source
// is a block device (udev's record of it, readable without root, else its
// first sector where that can be read) or an image file (its first sector).
// The source is text the mounter chose: only an absolute path is taken, as a
// relative one was the mounter's own folder's; what is neither a device nor
// a regular file is never opened, and one put in its place meanwhile (a FIFO,
// say) never blocks the open and is not read.
std::string VolumeType(const std::string& source) {
  struct stat st;
  if (source.empty() || source[0] != '/' || stat(source.c_str(), &st) != 0 ||
      !(S_ISBLK(st.st_mode) || S_ISREG(st.st_mode))) {
    return {};
  }
  if (S_ISBLK(st.st_mode)) {
    std::ifstream record("/run/udev/data/b" + std::to_string(major(st.st_rdev)) + ":" +
                         std::to_string(minor(st.st_rdev)));
    for (std::string line; std::getline(record, line);) {
      if (line.rfind("E:ID_FS_TYPE=", 0) == 0) return line.substr(13);
    }
  }
  ScopedFd device(open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (device.get() < 0 || fstat(device.get(), &st) != 0 ||
      !(S_ISBLK(st.st_mode) || S_ISREG(st.st_mode))) {
    return {};
  }
  unsigned char sector[512];
  if (pread(device.get(), sector, sizeof sector, 0) != sizeof sector) return {};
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
  // A kernel file system keeps its inode numbers, but for FAT and exFAT,
  // which make them up at each mount, and a share whose numbers the
  // client may make up too.
  facts.lasting_ids = magic != kMsdosMagic && magic != kExfatMagic && magic != kCifsMagic &&
                      magic != kSmb2Magic && magic != kFuseMagic;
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
    // exfat-fuse and ntfs-3g name no subtype: the device says what it
    // holds, or the image file ntfs-3g mounts straight (type fuse, named
    // by its absolute path).
    windows_volume(VolumeType(mount.source));
  } else {
    windows_volume(type);
  }
  return facts;
}

// NFS, SMB and CIFS, and FUSE, on which sshfs and its kind are built.
bool IsNetworkMagic(long magic) {
  switch (magic) {
    case kNfsMagic:
    case kSmbMagic:
    case kSmb2Magic:
    case kCifsMagic:
    case kFuseMagic:
      return true;
    default:
      return false;
  }
}

// What holds for every folder of a file system, and its statfs type.
struct Volume {
  FolderFacts facts;
  long magic = 0;
};

}  // namespace

struct Volumes::Known {
  std::mutex mutex;
  std::map<dev_t, Volume> by_device;

  // The file system `folder` lies on, asked of the system once for each
  // device: on FUSE its statfs is a round trip to the driver, and so is the
  // look at its device, where `id` does not give it.
  Volume Of(const FolderRef& folder, const FolderId& id) {
    dev_t device = id.device;
    if (!id.known) {
      struct stat st;
      if (fstat(folder->fd, &st) != 0) return {};
      device = st.st_dev;
    }
    std::lock_guard<std::mutex> lock(mutex);
    auto it = by_device.find(device);
    if (it == by_device.end()) {
      struct statfs fs;
      Volume volume;
      if (fstatfs(folder->fd, &fs) == 0) {
        volume = {VolumeFacts(device, fs.f_type), fs.f_type};
        volume.facts.round_trips = IsNetworkMagic(fs.f_type);
      }
      it = by_device.emplace(device, volume).first;
    }
    return it->second;
  }
};

Volumes::Volumes() : known_(std::make_unique<Known>()) {}
Volumes::~Volumes() = default;

FolderFacts Volumes::FactsOf(const FolderRef& folder, const FolderId& id) {
  return known_->Of(folder, id).facts;
}

std::optional<FolderFacts> Volumes::KnownFactsOf(const FolderId& id) {
  if (!id.known) return std::nullopt;
  std::lock_guard<std::mutex> lock(known_->mutex);
  auto it = known_->by_device.find(static_cast<dev_t>(id.device));
  if (it == known_->by_device.end()) return std::nullopt;
  return it->second.facts;
}

bool Volumes::IgnoresCase(const FolderRef& folder, const FolderId& id) {
  Volume volume = known_->Of(folder, id);
  if (volume.facts.ignores_case) return true;
  // ext4 and f2fs fold letter case folder by folder. The flag is read
  // through a descriptor that may be read; the folder's own is a path.
  if (volume.magic != kExt4Magic && volume.magic != kF2fsMagic) return false;
  ScopedFd readable(openat(folder->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  unsigned flags = 0;
  return readable.get() >= 0 && ioctl(readable.get(), FS_IOC_GETFLAGS, &flags) == 0 &&
         (flags & kCasefoldFlag);
}

bool OnNetworkFileSystem(const std::u16string& path) {
  struct statfs fs;
  return statfs(EncodeName(path).c_str(), &fs) == 0 && IsNetworkMagic(fs.f_type);
}

std::u16string NameKey(std::u16string_view name, bool ignores_case) {
  // No table of the file system's own is to be had: the common letters'.
  return ignores_case ? SimpleUpperCase(name) : std::u16string(name);
}

}  // namespace quennet
