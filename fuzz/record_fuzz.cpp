// Fuzz target for the record's format: a rename line made from a random
// parent, name and fold, shown as the locale shows it, saved as UTF-8 and
// read back, splits into the same parent and names, and the name the fold
// started from comes back from what the record shows; the exact record's
// line reads back to the very names. And whatever a record's text, no path
// read from it holds a unit that no file name can hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console.h"
#include "fold.h"
#include "fs.h"
#include "path.h"
#include "record_format.h"
#include "record_locale.h"
#include "record_read.h"
#include "text.h"
#include "utf8.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Characters that make lines hard to take apart: separators, spaces of both
// widths, question marks of both widths, a control character, kept and
// folded full-width ones, a kana, and one outside the Basic Multilingual
// Plane.
const char16_t* const kAlphabet[] = {u"a",  u"Ａ", u"ｚ", u"１", u"1",  u" ",         u"　",
                                     u"?",  u"？", u"/",  u"\\", u"～", u"＼",        u"\t",
                                     u"写", u"ｱ",  u"%",  u"．", u"-",  u"\U0001F600"};
constexpr std::size_t kLetters = sizeof kAlphabet / sizeof kAlphabet[0];

// `text` read as a record's lines, with the exact header before them and
// without: a path cut short at such a unit would name another folder.
void CheckPathsRead(std::u16string_view text) {
  auto nameable = [](std::u16string_view path) { return !quennet::HoldsUnnameableUnit(path); };
  for (bool exact : {false, true}) {
    std::u16string record(text);
    if (exact) record = quennet::kExactHeader + (u"\n" + record);
    quennet::RecordRenames renames;
    quennet::RecordProblem problem;
    quennet::ReadRenameLines(record, renames, problem);
    for (std::size_t i = 0; i < renames.lines.size(); ++i) {
      const quennet::LeafFolder& line = renames.lines[i];
      Check(nameable(renames.folders[renames.folder_of[i]]) && nameable(line.name()) &&
            nameable(line.new_name()));
    }
    const quennet::RecordHeader& header = renames.header;
    Check(nameable(header.started_in) && nameable(header.undo_of));
    for (const std::u16string& folder : header.folders) Check(nameable(folder));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool locale = (quennet::UseUserLocale(), true);
  (void)locale;
  CheckPathsRead(quennet::DecodeRecord(std::string(reinterpret_cast<const char*>(data), size)));
  // The first byte cuts the input into the parent and the name.
  if (size < 2) return 0;
  std::size_t cut = 1 + data[0] % (size - 1);
  std::u16string parent;
  std::u16string name;
  for (std::size_t i = 1; i < size; ++i) {
    std::u16string_view letter = kAlphabet[data[i] % kLetters];
    if (i < cut) {
      parent += letter;
    } else if (letter != u"/" && letter != u"\\") {
      name += letter;
    }
  }
  std::u16string folded = name;
  if (parent.empty() || !quennet::FoldToHalfWidth(folded.data())) return 0;

  // What a run in this locale prints of a name.
  auto shown_name = [](std::u16string_view text) {
    return quennet::AsShown(quennet::Printable(text));
  };
  quennet::ParentFolder folder{nullptr, parent, nullptr, {}};
  std::u16string shown = quennet::AsShown(quennet::RenameLine(folder, name, folded));
  std::u16string saved = quennet::DecodeRecord("\xEF\xBB\xBF" + quennet::EncodeName(shown));
  Check(saved == shown);
  quennet::RecordLine line =
      quennet::ReadLine(std::u16string_view(saved).substr(0, saved.size() - 1));
  Check(line.kind == quennet::RecordLine::kRename);
  // The parent as printed, with the separator before the name.
  Check(line.parts.parent == shown_name(quennet::Joined(parent, u"")));
  Check(line.parts.old_name == shown_name(name));
  Check(line.parts.new_name == shown_name(folded));
  Check(quennet::ShowsAs(line.parts.old_name, name));
  Check(quennet::ShowsAs(line.parts.new_name, folded));
  Check(quennet::ShownSkeleton(line.parts.new_name) == quennet::ShownSkeleton(folded));
  Check(quennet::OldName(line.parts.old_name, line.parts.new_name, folded) == name);

  // The exact record holds every name as it is, where a file name can hold
  // it; a line refused for its unit may be taken for one cut short, as the
  // last line, and passed over.
  quennet::RecordRenames renames;
  quennet::RecordProblem problem;
  std::u16string exact =
      quennet::kExactHeader + (u"\n" + quennet::ExactRenameLine(folder, name, folded));
  bool read = quennet::ReadRenameLines(exact, renames, problem) && !renames.lines.empty();
  Check(read == !quennet::HoldsUnnameableUnit(parent + name));
  if (!read) return 0;
  Check(renames.lines.size() == 1);
  Check(renames.folders[renames.folder_of[0]] == quennet::Joined(parent, u""));
  Check(renames.lines[0].new_name() == name);
  Check(renames.lines[0].name() == folded);
  return 0;
}
