#!/usr/bin/env bash
# The shells' completion of quennet's words, as the build made it: one table
# of command lines, each with what Tab must offer there, and no more, driven
# in bash, zsh and fish. bash's is driven in this very shell: the file
# sourced, COMP_WORDS and COMP_CWORD set as bash sets them, the function
# called, and what it offers read from COMPREPLY. zsh's is driven in a zsh
# on a pseudo-terminal (zpty), its matches caught as completion adds them;
# fish's is asked with `complete -C`. Where Tab offers the kept runs, they
# must come in the list's order, not sorted as text.
#   completion_test.sh QUENNET COMPLETIONS_FOLDER
set -uo pipefail
quennet=$(realpath "$1")
completions=$(realpath "$2")
work=$(mktemp -d "${TMPDIR:-/tmp}/quennet-completion.XXXXXX")
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# The shells' own settings stay out; quennet is asked in the test's locale.
export LC_ALL=C.UTF-8

cd "$work" || exit 1
mkdir -p "Photos/Ｘ" "an album" state trees
echo > rec.txt
echo > notes.txt
# Eleven kept runs, each through a pipe, which keeps its record: enough for
# 10 and 11 to come before 2 where numbers are sorted as text.
for i in $(seq 1 11); do
  mkdir -p "trees/t$i/ＡＢ"
  XDG_STATE_HOME="$work/state" "$quennet" "trees/t$i" 2>/dev/null | cat >/dev/null
done
# quennet is asked in the environment of the shell, here with a state
# folder of the test's own, and by its name.
export XDG_STATE_HOME="$work/state"
mkdir state/bin
ln -s "$quennet" state/bin/quennet
export PATH="$work/state/bin:$PATH"

# Every option the help lists: "  -n, --dry-run  ..." and "  --undo record  ...".
all_options=$(LC_ALL=C "$quennet" --help | sed -nE 's/^  (-[^ ]*( [^ ]+)*)  .*/\1/p' |
  sed -E 's/ [a-z]+$//; s/, /\n/')
[ "$(wc -l <<<"$all_options")" -ge 12 ] || fail "too few options in the help: [$all_options]"
run_options=$'--\n--dry-run\n--ignore\n--record\n--windows-names\n-n'
undo_options=$'--dry-run\n--record\n-n'
folders=$'Photos\nan album\nstate\ntrees'
kept=$(seq 1 11)

# Each shell's offers for the words, one a line, as the shell would show
# them; a trailing "/" of a folder is left out. "unsorted " begins the
# kept runs' lines where the shell is told to keep their order.
bash_offers() {
  local nosort=
  # compopt works only inside a real completion; what is asked is kept.
  compopt() { [[ "$*" == "-o nosort" ]] && nosort=1; }
  COMP_WORDS=(quennet "$@")
  COMP_CWORD=$#
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _quennet quennet "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  unset -f compopt
  [ ${#COMPREPLY[@]} -eq 0 ] || printf "${nosort:+unsorted }%s\n" "${COMPREPLY[@]}"
}

# zsh, interactive on a pty: Tab runs completion and then says it is done;
# compadd, wrapped, writes each match it adds.
zsh_offers() {
  local line="quennet" word out="$work/zsh.out"
  for word in "$@"; do line+=" ${word// /\\ }"; done
  rm -f "$out"
  zsh -f -c '
    zmodload zsh/zpty
    completions=$1 out=$2 line=$3
    zpty -b z zsh -f -i
    zpty -w z "PS1=; fpath=(${(q)completions} \$fpath); autoload -U compinit; compinit -u -D"
    zpty -w z "compadd() {
      if (( \${@[(I)-[OAD]]} )); then builtin compadd \"\$@\"; return; fi
      local -a h; builtin compadd -A h \"\$@\"
      local how=; [[ \" \$* \" == *\" nosort \"* ]] && how=\"unsorted \"
      (( \$#h )) && print -rl -- \"\$how\"\$^h >> ${(q)out}
      builtin compadd \"\$@\"
    }"
    zpty -w z "quennet-done() { zle complete-word; print -r -- DONE >> ${(q)out}; }"
    zpty -w z "zle -N quennet-done; bindkey \"^I\" quennet-done"
    zpty -w -n z "$line"$'"'"'\t'"'"'
    for i in {1..200}; do
      [[ -f $out ]] && grep -qx DONE $out && break
      sleep 0.05
    done
    zpty -d z
  ' zsh "$completions" "$out" "$line"
  grep -qx DONE "$out" 2>/dev/null || echo "(zsh did not finish)"
  # One match may be added twice (a folder by _files, with and without its
  # "/"); each is shown once.
  grep -vx DONE "$out" 2>/dev/null | sed 's/\\\(.\)/\1/g' | awk '!seen[$0]++'
}

fish_offers() {
  local line="quennet" word
  for word in "$@"; do line+=" ${word// /\\ }"; done
  # Only those that begin with the word typed: fish falls back on those
  # that hold it elsewhere where none does, whatever the command.
  fish --no-config -c "source '$completions/quennet.fish'; complete -C\"\$argv[1]\"" "$line" |
    cut -f 1 | awk -v word="${*: -1}" 'substr($0, 1, length(word)) == word'
}

source "$completions/quennet.bash"
complete -p quennet | grep -q -- '-F _quennet' || fail "bash does not complete quennet with _quennet"
shells=(bash)
if command -v zsh >/dev/null; then
  shells+=(zsh)
else
  echo "zsh is not installed: its completion is not asked"
fi
if command -v fish >/dev/null; then
  shells+=(fish)
else
  echo "fish is not installed: its completion is not asked"
fi

# The cases: what is tried, what Tab must offer (one a line, "" for none;
# sorted, but for the kept runs, which keep the list's order), and the words
# of the command line after "quennet", the last one being completed.
cases() {
  expect "every option at the start" "$all_options" -
  expect "a run's options after a folder, not those that stand alone or undo" "$run_options" \
    Photos -
  expect "the options that begin so" $'--undo\n--undo-kept' --un
  expect "folders, not files, where a folder is asked for" 'Photos' P
  expect "a folder with a space in its name" 'an album' a
  expect "folders alone" "$folders" ''
  expect "folders after an option" 'Photos' -n P
  expect "an undo's and a run's options after -n, not -n again" \
    $'--\n--ignore\n--record\n--undo\n--undo-kept\n--windows-names' -n -
  expect "files after --undo" 'notes.txt' --undo n
  expect "folders on the way to one after --undo" 'an album' --undo a
  expect "files after --record" 'rec.txt' -n --record r
  expect "no folder after --undo and its record" '' --undo rec.txt ''
  expect "an undo's options after --undo and its record" "$undo_options" --undo rec.txt -
  expect "no second undo" '' --undo rec.txt --un
  expect "no folder after --undo-kept and its number" '' --undo-kept 2 ''
  expect "an undo's options after --undo-kept and its number" "$undo_options" --undo-kept 2 -
  expect "no undo after a folder" '' Photos --un
  expect "no undo after a run's own option" '' --windows-names --undo
  expect "no undo after --ignore and its name" '' --ignore x --undo
  expect "no second --record" $'--\n--dry-run\n--ignore\n--undo\n--undo-kept\n--windows-names\n-n' \
    --record rec.txt -
  expect "no file after a second --record" '' --record rec.txt --record r
  expect "nothing after --kept" '' --kept ''
  expect "no option after --kept" '' --kept -
  expect "nothing after --help" '' --help ''
  expect "no option after -h" '' -h -
  expect "nothing after --version" '' --version ''
  expect "nothing after an option quennet does not know" '' -x ''
  expect "the word after --ignore is its name, whatever it is" "$run_options" --ignore -- -
  expect "nothing after --ignore, which takes a name" '' --ignore ''
  expect "folders only after --" 'Photos' -- P
  expect "no options after --" '' -- -
  expect "after --, --undo is a folder" "$folders" -- --undo ''
  expect "no --undo-kept=NUMBER, which quennet does not take" '' --undo-kept=
  in_order "the kept runs' numbers after --undo-kept, in the list's order" "$kept" --undo-kept ''
  in_order "those that begin so" $'1\n10\n11' -n --undo-kept 1
}

# expect WHAT EXPECTED WORD...: $shell offers EXPECTED, in any order.
expect() {
  local what=$1 expected=$2 got
  shift 2
  got=$("${shell}_offers" "$@" 2>/dev/null | sed 's|/$||' | sort)
  check "$what" "$(sort <<<"$expected")" "$got" "$@"
}

# in_order WHAT EXPECTED WORD...: $shell offers EXPECTED in that order, and
# is told to keep it (fish orders numbers by their value itself).
in_order() {
  local what=$1 expected=$2 got
  shift 2
  got=$("${shell}_offers" "$@" 2>/dev/null)
  [ "$shell" = fish ] || expected=$(sed 's/^/unsorted /' <<<"$expected")
  check "$what" "$expected" "$got" "$@"
}

check() {
  local what=$1 expected=$2 got=$3
  shift 3
  tried=$((tried + 1))
  [ "$got" = "$expected" ] ||
    fail "$shell, $what [$*]: offered [${got//$'\n'/ }], not [${expected//$'\n'/ }]"
}

tried=0
for shell in "${shells[@]}"; do
  cases
done

XDG_STATE_HOME="$work/none"
for shell in "${shells[@]}"; do
  got=$("${shell}_offers" --undo-kept '' 2>/dev/null)
  [ -z "$got" ] || fail "$shell offers [${got//$'\n'/ }] where no run is kept"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures of $tried failed; the folder is kept: $work"
  exit 1
fi
cd / && rm -rf "$work"
echo "${shells[*]} complete quennet's words as quennet takes them, in all $tried cases"
