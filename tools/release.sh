#!/usr/bin/env bash
# Makes a release of the checked-out commit into DIR (default dist/ in the repository root): the
# .deb and its .ddeb, the Windows zip and installer, the page's and the source's tarballs, their
# SHA256SUMS; the same commit gives the same bytes (docs/installing-and-releasing.md).
#   tools/release.sh [--allow-dirty] [--builds BUILDS] [DIR]
# - A dirty tree is refused without --allow-dirty (the source tarball stays the commit's).
# - BUILDS (default build-dist/: linux/, windows/, web/) keeps the builds between releases.
# - DIR must be new, empty or an earlier release of this version, checked before any build; the
#   release is made beside it (.DIR.partial-*) and takes its place only once whole: a failure or
#   an interrupt (SIGINT, SIGTERM: exit 130, 143) leaves DIR as it was, and says so.
# - In an unpacked source tarball (tools/source_commit.sh) it makes all but the source tarball.
# - Installs the Debian packages it needs first, as ./run.sh and ./test.sh do.
set -euo pipefail

me=release.sh

# A value as an error line echoes it: quoted, every control byte and every byte past ASCII
# written as \xHH, so that a name cannot break the line or send the terminal anything.
quoted() {
    local LC_ALL=C
    local text=$1 result='' char i
    for ((i = 0; i < ${#text}; i++)); do
        char=${text:i:1}
        case $char in
            $'\n') result+='\n' ;;
            $'\t') result+='\t' ;;
            $'\r') result+='\r' ;;
            [[:print:]]) result+=$char ;;
            *) printf -v char '\\x%02x' "'$char"; result+=$char ;;
        esac
    done
    printf "'%s'" "$result"
}

# What is running and what is written while the release is made: the stage in its own
# session (so that it can be ended whole), the folder the release is made in, and the
# earlier release moved aside while the new one takes its place.
stage_pid=
staging=
aside=
clean_up() {
    if [ -n "$stage_pid" ]; then
        kill -TERM -- "-$stage_pid" 2>/dev/null || true
        wait "$stage_pid" 2>/dev/null || true
        stage_pid=
    fi
    if [ -n "$staging" ]; then rm -rf -- "$staging"; fi
    if [ -n "$aside" ]; then rm -rf -- "$aside"; fi
}
trap clean_up EXIT

# What a failure or an interrupt leaves, for its line.
earlier=
left() {
    if [ -n "$earlier" ]; then
        echo "$(quoted "$out") is as it was"
    else
        echo "nothing was written"
    fi
}
fail() {
    echo "$me: $*" >&2
    exit 1
}
interrupted() {  # signal name, exit code
    trap '' INT TERM
    clean_up
    echo "$me: interrupted by SIG$1; $(left)" >&2
    exit "$2"
}
trap 'interrupted INT 130' INT
trap 'interrupted TERM 143' TERM

allow_dirty=0
builds=
out=
while [ $# -gt 0 ]; do
    case $1 in
        --allow-dirty) allow_dirty=1 ;;
        --builds) [ $# -ge 2 ] || fail "--builds needs a folder"; builds=$2; shift ;;
        --builds=*) builds=${1#--builds=} ;;
        -h|--help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
        -*) fail "unknown option $(quoted "$1") (see --help)" ;;
        *) [ -z "$out" ] || fail "one output folder only, not $(quoted "$out") and $(quoted "$1")"; out=$1 ;;
    esac
    shift
done

# Folders given are relative to where the command was started.
absolute() { case $1 in /*) printf '%s\n' "$1" ;; *) printf '%s\n' "$PWD/$1" ;; esac; }
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(absolute "${out:-$root/dist}")
builds=$(absolute "${builds:-$root/build-dist}")
while [ "$out" != / ] && [ "${out%/}" != "$out" ]; do out=${out%/}; done
cd "$root"

version=$(sed -n 's/^project(Tessaloon VERSION \([0-9][0-9.]*\)[ )].*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no project version in $(quoted "$root/CMakeLists.txt")"
deb=tessaloon_${version}_amd64.deb
ddeb=tessaloon-dbgsym_${version}_amd64.ddeb
zip=tessaloon-$version-win64.zip
installer=tessaloon-$version-win64-setup.exe
web=tessaloon-$version-web.tar.gz
source=tessaloon-$version.tar.gz
sums=SHA256SUMS
release_names=("$deb" "$ddeb" "$zip" "$installer" "$web" "$source" "$sums")

# --- The output, before anything else ------------------------------------------------------
# A new or empty folder, or an earlier release of this version (its own files, nothing else),
# which is replaced whole once the new one is. A link to a folder leads to the folder it names.
[ "$out" != / ] || fail "'/' cannot be the output folder"
if [ -L "$out" ] && [ ! -e "$out" ]; then
    fail "$(quoted "$out") is a link to nothing ($(quoted "$(readlink -- "$out")"))"
fi
if [ -e "$out" ]; then
    [ -d "$out" ] || fail "$(quoted "$out") is not a folder"
    out=$(cd -P -- "$out" && pwd)
    [ -r "$out" ] && [ -w "$out" ] && [ -x "$out" ] || fail "$(quoted "$out") cannot be written"
    shopt -s dotglob nullglob
    entries=("$out"/*)
    shopt -u dotglob nullglob
    for entry in "${entries[@]}"; do
        name=${entry##*/}
        own=0
        for release_name in "${release_names[@]}"; do
            if [ "$name" = "$release_name" ] && [ -f "$entry" ] && [ ! -L "$entry" ]; then own=1; fi
        done
        [ "$own" -eq 1 ] || fail "$(quoted "$out") holds $(quoted "$name"), which is no part of this" \
                                 "release; give an empty or new folder"
    done
    earlier=$out
fi
parent=$(dirname -- "$out")
base=$(basename -- "$out")
# The folder the output goes in: there already, a folder, and writable, or made now.
existing=$parent
while [ ! -e "$existing" ] && [ ! -L "$existing" ]; do existing=$(dirname -- "$existing"); done
[ -d "$existing" ] || fail "$(quoted "$existing") is not a folder, so $(quoted "$out") cannot be made"
[ -w "$existing" ] && [ -x "$existing" ] || fail "$(quoted "$existing") cannot be written, so neither can $(quoted "$out")"

. tools/deps.sh
require_packages "${RELEASE_PACKAGES[@]}"

source_commit=$(tools/source_commit.sh "$root") || exit 1
read -r origin commit commit_time <<<"$source_commit"
if [ "$origin" = git ]; then
    if [ "$allow_dirty" -eq 0 ] && [ -n "$(git status --porcelain)" ]; then
        fail "the tree has uncommitted changes (see git status); commit them, or give --allow-dirty"
    fi
    artifacts=("$deb" "$ddeb" "$zip" "$installer" "$web" "$source")
else
    echo "$me: an unpacked source tarball of ${commit:0:7}: every file but the source tarball, which is the one it came from"
    artifacts=("$deb" "$ddeb" "$zip" "$installer" "$web")
fi

# Everything that could reach the bytes is fixed: times are the commit's, the zip's DOS times
# are UTC, file modes come from the install rules alone, messages and sorting are the C
# locale's, and no compiler or linker flag comes from the caller's environment.
SOURCE_DATE_EPOCH=$commit_time
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C
umask 022
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS MAKEFLAGS
jobs=${TESSALOON_JOBS:-$(nproc)}

mkdir -p -- "$parent" 2>/dev/null || fail "cannot make the folder $(quoted "$parent")"
staging=$(mktemp -d -- "$parent/.$base.partial-XXXXXX" 2>/dev/null) ||
    fail "cannot make a folder beside $(quoted "$out") to make the release in"
mkdir -p -- "$builds" 2>/dev/null || fail "cannot make the build folder $(quoted "$builds")"

# Runs one stage with its output in a log, shown in part only when the stage fails. The stage
# runs in a session of its own, waited for here, so that an interrupt is answered at once and
# ends the whole stage with it.
stage() {
    local name=$1 log="$builds/$1.log" status=0
    shift
    echo "$me: $name..."
    setsid "$@" >"$log" 2>&1 </dev/null &
    stage_pid=$!
    wait "$stage_pid" || status=$?
    stage_pid=
    if [ "$status" -ne 0 ]; then
        tail -n 30 "$log" >&2
        fail "$name failed; the whole output is in $log; $(left)"
    fi
}

stage "configuring the Linux build" \
    cmake -S . -B "$builds/linux" -DCMAKE_BUILD_TYPE=Release -DTESSALOON_TOOLS=OFF -DTESSALOON_GL_CHECK=OFF
cpack_version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$builds/linux/CPackConfig.cmake")
[ "$cpack_version" = "$version" ] ||
    fail "the package version $(quoted "$cpack_version") is not the project's $(quoted "$version"); $(left)"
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

echo "$me: putting the release together..."
# Each file is written under a name of its own and renamed when it is whole.
finish_file() { mv -f -- "$staging/$1.part" "$staging/$1"; }

for name in "$deb" "$ddeb"; do cp -- "$builds/linux/package/$name" "$staging/$name.part" && finish_file "$name"; done
for name in "$zip" "$installer"; do
    cp -- "$builds/windows/package/$name" "$staging/$name.part" && finish_file "$name"
done

# The site folder as a tar made the same way every time: one top folder, members in name
# order, owned by root, folders 0755 and files 0644 (the page's files are data for a browser,
# none executable), all with the commit's time; gzip -n writes no name or time of its own.
site=$staging/site
mkdir -- "$site"
cp -R -- "$builds/web/site" "$site/tessaloon-$version-web"
find "$site" -type d -exec chmod 0755 {} + -o -type f -exec chmod 0644 {} +
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" --format=gnu \
    -C "$site" -cf - "tessaloon-$version-web" | gzip -9 -n >"$staging/$web.part"
rm -rf -- "$site"
finish_file "$web"

# git archive stamps every member with the commit's time, owned by root; its modes and line
# ends are given here rather than taken from the caller's git settings. What it leaves out and
# fills in is .gitattributes'. An unpacked tarball is no git checkout, and makes none.
if [ "$origin" = git ]; then
    git -c tar.umask=022 -c core.autocrlf=false archive --format=tar --prefix="tessaloon-$version/" HEAD |
        gzip -9 -n >"$staging/$source.part"
    finish_file "$source"
fi

(cd "$staging" && sha256sum -- "${artifacts[@]}" >"$sums.part") && finish_file "$sums"

# The whole release in the output's place: the earlier one (or the empty folder) moved aside
# and the new one moved in, two renames that no signal parts, then the earlier one removed.
# The folder keeps the mode the output had, or a new folder's.
if [ -n "$earlier" ]; then
    chmod --reference="$out" -- "$staging"
else
    chmod "$(printf '%o' $((0777 & ~0$(umask))))" -- "$staging"
fi
trap '' INT TERM
if [ -n "$earlier" ]; then
    aside=$(mktemp -d -- "$parent/.$base.earlier-XXXXXX" 2>/dev/null) && mv -T -- "$out" "$aside" 2>/dev/null ||
        fail "cannot move $(quoted "$out") aside to put the release in its place; $(left)"
    if ! mv -T -- "$staging" "$out" 2>/dev/null; then
        # Never removed, whatever happens next: it is the earlier release.
        kept=$aside
        aside=
        mv -T -- "$kept" "$out" 2>/dev/null ||
            fail "cannot put the release in $(quoted "$out")'s place; the earlier one is in $(quoted "$kept")"
        fail "cannot put the release in $(quoted "$out")'s place; $(left)"
    fi
else
    mv -T -- "$staging" "$out" 2>/dev/null || fail "cannot put the release in $(quoted "$out")'s place; $(left)"
fi
staging=
trap 'interrupted INT 130' INT
trap 'interrupted TERM 143' TERM
if [ -n "$aside" ]; then rm -rf -- "$aside"; aside=; fi

dirty=
[ "$origin" != git ] || [ -z "$(git status --porcelain)" ] || dirty=' (with uncommitted changes)'
echo "Release $version of ${commit:0:7}$dirty:"
for name in "${artifacts[@]}" "$sums"; do
    echo "  $out/$name"
done
