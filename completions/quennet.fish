# fish completion for quennet: its options; folders where it walks them;
# files after --undo and --record; the kept runs after --undo-kept, each
# number with its line of `quennet --kept`.

# "  2  2026-12-24 20:58:03  3 renamed  Photos": the number, a tab, then
# what it was; the path on the line below is not needed.
function __quennet_kept_runs
    set -l command (commandline -opc)[1]
    command -q -- $command; or return
    command $command --kept 2>/dev/null | string replace -rf '^ *([0-9]+)  (.*)$' '$1\t$2'
end

complete -c quennet -f
complete -c quennet -s h -l help -d 'print the help'
complete -c quennet -l version -d 'print the version'
complete -c quennet -l kept -d 'list the kept records, the newest first and numbered'
complete -c quennet -s n -l dry-run -d 'rename nothing; print what a real run would'
complete -c quennet -l undo -r -F -d 'rename the folders of a record back'
complete -c quennet -l undo-kept -x -a '(__quennet_kept_runs)' -d 'take a kept run back'
complete -c quennet -l record -r -F -d 'write the exact record to a file as well'
complete -c quennet -l windows-names -d 'refuse names that Windows cannot use'
complete -c quennet -l ignore -x -a '' -d 'neither walk nor rename folders of this name'
complete -c quennet -a '(__fish_complete_directories (commandline -ct))'
