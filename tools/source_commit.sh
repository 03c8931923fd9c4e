#!/usr/bin/env bash
# Says which commit the tree at ROOT is and the time it was made, for tools/release.sh:
#   tools/source_commit.sh ROOT    prints "git COMMIT TIME" or "tarball COMMIT TIME"
# A git checkout (ROOT its top folder) answers from git. An unpacked source tarball answers
# from packaging/source-commit.txt, which git archive fills in with the commit and its time as
# it writes the tarball (.gitattributes). Anything else is one line on standard error, exit 1.
set -euo pipefail
root=$(cd "$1" && pwd -P)

if [ "$(git -C "$root" rev-parse --show-toplevel 2>/dev/null)" = "$root" ] &&
    git -C "$root" rev-parse --verify -q HEAD >/dev/null 2>&1; then
    echo "git $(git -C "$root" log -1 --format='%H %ct' HEAD)"
    exit 0
fi
commit= time=
[ -f "$root/packaging/source-commit.txt" ] && read -r commit time <"$root/packaging/source-commit.txt"
if [[ $commit =~ ^[0-9a-f]{40}$ && $time =~ ^[0-9]+$ ]]; then
    echo "tarball $commit $time"
    exit 0
fi
echo "release.sh: $root is neither a git checkout nor an unpacked source tarball (no commit in packaging/source-commit.txt)" >&2
exit 1
