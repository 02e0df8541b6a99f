// The shells' completion files: the table of options written out as each
// shell's arrays, and one reading of the words typed so far, the same in
// each shell's language.
#include "completion.h"

#include <string_view>
#include <vector>

#include "cli.h"
#include "utf8.h"

namespace quennet {

namespace {

// `script` with every `from` in it made `to`.
std::string Replaced(std::string script, std::string_view from, std::string_view to) {
  for (std::size_t at = 0; (at = script.find(from, at)) != std::string::npos; at += to.size()) {
    script.replace(at, from.size(), to);
  }
  return script;
}

// How the scripts spell a row's facts, a letter each, as their comments say.
std::string PlacesOf(const Option& option) {
  std::string places;
  if (option.places & kInRun) places += "r";
  if (option.places & kInUndo) places += "u";
  if (option.places & kNamesUndo) places += "U";
  if (option.places & kAlone) places += "a";
  return places;
}

// By the enums' order.
std::string TimesOf(const Option& option) {
  constexpr const char* kLetters[] = {"1", "a", "e"};
  return kLetters[static_cast<int>(option.times)];
}

// What a shell offers for the word after an option: files, the kept runs,
// or, for a word it cannot know (a folder's name anywhere in the tree),
// nothing; "F" where every word after it is a folder.
std::string OperandOf(const Option& option) {
  switch (option.operand) {
    case Operand::kNone:
      return "";
    case Operand::kFile:
    case Operand::kRecord:
      return "f";
    case Operand::kKeptNumber:
      return "k";
    case Operand::kFolders:
      return "F";
    default:
      return "n";
  }
}

std::vector<std::string> NamesOf(const Option& option) {
  std::vector<std::string> names;
  if (!option.short_name.empty()) names.push_back(EncodeName(option.short_name));
  names.push_back(EncodeName(option.name));
  return names;
}

// What the help says of `option` first, in English: its first line up to
// its first stop, for the shells that show a line beside each offer.
std::string Summary(const Option& option) {
  std::string help = EncodeName(WordsOf(option.help).english);
  help = help.substr(0, help.find_first_of("\n,;:(."));
  while (!help.empty() && help.back() == ' ') help.pop_back();
  return help;
}

// What the usage calls the word after an option, in English, for zsh to say
// where it has nothing to offer.
std::string ArgumentOf(const Option& option) {
  return option.operand_words == kNoText ? std::string()
                                         : EncodeName(WordsOf(option.operand_words).english);
}

// `text` in single quotes for bash and zsh; fish's own rule is the same but
// for the quote itself.
std::string Quoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string FishQuoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

// The rows as a shell's list assignment `name=(...)`, each value made by
// `value` and quoted by `quote`: one per row.
template <typename Value>
std::string RowList(std::string_view indent, std::string_view name, Value value,
                    std::string (*quote)(std::string_view)) {
  std::string list = std::string(indent) + std::string(name) + "=(";
  std::string between;
  for (const Option& option : Options()) {
    list += between + quote(value(option));
    between = " ";
  }
  return list + ")\n";
}

std::string JoinedNames(const Option& option) {
  std::string joined;
  for (const std::string& name : NamesOf(option)) joined += (joined.empty() ? "" : " ") + name;
  return joined;
}

constexpr std::string_view kTableComment =
    R"sh(# The table of quennet's options: each option's row, and each row's names,
# where it may stand (r a run, u an undo, U the undo itself, a alone), how
# often (1 once, a again changing nothing, e each time adding to it) and
# what to offer for the word after it (f files, k the kept runs' numbers, n
# nothing, as for a folder's name anywhere in the tree; F: every word after
# it is a folder).
)sh";

// The arrays of the table, for bash (rows from 0) and zsh (from 1).
std::string ShellArrays(std::string_view indent, int first_row) {
  std::string rows = std::string(indent) + "local -A row=(";
  int number = first_row;
  std::string between;
  for (const Option& option : Options()) {
    for (const std::string& name : NamesOf(option)) {
      rows += between + (first_row == 0 ? "[" + name + "]=" + std::to_string(number)
                                        : name + " " + std::to_string(number));
      between = " ";
    }
    ++number;
  }
  rows += ")\n";
  std::string declare = std::string(indent) + "local -a ";
  std::string comment = std::string(indent) + Replaced(std::string(kTableComment), "\n#",
                                                       "\n" + std::string(indent) + "#");
  return comment + rows + RowList(declare, "names", JoinedNames, Quoted) +
         RowList(declare, "places", PlacesOf, Quoted) + RowList(declare, "times", TimesOf, Quoted) +
         RowList(declare, "operand", OperandOf, Quoted) +
         (first_row == 1 ? RowList(declare, "summary", Summary, Quoted) +
                               RowList(declare, "argument", ArgumentOf, Quoted)
                         : std::string());
}

// Replaces "@ARRAYS@" in `script` with `arrays`.
std::string WithArrays(std::string_view script, const std::string& arrays) {
  std::string whole(script);
  std::size_t at = whole.find("@ARRAYS@\n");
  return whole.replace(at, 9, arrays);
}

// The reading of the words typed so far, in bash and zsh alike: what they
// still allow (a run, an undo, none, as quennet would refuse them), which
// rows were given, whether "--" ended the options, and whether the word
// now asked for is an option's own.
constexpr std::string_view kReading = R"sh(  # The words that only print stand alone.
  local alone=
  ((NOW == FIRST)) && alone=1
  local run=1 undo=1 head= ended= want= wanting= i w r
  local -a given=()
  for ((i = FIRST; i < NOW; i++)); do
    w=${WORDS[i]}
    if [[ $want ]]; then
      want=
      continue
    fi
    # A folder: no undo takes one.
    if [[ $ended || $w != -?* ]]; then
      undo=
      continue
    fi
    r=${row[$w]-}
    # An option quennet does not know: it takes nothing more.
    if [[ -z $r ]]; then
      run= undo=
      continue
    fi
    [[ ${places[r]} == *r* ]] || run=
    [[ ${places[r]} == *[uU]* ]] || undo=
    if [[ ${places[r]} == *U* ]]; then
      [[ $head ]] && undo=
      head=1
    fi
    [[ ${given[r]-} && ${times[r]} == 1 ]] && run= undo=
    given[r]=1
    case ${operand[r]} in
      F) ended=1 ;;
      ?) want=${operand[r]} wanting=$r ;;
    esac
  done
  # Words that quennet refuses take nothing after them.
  [[ $run || $undo || $alone ]] || return
)sh";

// The rows an option may be offered from, as the reading left them.
constexpr std::string_view kOfferable =
    R"sh([[ ${given[r]-} && ${times[r]} != e ]] && continue
      [[ ($alone && ${places[r]} == *a*) || ($run && ${places[r]} == *r*) ||
        ($undo && ${places[r]} == *u*) || ($undo && ! $head && ${places[r]} == *U*) ]] ||
        continue)sh";

std::string Reading(std::string_view first, std::string_view now, std::string_view words) {
  std::string reading(kReading);
  for (auto [from, to] : {std::pair<std::string_view, std::string_view>{"FIRST", first},
                          {"NOW", now},
                          {"WORDS", words}}) {
    reading = Replaced(reading, from, to);
  }
  return reading;
}

constexpr std::string_view kBash =
    R"sh(# bash completion for quennet, made by its build from its table of options:
# the options where quennet takes them; folders where it walks them; files
# after --undo and --record; the numbers of the kept runs after --undo-kept,
# as `quennet --kept` lists them.

_quennet() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  COMPREPLY=()
@ARRAYS@
@READING@
  case $want in
    f)
      # "-" reads the record from standard input; it is typed, not offered.
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
      ;;
    k)
      # The numbered line of each kept run, in the list's order; the line
      # below it is its path. The command as typed, a leading ~ read as the
      # shell would.
      local numbers
      numbers=$("${1/#\~/$HOME}" --kept 2>/dev/null | sed -n 's/^ *\([0-9][0-9]*\)  .*/\1/p')
      compopt -o nosort 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -W "$numbers" -- "$cur")
      return
      ;;
    n)
      # A word the shell cannot know, such as a folder's name: nothing to offer.
      return
      ;;
  esac
  if [[ ! $ended && $cur == -* ]]; then
    local offer=
    for ((r = 0; r < ${#names[@]}; r++)); do
      @OFFERABLE@
      offer+=" ${names[r]}"
    done
    mapfile -t COMPREPLY < <(compgen -W "$offer" -- "$cur")
    return
  fi
  [[ $run ]] || return
  compopt -o filenames 2>/dev/null
  # Each name as it stands: read line by line, never expanded as a pattern.
  mapfile -t COMPREPLY < <(compgen -d -- "$cur")
}
complete -F _quennet quennet
)sh";

constexpr std::string_view kZsh = R"sh(#compdef quennet
# zsh completion for quennet, made by its build from its table of options:
# the options where quennet takes them; folders where it walks them; files
# after --undo and --record; the kept runs after --undo-kept, each number
# with its line of `quennet --kept`, in the list's order.

@ARRAYS@
@READING@
case $want in
  f)
    _files
    return
    ;;
  k)
    # "  2  2026-12-24 20:58:03  3 renamed  Photos": the number, then what
    # it was; the path on the line below is not needed.
    local -a runs
    runs=(${(f)"$(_call_program kept-runs ${(q)words[1]} --kept 2>/dev/null |
      sed -n 's/^ *\([0-9][0-9]*\)  \(.*\)$/\1:\2/p')"})
    _describe -V -t kept-runs 'kept run' runs
    return
    ;;
  n)
    _message "${argument[wanting]}"
    return
    ;;
esac
if [[ ! $ended && $PREFIX == -* ]]; then
  local -a offer
  local name
  for ((r = 1; r <= $#names; r++)); do
    @OFFERABLE@
    for name in ${=names[r]}; do
      offer+=("$name:${summary[r]}")
    done
  done
  _describe -t options option offer
  return
fi
[[ $run ]] && _files -/
)sh";

constexpr std::string_view kFish =
    R"sh(# fish completion for quennet, made by its build from its table of options:
# the options where quennet takes them; folders where it walks them; files
# after --undo and --record; the kept runs after --undo-kept, each number
# with its line of `quennet --kept`.

@ARRAYS@
# The words typed so far, read as quennet reads them: what they still allow
# (a run, an undo, none, as quennet would refuse them), which rows were
# given, whether "--" ended the options, and whether the word now asked for
# is an option's own.
function __quennet_offers
    set -l words (commandline -opc)
    set -l cur (commandline -ct)
    set -l command $words[1]
    set -e words[1]
    set -l run 1
    set -l undo 1
    set -l head
    set -l ended
    set -l want
    set -l given
    for w in $words
        if test -n "$want"
            set want
            continue
        end
        # A folder: no undo takes one.
        if test -n "$ended"; or not string match -qr -- '^-.' $w
            set undo
            continue
        end
        set -l r (contains -i -- $w $__quennet_words)
        # An option quennet does not know: it takes nothing more.
        if test -z "$r"
            set run
            set undo
            continue
        end
        set r $__quennet_word_rows[$r]
        string match -qr -- 'r' $__quennet_places[$r]; or set run
        string match -qr -- '[uU]' $__quennet_places[$r]; or set undo
        if string match -qr -- 'U' $__quennet_places[$r]
            test -n "$head"; and set undo
            set head 1
        end
        if contains -- $r $given; and test $__quennet_times[$r] = 1
            set run
            set undo
        end
        set -a given $r
        switch $__quennet_operand[$r]
            case F
                set ended 1
            case '?'
                set want $__quennet_operand[$r]
        end
    end
    # The words that only print stand alone.
    set -l alone
    test (count $words) -eq 0; and set alone 1
    # Words that quennet refuses take nothing after them.
    test -n "$run$undo$alone"; or return
    switch "$want"
        case f
            # "-" reads the record from standard input; it is typed, not offered.
            __fish_complete_path $cur
            return
        case k
            # "  2  2026-12-24 20:58:03  3 renamed  Photos": the number, a tab,
            # then what it was; the path on the line below is not needed.
            command -q -- $command; or return
            command $command --kept 2>/dev/null | string replace -rf '^ *([0-9]+)  (.*)$' '$1\t$2'
            return
        case n
            # A word the shell cannot know, such as a folder's name: nothing to offer.
            return
    end
    if test -z "$ended"; and string match -q -- '-*' $cur
        for r in (seq (count $__quennet_names))
            set -l places $__quennet_places[$r]
            if contains -- $r $given; and test $__quennet_times[$r] != e
                continue
            end
            if begin
                    test -n "$alone"; and string match -qr -- 'a' $places
                end; or begin
                    test -n "$run"; and string match -qr -- 'r' $places
                end; or begin
                    test -n "$undo"; and string match -qr -- 'u' $places
                end; or begin
                    test -n "$undo"; and test -z "$head"; and string match -qr -- 'U' $places
                end
                for name in (string split ' ' -- $__quennet_names[$r])
                    printf '%s\t%s\n' $name $__quennet_summary[$r]
                end
            end
        end
        return
    end
    test -n "$run"; and __fish_complete_directories $cur
end

complete -c quennet -f -a '(__quennet_offers)'
)sh";

// The table for fish: a list for each fact, by rows from 1, and the names
// with the row of each.
std::string FishArrays() {
  auto list = [](std::string_view name, auto value) {
    std::string line = "set -g __quennet_" + std::string(name);
    for (const Option& option : Options()) line += " " + FishQuoted(value(option));
    return line + "\n";
  };
  std::string words = "set -g __quennet_words";
  std::string rows = "set -g __quennet_word_rows";
  int row = 1;
  for (const Option& option : Options()) {
    for (const std::string& name : NamesOf(option)) {
      words += " " + FishQuoted(name);
      rows += " " + std::to_string(row);
    }
    ++row;
  }
  return words + "\n" + rows + "\n" + list("names", JoinedNames) + list("places", PlacesOf) +
         list("times", TimesOf) + list("operand", OperandOf) + list("summary", Summary);
}

}  // namespace

std::string BashCompletion() {
  std::string script = WithArrays(kBash, ShellArrays("  ", 0));
  script = Replaced(script, "@READING@\n", Reading("1", "COMP_CWORD", "COMP_WORDS"));
  return Replaced(script, "@OFFERABLE@", kOfferable);
}

std::string ZshCompletion() {
  std::string reading = Reading("2", "CURRENT", "words");
  // Outside a function's braces: the file is the function's body.
  reading = Replaced(reading, "\n  ", "\n");
  reading.erase(0, 2);
  std::string script = WithArrays(kZsh, ShellArrays("", 1));
  script = Replaced(script, "@READING@\n", reading);
  return Replaced(script, "@OFFERABLE@", Replaced(std::string(kOfferable), "\n  ", "\n"));
}

std::string FishCompletion() {
  return WithArrays(kFish, std::string(kTableComment) + FishArrays());
}

}  // namespace quennet
