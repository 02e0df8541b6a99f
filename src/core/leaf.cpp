// The records of a run: the paths joined from them, and a candidate kept in
// as few bytes as its names allow.
#include "leaf.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "fold.h"
#include "path.h"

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

ParentFolder::ParentFolder(SharedParent in, std::u16string own_name, FolderRef given,
                           const FolderId& listed, std::error_code why)
    : up(std::move(in)),
      name(std::move(own_name)),
      top(std::move(given)),
      id(listed),
      refusal(why) {}

namespace {

// While a thread frees a chain: where a folder freed inside it hands the
// folder above it, to be freed next.
thread_local SharedParent* handed_up = nullptr;

}  // namespace

ParentFolder::~ParentFolder() {
  // Freed while the folder below it is freed: the loop there frees
  // the folder above, so that the stack holds one folder at a time. Only
  // the thread that dropped the last hold runs a destructor, so nothing
  // here is shared.
  if (handed_up) {
    *handed_up = std::move(up);
    return;
  }
  SharedParent handed;
  handed_up = &handed;
  for (SharedParent next = std::move(up); next; next = std::move(handed)) next.reset();
  handed_up = nullptr;
}

namespace {

// Whether a chain's path begins with its top's, or below it.
enum class Top : bool { kLeftOut, kInFront };

// The names of `folder`'s chain below its top, then `*name` where given,
// joined; with the top's path in front where `top_part` says so. The path
// is made from its end, so that it is made in one piece.
std::u16string ChainPath(const ParentFolder& folder, Top top_part,
                         const std::u16string_view* leaf) {
  bool with_top = top_part == Top::kInFront;
  bool named = leaf != nullptr;
  std::u16string_view name = named ? *leaf : std::u16string_view();
  const ParentFolder* top = &folder;
  std::size_t below = named ? 1 + name.size() : 0;  // each with its separator in front
  for (; top->up; top = top->up.get()) below += 1 + top->name.size();
  // Each part counts the separator in front of it; the first part has none
  // where the top ends in one, or where the top is left out.
  bool after_top = with_top ? JoinsWithSeparator(top->name) : false;
  std::size_t front = with_top ? top->name.size() : 0;
  if (below > 0 && !after_top) --below;
  std::u16string path(front + below, u'\0');
  std::size_t end = path.size();
  auto put = [&](std::u16string_view part, bool first) {
    end -= part.size();
    std::copy(part.begin(), part.end(), path.begin() + static_cast<std::ptrdiff_t>(end));
    if (!first || after_top) path[--end] = kPathSeparator;
  };
  if (named) put(name, &folder == top);
  for (const ParentFolder* at = &folder; at != top; at = at->up.get())
    put(at->name, at->up.get() == top);
  if (with_top) std::copy(top->name.begin(), top->name.end(), path.begin());
  return path;
}

}  // namespace

std::u16string PathOf(const ParentFolder& folder) {
  return ChainPath(folder, Top::kInFront, nullptr);
}

std::u16string PathOf(const ParentFolder& parent, std::u16string_view name) {
  return ChainPath(parent, Top::kInFront, &name);
}

std::u16string PathOf(const LeafFolder& leaf) { return PathOf(*leaf.parent, leaf.name()); }

std::u16string_view After(std::u16string_view path, std::size_t length) {
  std::u16string_view rest = path.substr(length);
  while (!rest.empty() && IsSeparator(rest.front())) {
    rest.remove_prefix(1);
  }
  return rest;
}

std::u16string BelowTop(const ParentFolder& parent) {
  return ChainPath(parent, Top::kLeftOut, nullptr);
}

// A list may hold a third of a tree's folders.
static_assert(sizeof(void*) != 8 || sizeof(LeafFolder) == 48, "a candidate is 48 bytes");

namespace {

// Whether `wide` is `name` with some of its units made full-width, each
// marked in `marks`, one bit a unit, where `room` units hold the name and
// one more for the marks.
bool Widens(std::u16string_view name, std::u16string_view wide, std::size_t room,
            std::uint16_t& marks) {
  constexpr std::size_t kMarks = 16;
  if (name.empty() || name.size() != wide.size() || name.size() >= room || name.size() > kMarks) {
    return false;
  }
  marks = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (wide[i] == name[i]) continue;
    if (wide[i] != UnfoldChar(name[i]) || wide[i] == 0) return false;
    marks = static_cast<std::uint16_t>(marks | (1u << i));
  }
  return true;
}

}  // namespace

struct LeafFolder::Spilled {
  std::uint64_t device;
  std::uint32_t name_length;
  std::uint32_t new_length;
  // Then the name's code units and the new name's.
  char16_t* chars() { return reinterpret_cast<char16_t*>(this + 1); }
  const char16_t* chars() const { return reinterpret_cast<const char16_t*>(this + 1); }
};

LeafFolder::LeafFolder(SharedParent folder, std::u16string_view name, std::u16string_view new_name,
                       const FolderId& id)
    : LeafFolder(std::move(folder), name, new_name, NewName::kKept, id) {}

LeafFolder LeafFolder::Folding(SharedParent folder, std::u16string_view name, const FolderId& id,
                               Listed new_name, const LeafLook& look) {
  LeafFolder leaf(std::move(folder), name, {}, NewName::kFolded, id);
  std::uint16_t flags = leaf.flags_;
  if (new_name != Listed::kNotListed) flags |= kNewNameListed;
  if (new_name == Listed::kTaken) flags |= kNewNameTaken;
  if (look.known) {
    flags |= kLooked | (look.foreign ? kForeign : 0) | (look.fixed ? kFixed : 0) |
             (look.mount_root ? kMountRoot : 0);
  }
  leaf.flags_ = flags & kAllFlags;
  return leaf;
}

LeafFolder::LeafFolder(SharedParent folder, std::u16string_view name, std::u16string_view new_name,
                       NewName kind, const FolderId& id)
    : parent(std::move(folder)), inode_(id.inode), flags_(0), name_length_(0) {
  if (id.known) flags_ |= kIdKnown;
  if (kind == NewName::kFolded) flags_ |= kFoldsName;
  // The parent's device serves where the leaf is on the same one; with no
  // parent yet, a leaf on no known device needs none.
  bool own_device =
      id.known && (parent ? !(parent->id.known && parent->id.device == id.device) : id.device != 0);
  std::size_t units = name.size() + new_name.size();
  // An undo's new name is its name made full-width again unit by unit: one
  // unit of marks stands for it, so that it stays inline as the run's did.
  std::uint16_t widened = 0;
  if (kind == NewName::kKept && !own_device && Widens(name, new_name, kInline, widened)) {
    flags_ |= kWidensName;
    name_length_ = name.size() & kLengthMask;
    name.copy(inline_, name.size());
    inline_[name.size()] = static_cast<char16_t>(widened);
    return;
  }
  if (!own_device && units <= kInline && name.size() > 0) {
    name_length_ = name.size() & kLengthMask;
    name.copy(inline_, name.size());
    new_name.copy(inline_ + name.size(), new_name.size());
    return;
  }
  auto* spilled = static_cast<Spilled*>(::operator new(sizeof(Spilled) + units * sizeof(char16_t)));
  spilled->device = id.device;
  spilled->name_length = static_cast<std::uint32_t>(name.size());
  spilled->new_length = static_cast<std::uint32_t>(new_name.size());
  name.copy(spilled->chars(), name.size());
  new_name.copy(spilled->chars() + name.size(), new_name.size());
  flags_ |= kOnHeap;
  std::memcpy(inline_, &spilled, sizeof spilled);
}

const LeafFolder::Spilled* LeafFolder::spilled() const {
  if (!(flags_ & kOnHeap)) return nullptr;
  const Spilled* spilled;
  std::memcpy(&spilled, inline_, sizeof spilled);
  return spilled;
}

LeafFolder::LeafFolder(const LeafFolder& other)
    : parent(other.parent),
      inode_(other.inode_),
      flags_(other.flags_),
      name_length_(other.name_length_) {
  std::memcpy(inline_, other.inline_, sizeof inline_);
  if (const Spilled* from = other.spilled()) {
    std::size_t bytes = sizeof(Spilled) + (from->name_length + from->new_length) * sizeof(char16_t);
    void* copy = ::operator new(bytes);
    std::memcpy(copy, from, bytes);
    std::memcpy(inline_, &copy, sizeof copy);
  }
}

LeafFolder::LeafFolder(LeafFolder&& other) noexcept
    : parent(std::move(other.parent)),
      inode_(other.inode_),
      flags_(other.flags_),
      name_length_(other.name_length_) {
  std::memcpy(inline_, other.inline_, sizeof inline_);
  other.flags_ = 0;
  other.name_length_ = 0;
}

LeafFolder& LeafFolder::operator=(LeafFolder other) noexcept {
  std::swap(parent, other.parent);
  std::swap(inode_, other.inode_);
  // Bit-fields are swapped by value.
  std::uint16_t flags = flags_, name_length = name_length_;
  flags_ = other.flags_;
  name_length_ = other.name_length_;
  other.flags_ = flags & kAllFlags;
  other.name_length_ = name_length & kLengthMask;
  std::swap(inline_, other.inline_);
  return *this;
}

LeafFolder::~LeafFolder() { ::operator delete(const_cast<Spilled*>(spilled())); }

std::u16string_view LeafFolder::name() const {
  if (const Spilled* spilled = this->spilled()) {
    return std::u16string_view(spilled->chars(), spilled->name_length);
  }
  return std::u16string_view(inline_, name_length_);
}

std::u16string LeafFolder::new_name() const {
  std::u16string_view old = name();
  if (flags_ & kFoldsName) {
    std::u16string folded(old);
    FoldToHalfWidth(folded.data());
    return folded;
  }
  if (flags_ & kWidensName) {
    std::u16string wide(old);
    auto marks = static_cast<std::uint16_t>(inline_[old.size()]);
    for (std::size_t i = 0; i < wide.size(); ++i) {
      if (marks & (1u << i)) wide[i] = UnfoldChar(wide[i]);
    }
    return wide;
  }
  if (const Spilled* spilled = this->spilled()) {
    return std::u16string(spilled->chars() + spilled->name_length, spilled->new_length);
  }
  // Inline, the new name fills what the name leaves, up to the first unused unit.
  std::u16string_view rest(inline_ + name_length_, kInline - name_length_);
  return std::u16string(rest.substr(0, rest.find(u'\0')));
}

LeafFolder::Listed LeafFolder::new_name_listed() const {
  if (!(flags_ & kNewNameListed)) return Listed::kNotListed;
  return (flags_ & kNewNameTaken) ? Listed::kTaken : Listed::kFree;
}

LeafLook LeafFolder::look() const {
  if (!(flags_ & kLooked)) return {};
  return {true, (flags_ & kForeign) != 0, (flags_ & kFixed) != 0, (flags_ & kMountRoot) != 0};
}

FolderId LeafFolder::id() const {
  const Spilled* spilled = this->spilled();
  std::uint64_t device = spilled ? spilled->device : parent ? parent->id.device : 0;
  return FolderId{device, inode_, (flags_ & kIdKnown) != 0};
}

}  // namespace quennet
