#!/usr/bin/env bash
# Installs a .deb on this system with apt, as a user would, runs a test program against the
# installed package, and removes the package again:
#   apt_install.sh PACKAGE.deb TEST-PROGRAM
# Only as root, and only where no tessaloon package is on the system already (else it exits 77,
# which the test command counts as skipped); one run at a time on the machine (a lock in /run,
# where only root makes files: no other user can put a link in its place).
set -euo pipefail
deb=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
program=$2
if [ "$(id -u)" -ne 0 ]; then
    echo "not root: the package is not installed"
    exit 77
fi

exec 9>>/run/tessaloon-apt-install.lock
flock 9

# A tessaloon someone installed is theirs: it is neither replaced nor removed.
case $(dpkg-query -W -f='${Status}' tessaloon 2>/dev/null || true) in
    "" | *" not-installed") ;;
    *) echo "a tessaloon package is on this system already: the package is not installed over it"
       exit 77 ;;
esac
trap 'apt-get purge -y -qq -o DPkg::Lock::Timeout=300 tessaloon >/dev/null' EXIT

export DEBIAN_FRONTEND=noninteractive
# Its dependencies are those the test command has installed already, so apt needs no network.
apt-get install -y -qq --no-install-recommends --reinstall -o DPkg::Lock::Timeout=300 "$deb"
"$program"
