# bash completion for quennet: its options; folders where it walks them;
# files after --undo and --record; the numbers of the kept runs after
# --undo-kept, as `quennet --kept` lists them.

_quennet() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  # After "--" every word is a folder, even one that begins with "-" or
  # follows a word that is an option elsewhere; the word after an option
  # that takes one is that option's, whatever it is.
  local i options=yes
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      --undo | --undo-kept | --record | --ignore) ((i++)) ;;
      --)
        options=
        break
        ;;
    esac
  done
  if [[ $options ]]; then
    case $prev in
      --undo | --record)
        # "-" reads the record from standard input; it is typed, not offered.
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return
        ;;
      --undo-kept)
        # The numbered line of each kept run; the line below it is its path.
        # The command as typed, a leading ~ read as the shell would.
        local numbers
        numbers=$("${1/#\~/$HOME}" --kept 2>/dev/null | sed -n 's/^ *\([0-9][0-9]*\)  .*/\1/p')
        mapfile -t COMPREPLY < <(compgen -W "$numbers" -- "$cur")
        return
        ;;
      --ignore)
        # A folder's name anywhere in the tree, not a path: nothing to offer.
        return
        ;;
    esac
  fi
  if [[ $options && $cur == -* ]]; then
    local words='-n --dry-run --undo --undo-kept --record --windows-names --ignore --'
    # These only print, and only as the one word.
    ((COMP_CWORD == 1)) && words+=' --kept -h --help --version'
    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
    return
  fi
  compopt -o filenames 2>/dev/null
  # Each name as it stands: read line by line, never expanded as a pattern.
  mapfile -t COMPREPLY < <(compgen -d -- "$cur")
}
complete -F _quennet quennet
