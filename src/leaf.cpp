// Paths joined from the records of a run.
#include "leaf.h"

#include "os/fs.h"

namespace quennet {

void AppendJoined(std::u16string& out, std::u16string_view parent, std::u16string_view name) {
  out.append(parent);
  if (JoinsWithSeparator(parent)) out.append(1, kPathSeparator);
  out.append(name);
}

std::u16string Joined(std::u16string_view parent, std::u16string_view name) {
  std::u16string path;
  path.reserve(parent.size() + 1 + name.size());
  AppendJoined(path, parent, name);
  return path;
}

std::u16string PathOf(const ParentFolder& parent, std::u16string_view name) {
  return Joined(parent.path, name);
}

std::u16string PathOf(const LeafFolder& leaf) { return PathOf(*leaf.parent, leaf.name); }

std::u16string_view After(std::u16string_view path, std::size_t length) {
  std::u16string_view rest = path.substr(length);
  while (!rest.empty() && (rest.front() == kPathSeparator || rest.front() == u'/')) {
    rest.remove_prefix(1);
  }
  return rest;
}

std::u16string_view BelowTop(const ParentFolder& parent) {
  return After(parent.path, parent.top_length);
}

}  // namespace quennet
