// What Windows tells of the volume a folder lies on: its own name rules
// hold on every volume, names are compared without regard to letter case,
// and a remote drive's calls are round trips.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "fs.h"
#include "win32.h"

namespace quennet {

// Whether each volume, by its serial number, keeps its folders' ids: asked
// once for each.
struct Volumes::Known {
  std::mutex mutex;
  std::unordered_map<std::uint64_t, bool> lasting_ids;
};

Volumes::Volumes() : known_(std::make_unique<Known>()) {}
Volumes::~Volumes() = default;

namespace {

// NTFS keeps a file's id for its life; FAT and exFAT make it of where its
// entry lies, which a rename may move; ReFS's ids are 128 bits, of which
// the 64 the file index holds may not tell two folders apart.
bool KeepsIds(const std::wstring& path) {
  std::wstring root(path.size() + 1, L'\0');
  wchar_t name[MAX_PATH + 1] = {};
  if (!GetVolumePathNameW(path.c_str(), root.data(), static_cast<DWORD>(root.size())) ||
      !GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, name,
                             MAX_PATH + 1)) {
    return false;
  }
  std::wstring_view kind = name;
  return kind == L"NTFS";
}

}  // namespace

// What it knows of a volume is found through a folder's own handle.
std::optional<FolderFacts> Volumes::KnownFactsOf(const FolderId&) { return std::nullopt; }

FolderFacts Volumes::FactsOf(const FolderRef& folder, const FolderId& id) {
  FolderFacts facts;
  facts.windows_names = true;
  facts.ignores_case = true;
  if (!folder) return facts;
  {
    std::lock_guard<std::mutex> lock(known_->mutex);
    auto it = known_->lasting_ids.find(id.device);
    if (id.known && it != known_->lasting_ids.end()) {
      facts.lasting_ids = it->second;
      return facts;
    }
  }
  facts.lasting_ids = KeepsIds(folder->path);
  std::lock_guard<std::mutex> lock(known_->mutex);
  if (id.known) known_->lasting_ids.emplace(id.device, facts.lasting_ids);
  return facts;
}

bool Volumes::IgnoresCase(const FolderRef&, const FolderId&) { return true; }

bool OnNetworkFileSystem(const std::u16string& path) {
  std::wstring full = ExtendedPath(Wide(path));
  std::wstring root(full.size() + 1, L'\0');
  return GetVolumePathNameW(full.c_str(), root.data(), static_cast<DWORD>(root.size())) &&
         GetDriveTypeW(root.c_str()) == DRIVE_REMOTE;
}

std::u16string NameKey(std::u16string_view name, bool ignores_case) {
  if (!ignores_case) return std::u16string(name);
  // The file system compares names code unit by code unit after
  // upper-casing them, whatever the user's locale.
  std::wstring from = Wide(name);
  std::wstring key(from.size(), L'\0');
  if (from.empty() ||
      LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, from.c_str(),
                    static_cast<int>(from.size()), key.data(), static_cast<int>(key.size()),
                    nullptr, nullptr, 0) != static_cast<int>(from.size())) {
    key = from;
  }
  return std::u16string(key.begin(), key.end());
}

}  // namespace quennet
