// The table of the options, and what is made of it: the command line's
// words read as a request, the usage and the help.
#include "cli.h"

#include <algorithm>

#include "messages.h"
#include "text.h"

namespace quennet {

namespace {

Request Wrong(Message message, std::u16string_view word = {}) {
  Request request;
  request.what = Request::kWrong;
  request.problem = std::u16string(Say(message)) + Printable(word);
  return request;
}

// Makes `request` the wrong one, for `take`'s false.
bool Refuse(Request& request, Message message, std::u16string_view word = {}) {
  request = Wrong(message, word);
  return false;
}

// The number `word` writes in decimal digits alone, up to ten million; 0
// for a word that is none.
std::size_t DecimalNumber(std::u16string_view word) {
  std::size_t number = 0;
  for (char16_t c : word) {
    if (c < u'0' || c > u'9' || number > 1000000) return 0;
    number = number * 10 + (c - u'0');
  }
  return number;
}

// The fields each option sets.

bool SetPreview(const std::u16string&, PathStyle, Request& request) {
  request.mode = Mode::kPreview;
  return true;
}

bool SetUndoRecord(const std::u16string& record, PathStyle, Request& request) {
  if (record.empty()) return Refuse(request, Message::kEmptyRecordName);
  request.record = record;
  request.what = Request::kUndo;
  return true;
}

bool SetKeptNumber(const std::u16string& word, PathStyle, Request& request) {
  request.kept = DecimalNumber(word);
  if (request.kept == 0) return Refuse(request, Message::kNoNumberAfterUndoKept);
  request.what = Request::kUndo;
  return true;
}

bool SetRecordFile(const std::u16string& file, PathStyle, Request& request) {
  if (file.empty()) return Refuse(request, Message::kEmptyRecordName);
  if (file == u"-") return Refuse(request, Message::kRecordNotStandardOutput);
  request.record_file = file;
  return true;
}

bool SetWindowsNames(const std::u16string&, PathStyle, Request& request) {
  request.windows_names = true;
  return true;
}

bool AddIgnored(const std::u16string& name, PathStyle style, Request& request) {
  if (name.empty()) return Refuse(request, Message::kEmptyIgnoredName);
  bool path =
      std::any_of(name.begin(), name.end(), [&](char16_t c) { return IsSeparator(c, style); });
  if (name == u"." || name == u".." || path) return Refuse(request, Message::kNotAFolderName, name);
  request.ignored.push_back(name);
  return true;
}

bool AskForHelp(const std::u16string&, PathStyle, Request& request) {
  request.what = Request::kHelp;
  return true;
}

bool AskForVersion(const std::u16string&, PathStyle, Request& request) {
  request.what = Request::kVersion;
  return true;
}

bool AskForKeptList(const std::u16string&, PathStyle, Request& request) {
  request.what = Request::kListKept;
  return true;
}

// A new option is a row here and a place in kSynopsisOrder below, its texts
// in messages.cpp, and its field in Request and in what reads it.
const std::vector<Option> kOptions = {
    // name, short, operand, its words, where it is missing, field, places, times, help,
    // and for an undo the problem with a word beside it
    {u"--dry-run", u"-n", Operand::kNone, kNoText, kNoText, SetPreview, kInRun | kInUndo,
     Times::kAny, Message::kHelpDryRun, kNoText},
    {u"--undo", u"", Operand::kRecord, Message::kRecordWord, Message::kNoRecordAfterUndo,
     SetUndoRecord, kNamesUndo, Times::kOnce, Message::kHelpUndo, Message::kDoesNotGoWithUndo},
    {u"--kept", u"", Operand::kNone, kNoText, kNoText, AskForKeptList, kAlone, Times::kOnce,
     Message::kHelpKept, kNoText},
    {u"--undo-kept", u"", Operand::kKeptNumber, Message::kNumberWord,
     Message::kNoNumberAfterUndoKept, SetKeptNumber, kNamesUndo, Times::kOnce,
     Message::kHelpUndoKept, Message::kDoesNotGoWithUndoKept},
    {u"--record", u"", Operand::kFile, Message::kFileWord, Message::kNoFileAfterRecord,
     SetRecordFile, kInRun | kInUndo, Times::kOnce, Message::kHelpRecord, kNoText},
    {u"--windows-names", u"", Operand::kNone, kNoText, kNoText, SetWindowsNames, kInRun,
     Times::kAny, Message::kHelpWindowsNames, kNoText},
    {u"--ignore", u"", Operand::kFolderName, Message::kNameWord, Message::kNoNameAfterIgnore,
     AddIgnored, kInRun, Times::kEach, Message::kHelpIgnore, kNoText},
    {u"--help", u"-h", Operand::kNone, kNoText, kNoText, AskForHelp, kAlone, Times::kOnce,
     Message::kHelpHelp, kNoText},
    {u"--version", u"", Operand::kNone, kNoText, kNoText, AskForVersion, kAlone, Times::kOnce,
     Message::kHelpVersion, kNoText},
    {u"--", u"", Operand::kFolders, Message::kFolderWord, kNoText, nullptr, kInRun, Times::kAny,
     Message::kHelpEnd, kNoText},
};

// The usage's order, which is how a command line reads best: the options
// that change how, then what to pass over, the record, and the folders; the
// undos; the words alone.
constexpr std::u16string_view kSynopsisOrder[] = {
    u"--dry-run", u"--windows-names", u"--ignore", u"--record", u"--",
    u"--undo",    u"--undo-kept",     u"--kept",   u"--help",   u"--version"};

bool Takes(const Option& option) {
  return option.operand != Operand::kNone && option.operand != Operand::kFolders;
}

// Counts the options given, by their rows, so that one given once only is
// refused a second time.
class Given {
 public:
  // False, with `request` made the wrong one, where `option` was given
  // already and may not be again; `word` is the one after it.
  bool Again(const Option& option, std::u16string_view word, Request& request) {
    std::size_t row = static_cast<std::size_t>(&option - kOptions.data());
    if (row >= seen_.size()) seen_.resize(kOptions.size());
    if (seen_[row] && option.times == Times::kOnce) {
      std::u16string words(option.name);
      if (Takes(option)) words += u" " + std::u16string(word);
      return Refuse(request, Message::kGivenOnce, words);
    }
    seen_[row] = true;
    return true;
  }

 private:
  std::vector<bool> seen_;
};

// [-n | --dry-run] [--record FILE] and `head`, --undo RECORD or --undo-kept
// NUMBER, at `at`: the word after it is its own, whatever it looks like.
Request ParseUndo(const std::vector<std::u16string>& arguments, std::size_t at, const Option& head,
                  PathStyle style) {
  Request request;
  if (at + 1 == arguments.size()) return Wrong(head.missing);
  Given given;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i == at || i == at + 1) continue;
    const Option* option = FindOption(arguments[i]);
    if (!option || !(option->places & kInUndo)) return Wrong(head.not_with_it, arguments[i]);
    std::u16string word;
    if (Takes(*option)) {
      if (i + 1 == arguments.size() || i + 1 == at) return Wrong(option->missing);
      word = arguments[++i];
    }
    if (!given.Again(*option, word, request) || !option->take(word, style, request)) {
      return request;
    }
  }
  head.take(arguments[at + 1], style, request);
  return request;
}

}  // namespace

const std::vector<Option>& Options() { return kOptions; }

const Option* FindOption(std::u16string_view word) {
  for (const Option& option : kOptions) {
    if (word == option.name || (!option.short_name.empty() && word == option.short_name)) {
      return &option;
    }
  }
  return nullptr;
}

Request ParseArguments(const std::vector<std::u16string>& arguments, PathStyle style) {
  Request request;
  // One word alone is the folder, whatever it looks like, unless it asks
  // for what only prints and changes nothing: "./-h" or "-- -h" reaches a
  // folder "-h".
  if (arguments.size() == 1) {
    const std::u16string& word = arguments[0];
    const Option* option = FindOption(word);
    // Windows' own word for help.
    if (style == PathStyle::kWindows && word == u"/?") option = FindOption(u"--help");
    if (option && option->places == kAlone) {
      option->take(u"", style, request);
      return request;
    }
    // Should it be no folder either, it was likely meant as an option.
    if (option) request.folder_note = LoneOptionText(word);
  }
  // "--undo" alone is a folder, as any one word is.
  for (std::size_t i = 0; arguments.size() > 1 && i < arguments.size() && arguments[i] != u"--";
       ++i) {
    const Option* option = FindOption(arguments[i]);
    if (option && (option->places & kNamesUndo)) return ParseUndo(arguments, i, *option, style);
  }
  // Otherwise an option may stand anywhere before "--", so that a "-n"
  // typed after the folder still previews rather than renames.
  bool options_end = false;
  Given given;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::u16string& word = arguments[i];
    bool option_like = !options_end && arguments.size() > 1 && word.size() > 1 && word[0] == u'-';
    if (!option_like) {
      // "" would be the current folder to some calls and the root to others.
      if (word.empty()) return Wrong(Message::kEmptyFolderName);
      request.folders.push_back(word);
      continue;
    }
    const Option* option = FindOption(word);
    if (option && option->operand == Operand::kFolders) {
      options_end = true;
    } else if (option && (option->places & kInRun)) {
      // The word after it is its own, whatever it looks like.
      std::u16string own;
      if (Takes(*option)) {
        if (++i == arguments.size()) return Wrong(option->missing);
        own = arguments[i];
      }
      if (!given.Again(*option, own, request) || !option->take(own, style, request)) {
        return request;
      }
    } else if (option && (option->places & kAlone)) {
      return Wrong(Message::kTakesNoOtherArguments, word);
    } else {
      return Wrong(Message::kUnknownOption, word);
    }
  }
  if (request.folders.empty()) return Wrong(Message::kNoFolderGiven);
  request.what = Request::kRun;
  return request;
}

namespace {

enum class Language { kJapanese, kEnglish };

std::u16string In(Language language, Message message) {
  const Words& words = WordsOf(message);
  return std::u16string(language == Language::kJapanese ? words.japanese : words.english);
}

// The columns `text` takes on a terminal: two for a wide character, as the
// usage's Japanese words are.
std::size_t Columns(std::u16string_view text) {
  std::size_t columns = 0;
  for (char16_t c : text) columns += c >= 0x2E80 ? 2 : 1;
  return columns;
}

// "-n | --dry-run", or "--undo".
std::u16string NamesOf(const Option& option, std::u16string_view between) {
  std::u16string names;
  if (!option.short_name.empty())
    names = std::u16string(option.short_name) + std::u16string(between);
  return names + std::u16string(option.name);
}

// The options of the usage's order that stand where `places` says.
std::vector<const Option*> InSynopsis(unsigned places) {
  std::vector<const Option*> options;
  for (std::u16string_view name : kSynopsisOrder) {
    const Option* option = FindOption(name);
    if (option->places & places) options.push_back(option);
  }
  return options;
}

// An option in the usage as it may be given: "[-n | --dry-run]",
// "[--ignore name]...", "[--] folder...".
std::u16string Optional(const Option& option, Language language) {
  std::u16string item = u"[" + NamesOf(option, u" | ");
  if (option.operand == Operand::kFolders) {
    return item + u"] " + In(language, option.operand_words) + u"...";
  }
  if (Takes(option)) item += u" " + In(language, option.operand_words);
  item += u"]";
  if (option.times == Times::kEach) item += u"...";
  return item;
}

std::u16string Usage(Language language) {
  std::u16string start = In(language, Message::kUsageLine);
  std::u16string usage = In(language, Message::kUsageTitle) + u"\n" + start;
  // A run, then each undo, then the words that stand alone.
  std::u16string between;
  for (const Option* option : InSynopsis(kInRun)) {
    usage += between + Optional(*option, language);
    between = u" ";
  }
  usage += u"\n";
  for (const Option* head : InSynopsis(kNamesUndo)) {
    usage += start;
    for (const Option* option : InSynopsis(kInUndo)) usage += Optional(*option, language) + u" ";
    usage += std::u16string(head->name) + u" " + In(language, head->operand_words) + u"\n";
  }
  usage += start;
  between.clear();
  for (const Option* option : InSynopsis(kAlone)) {
    usage += between + NamesOf(*option, u" | ");
    between = u" | ";
  }
  return usage + u"\n";
}

// The help's column of names, as wide as this, and each option's help.
constexpr std::size_t kNamesColumns = 17;

std::u16string Help(Language language) {
  std::u16string help = Usage(language) + u"\n" + In(language, Message::kHelpAbout) + u"\n";
  for (const Option& option : kOptions) {
    std::u16string names = u"  " + NamesOf(option, u", ");
    if (Takes(option)) names += u" " + In(language, option.operand_words);
    // At least two spaces between the names and their help.
    names.append(std::max<std::size_t>(kNamesColumns, Columns(names) + 2) - Columns(names), u' ');
    std::u16string text = In(language, option.help);
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find(u'\n', at);
      help +=
          (at == 0 ? names : std::u16string(kNamesColumns, u' ')) + text.substr(at, end - at + 1);
      at = end + 1;
    }
  }
  return help + u"\n" + In(language, Message::kHelpStatuses);
}

}  // namespace

// Each is chosen in one language as the whole it is.
std::u16string UsageText() {
  return std::u16string(Localized(Usage(Language::kJapanese), Usage(Language::kEnglish)));
}

std::u16string HelpText() {
  return std::u16string(Localized(Help(Language::kJapanese), Help(Language::kEnglish)));
}

}  // namespace quennet
