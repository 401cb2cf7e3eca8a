#!/bin/sh
# link_into_place.sh - runs a link command (its arguments) so that the
# program it makes (the word after -o) is written under a temporary name in a
# folder of its own beside the program, then renamed over the program once
# the link has succeeded. A start of the program while it links (a setup
# relinking the program that is running, a second click on a shortcut) runs
# the old file whole, never a file the linker is still writing, which the
# system refuses to run. A link that fails, or is stopped, leaves the old
# program as it was and removes what it wrote.
#
#   link_into_place.sh LINKER ARGUMENT... -o PROGRAM ARGUMENT...
#
# The temporary folder (.link-<pid> beside PROGRAM) keeps the program's own
# file name, so whatever names the linker's output by its last component
# (the build's progress) names the program. A command without -o runs as it
# is.
out=
tmpdir=
take=0
for a do
    shift
    if [ "$take" = 1 ]; then
        out=$a
        tmpdir=$(dirname -- "$out")/.link-$$
        a=$tmpdir/$(basename -- "$out")
        take=0
    elif [ "$a" = -o ] && [ -z "$out" ]; then
        take=1
    fi
    set -- "$@" "$a"
done
[ -n "$out" ] || exec "$@"

rm -rf -- "$tmpdir"
mkdir -- "$tmpdir" || exit 1
trap 'rm -rf -- "$tmpdir"; exit 130' HUP INT TERM
"$@"
rc=$?
# The rename is one step of the file system (both names lie in one folder's
# file system): the program's name holds the old file or the new one.
[ "$rc" = 0 ] && { mv -f -- "$tmpdir/$(basename -- "$out")" "$out" || rc=1; }
rm -rf -- "$tmpdir"
exit "$rc"
