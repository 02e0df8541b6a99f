#!/usr/bin/env bash
# The shells' completion of quennet's words. bash's is driven in this very
# shell: the file sourced, COMP_WORDS and COMP_CWORD set as bash sets them,
# the function called, and what it offers read from COMPREPLY. Its options
# must be those --help lists, word for word, so the two cannot drift apart;
# so must fish's, asked with `complete -C` where fish is there, and those
# zsh's file names (zsh cannot be driven without a terminal).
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

# The words of each option of the help, in its table of options: "  -n,
# --dry-run  ..." and "  --undo record  ...".
help_options=$(LC_ALL=C.UTF-8 "$quennet" --help | grep -E '^  -' |
  grep -oE '(^  |, )--?[a-z-]*' | sed -E 's/^(  |, )//' | sort -u)
[ -n "$help_options" ] || fail "no option found in quennet --help"

source "$completions/quennet.bash"
complete -p quennet | grep -q -- '-F _quennet' || fail "bash does not complete quennet with _quennet"

# What bash offers for the words of a command line whose last word is the
# one being completed, one offer a line, sorted.
offers() {
  COMP_WORDS=("$quennet" "$@")
  COMP_CWORD=$#
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _quennet "$quennet" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
  [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | sort
}

# expect WHAT EXPECTED WORD...: the offers for the words are EXPECTED, one a
# line ("" for none).
expect() {
  local what=$1 expected=$2
  shift 2
  local got
  got=$(offers "$@")
  [ "$got" = "$expected" ] || fail "$what: offered [${got//$'\n'/ }], not [${expected//$'\n'/ }]"
}

cd "$work" || exit 1
mkdir -p "Photos/Ｘ" "photo album" state
echo > rec.txt
echo > notes.txt
# Two kept runs, each through a pipe, which keeps its record.
mkdir -p t1/ＡＢ t2/ＣＤ
for tree in t1 t2; do
  LC_ALL=C.UTF-8 XDG_STATE_HOME="$work/state" "$quennet" "$tree" 2>/dev/null | cat >/dev/null
done

after_first=$(grep -vxE -- '--kept|-h|--help|--version' <<<"$help_options")
expect "the options, as --help lists them" "$help_options" -
expect "the options after a folder, without those that only print" "$after_first" Photos -
expect "the options that begin so" $'--undo\n--undo-kept' --un
expect "folders, not files, where a folder is asked for" 'Photos' P
expect "a folder with a space in its name" 'photo album' p
expect "folders alone" $'Photos\nphoto album\nstate\nt1\nt2' ''
expect "folders after an option" 'Photos' -n P
expect "files after --undo" 'notes.txt' --undo n
expect "folders on the way to one after --undo" 'photo album' --undo p
expect "files after --record" 'rec.txt' -n --record r
expect "the word after --ignore is its name, whatever it is" "$after_first" --ignore -- -
expect "nothing after --ignore, which takes a name" '' --ignore ''
expect "folders only after --" 'Photos' -- P
expect "no options after --" '' -- -
# quennet is asked in the environment of the shell, here with a state
# folder of the test's own.
export XDG_STATE_HOME="$work/state"
expect "the kept runs' numbers after --undo-kept" $'1\n2' --undo-kept ''
expect "those that begin so" '2' -n --undo-kept 2
XDG_STATE_HOME="$work/none" expect "no number where none is kept" '' --undo-kept ''
unset XDG_STATE_HOME

# zsh's file names each option in its _arguments specs: '{-n,--dry-run}',
# ')--undo[', "'--record[", '*--ignore['. "--" ends the options by -S.
zsh_options=$(grep -oP -- "(?<=[{,)'*])--?[a-z][a-z-]*(?=[[},])" "$completions/_quennet" | sort -u)
[ "$zsh_options" = "$(grep -vx -- '--' <<<"$help_options")" ] ||
  fail "zsh completes [${zsh_options//$'\n'/ }], not the options of --help"
if command -v zsh >/dev/null; then
  zsh -n "$completions/_quennet" || fail "zsh cannot read _quennet"
else
  echo "zsh is not installed: its completion file is only read as text"
fi

if command -v fish >/dev/null; then
  fish_options=$(fish --no-config -c "source '$completions/quennet.fish'; complete -C'quennet -'" |
    cut -f 1 | sort -u)
  [ "$fish_options" = "$(grep -vx -- '--' <<<"$help_options")" ] ||
    fail "fish completes [${fish_options//$'\n'/ }], not the options of --help"
  kept=$(cd "$work" && XDG_STATE_HOME="$work/state" PATH="$(dirname "$quennet"):$PATH" \
    fish --no-config -c "source '$completions/quennet.fish'; complete -C'quennet --undo-kept '" |
    cut -f 1)
  [ "$kept" = $'1\n2' ] || fail "fish offers [${kept//$'\n'/ }] after --undo-kept, not 1 and 2"
else
  echo "fish is not installed: its completion is not asked"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failed; the folder is kept: $work"
  exit 1
fi
cd / && rm -rf "$work"
echo "bash completes quennet's options, folders, files and kept runs as it should"
