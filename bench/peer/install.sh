# Sourced by compare.sh and web/compare.sh: installs the peer, the pinned three of
# package-lock.json, into a folder of the build tree.
#   install_peer DIR   installs into DIR (DIR/node_modules/three) unless the same lockfile
#                      is installed there already; otherwise returns 1 after one line saying
#                      why (no node or npm, or npm could not install it).
install_peer() {
    local here peer log
    here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
    peer=$1
    if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
        echo "tessaloon: peer skipped: node and npm are not installed"
        return 1
    fi
    mkdir -p "$peer"
    # npm ci installs exactly the locked version and checks its integrity hash; no package
    # scripts are run.
    if ! cmp -s "$here/package-lock.json" "$peer/package-lock.json" || [ ! -d "$peer/node_modules/three" ]; then
        cp "$here/package.json" "$here/package-lock.json" "$peer/"
        if ! log=$(cd "$peer" && npm ci --ignore-scripts --no-audit --no-fund --fetch-retries=1 \
                       --fetch-timeout=30000 2>&1); then
            rm -f "$peer/package-lock.json"
            echo "tessaloon: peer skipped: npm could not install three ($(printf '%s' "$log" | grep -m1 -i 'err' || echo 'npm failed'))"
            return 1
        fi
    fi
}
