#!/usr/bin/env bash
# Makes a release of the checked-out commit into DIR (default dist/ in the repository root):
#   tessaloon_VERSION_amd64.deb       the Debian package
#   tessaloon-dbgsym_VERSION_amd64.ddeb  its debug symbols
#   tessaloon-VERSION-win64.zip       the Windows programs, one folder
#   tessaloon-VERSION-win64-setup.exe  their installer
#   tessaloon-VERSION-web.tar.gz      the web page's site folder, one folder
#   tessaloon-VERSION.tar.gz          the commit's source tree (git archive), one folder
#   SHA256SUMS                        their sums, as sha256sum -c reads them
# and nothing else. VERSION is the one the CMake project declares. The same commit gives the
# same bytes from any checkout at any time: every time in them is the commit's, and no build
# folder is named in any file. Run in an unpacked source tarball, which names its commit and
# time (tools/source_commit.sh), it makes the same files but the source tarball itself.
#
#   tools/release.sh [--allow-dirty] [--builds BUILDS] [DIR]
#
# A tree with uncommitted changes is refused unless --allow-dirty is given (the source tarball
# is then still the commit's, while the programs are built from the tree as it is). The builds
# are kept in BUILDS (default build-dist/ in the repository root: linux/, windows/, web/), so a
# second release of the same tree builds only what changed.
# Installs the Debian packages it needs first, as ./run.sh and ./test.sh do.
set -euo pipefail

me=release.sh
fail() { echo "$me: $*" >&2; exit 1; }

allow_dirty=0
builds=
out=
while [ $# -gt 0 ]; do
    case $1 in
        --allow-dirty) allow_dirty=1 ;;
        --builds) [ $# -ge 2 ] || fail "--builds needs a folder"; builds=$2; shift ;;
        --builds=*) builds=${1#--builds=} ;;
        -h|--help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
        -*) fail "unknown option '$1' (see --help)" ;;
        *) [ -z "$out" ] || fail "one output folder only, not '$out' and '$1'"; out=$1 ;;
    esac
    shift
done

# Folders given are relative to where the command was started.
absolute() { case $1 in /*) printf '%s\n' "$1" ;; *) printf '%s\n' "$PWD/$1" ;; esac; }
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(absolute "${out:-$root/dist}")
builds=$(absolute "${builds:-$root/build-dist}")
cd "$root"

. tools/deps.sh
require_packages "${RELEASE_PACKAGES[@]}"

source_commit=$(tools/source_commit.sh "$root") || exit 1
read -r origin commit commit_time <<<"$source_commit"
[ "$origin" = git ] ||
    echo "$me: an unpacked source tarball of ${commit:0:7}: every file but the source tarball, which is the one it came from"
if [ "$origin" = git ] && [ "$allow_dirty" -eq 0 ] && [ -n "$(git status --porcelain)" ]; then
    fail "the tree has uncommitted changes (see git status); commit them, or give --allow-dirty"
fi

# Everything that could reach the bytes is fixed: times are the commit's, the zip's DOS times
# are UTC, file modes come from the install rules alone, messages and sorting are the C
# locale's, and no compiler or linker flag comes from the caller's environment.
SOURCE_DATE_EPOCH=$commit_time
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C
umask 022
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS MAKEFLAGS
jobs=${TESSALOON_JOBS:-$(nproc)}

# The output folder holds a release and nothing else: a new or empty folder, or an earlier
# release of this version, which is replaced.
names() {
    echo "tessaloon_${1}_amd64.deb" "tessaloon-dbgsym_${1}_amd64.ddeb" "tessaloon-$1-win64.zip" "tessaloon-$1-win64-setup.exe" "tessaloon-$1-web.tar.gz" "tessaloon-$1.tar.gz" SHA256SUMS
}

# Runs one stage with its output in a log, shown in part only when the stage fails.
mkdir -p "$builds"
stage() {
    local name=$1 log="$builds/$1.log"
    shift
    echo "$me: $name..."
    if ! "$@" >"$log" 2>&1; then
        tail -n 30 "$log" >&2
        fail "$name failed; the whole output is in $log"
    fi
}

stage "configuring the Linux build" \
    cmake -S . -B "$builds/linux" -DCMAKE_BUILD_TYPE=Release -DTESSALOON_TOOLS=OFF -DTESSALOON_GL_CHECK=OFF
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$builds/linux/CPackConfig.cmake")
[ -n "$version" ] || fail "no version in $builds/linux/CPackConfig.cmake"
read -r deb ddeb zip installer web source sums <<<"$(names "$version")"

if [ -e "$out" ]; then
    [ -d "$out" ] || fail "'$out' is not a folder"
    for entry in "$out"/* "$out"/.[!.]*; do
        [ -e "$entry" ] || [ -L "$entry" ] || continue
        case " $(names "$version") " in
            *" ${entry##*/} "*) ;;
            *) fail "'$out' holds '${entry##*/}', which is no part of this release; give an empty or new folder" ;;
        esac
    done
    for name in $(names "$version"); do rm -f "${out:?}/$name"; done
fi
mkdir -p "$out"

stage "building the Linux program" cmake --build "$builds/linux" -j"$jobs"
stage "packing the Debian package" \
    cpack -G DEB --config "$builds/linux/CPackConfig.cmake" -B "$builds/linux/package"
stage "building the Windows programs" sh -c '
    cmake -S . -B "$1" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
          -DTESSALOON_TOOLS=OFF -DTESSALOON_GL_CHECK=OFF &&
    cmake --build "$1" -j"$2"' sh "$builds/windows" "$jobs"
stage "packing the Windows zip" \
    cpack -G ZIP --config "$builds/windows/CPackConfig.cmake" -B "$builds/windows/package"
stage "packing the Windows installer" \
    cpack -G NSIS --config "$builds/windows/CPackConfig.cmake" -B "$builds/windows/package"
stage "building the web page" env TESSALOON_JOBS="$jobs" tools/web/build.sh "$builds/web"

cp "$builds/linux/package/$deb" "$out/$deb"
cp "$builds/linux/package/$ddeb" "$out/$ddeb"
cp "$builds/windows/package/$zip" "$out/$zip"
cp "$builds/windows/package/$installer" "$out/$installer"

# The site folder as a tar made the same way every time: one top folder, members in name
# order, owned by root, folders 0755 and files 0644 (the page's files are data for a browser,
# none executable), all with the commit's time; gzip -n writes no name or time of its own.
staging=$builds/web-staging
rm -rf "$staging"
mkdir -p "$staging"
cp -R "$builds/web/site" "$staging/tessaloon-$version-web"
find "$staging" -type d -exec chmod 0755 {} + -o -type f -exec chmod 0644 {} +
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" --format=gnu \
    -C "$staging" -cf - "tessaloon-$version-web" | gzip -9 -n >"$out/$web"
rm -rf "$staging"

# git archive stamps every member with the commit's time, owned by root; its modes and line
# ends are given here rather than taken from the caller's git settings. What it leaves out and
# fills in is .gitattributes'. An unpacked tarball is no git checkout, and makes none.
if [ "$origin" = git ]; then
    git -c tar.umask=022 -c core.autocrlf=false archive --format=tar --prefix="tessaloon-$version/" HEAD |
        gzip -9 -n >"$out/$source"
else
    source=
fi

(cd "$out" && sha256sum "$deb" "$ddeb" "$zip" "$installer" "$web" ${source:+"$source"} >"$sums")

dirty=
[ "$origin" != git ] || [ -z "$(git status --porcelain)" ] || dirty=' (with uncommitted changes)'
echo "Release $version of ${commit:0:7}$dirty:"
for name in "$deb" "$ddeb" "$zip" "$installer" "$web" ${source:+"$source"} "$sums"; do
    echo "  $out/$name"
done
