#!/usr/bin/env bash
# Makes the release twice and compares the two byte for byte:
#   reproducible_release.sh SOURCE AREA
# first from SOURCE itself, its builds kept in AREA/builds between runs, into AREA/dist (which
# the other package tests then look at); then, later, from a copy of SOURCE in a folder of
# another name and depth, built from nothing under another time zone and umask. The copy is
# the same commit with SOURCE's uncommitted changes on top, so that a run before a commit
# compares like with like (both are released with --allow-dirty). A file that differs is named,
# with the first lines of diffoscope's report when diffoscope is installed, and kept in
# AREA/second for a closer look.
set -euo pipefail
source=$(cd "$1" && pwd)
area=$2
mkdir -p "$area"
rm -rf "$area/dist" "$area/second"

run_release() {  # log, release.sh arguments...
    local log=$1
    shift
    if ! "$@" >"$log" 2>&1; then
        cat "$log"
        echo "the release failed: $*"
        exit 1
    fi
}
run_release "$area/first.log" "$source/tools/release.sh" --allow-dirty --builds "$area/builds" "$area/dist"

# On another file system where there is room (a RAM disk lists a folder's files in another
# order than a disk does), so that no archive's order may come from a directory listing.
scratch=${TMPDIR:-/tmp}
if [ -w /dev/shm ] && [ "$(df -Pk /dev/shm | awk 'NR == 2 { print $4 }')" -gt 500000 ]; then
    scratch=/dev/shm
fi
elsewhere=$(mktemp -d "$scratch/tessaloon-release-XXXXXX")
trap 'rm -rf "$elsewhere"' EXIT
copy=$elsewhere/another/place/tessaloon
(
    umask 077
    git init -q "$copy"
    git -C "$copy" fetch -q "$source" HEAD
    git -C "$copy" checkout -q --detach FETCH_HEAD
    # The tree's files as they are, tracked or new (ignored ones aside), and its deletions.
    (cd "$source" && git ls-files -z --cached --others --exclude-standard |
        xargs -0 -r sh -c 'for f; do [ -e "$f" ] || [ -L "$f" ] && printf "%s\0" "$f"; done' sh |
        tar --null --no-recursion -T - -cf -) | tar -C "$copy" -xf -
    (cd "$source" && git ls-files -z --deleted) | (cd "$copy" && xargs -0 -r rm -f --)
    TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 run_release "$area/second.log" "$copy/tools/release.sh" --allow-dirty "$copy/dist"
)

first=$area/dist
second=$copy/dist
status=0
if ! diff <(ls -A "$first") <(ls -A "$second") >"$area/names.diff"; then
    echo "the two releases hold different files (< $first, > $second):"
    cat "$area/names.diff"
    status=1
fi
for path in "$first"/*; do
    name=${path##*/}
    [ -f "$second/$name" ] || continue
    if ! cmp -s "$path" "$second/$name"; then
        status=1
        mkdir -p "$area/second"
        cp "$second/$name" "$area/second/$name"
        echo "$name differs between two releases of the same tree: $path and $area/second/$name"
        if command -v diffoscope >/dev/null; then
            timeout 600 diffoscope --text - "$path" "$area/second/$name" 2>&1 | head -n 40 || true
        fi
    fi
done
[ "$status" -eq 0 ] && echo "the two releases are the same bytes: $(cd "$first" && ls -A | tr '\n' ' ')"
exit "$status"
