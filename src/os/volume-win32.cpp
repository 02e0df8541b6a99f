// What Windows tells of the volume a folder lies on: its own name rules
// hold on every volume, names are compared without regard to letter case,
// and a remote drive's calls are round trips.
#include <string>

#include "fs.h"
#include "win32.h"

namespace quennet {

// Nothing differs from one volume to the next, so nothing is kept.
struct Volumes::Known {};

Volumes::Volumes() : known_(std::make_unique<Known>()) {}
Volumes::~Volumes() = default;

FolderFacts Volumes::FactsOf(const FolderRef&, const FolderId&) {
  FolderFacts facts;
  facts.windows_names = true;
  facts.ignores_case = true;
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
