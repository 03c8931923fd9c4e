# Sourced by run.sh and test.sh: installs the Debian packages a command needs.
# As root it installs what is missing with apt-get; otherwise it prints the line to run and stops.
require_packages() {
    local missing=()
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing: ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends "${missing[@]}"
    else
        echo "Missing packages. Install them with:"
        echo "  sudo apt-get install -y ${missing[*]}"
        exit 1
    fi
}

# What building the demo needs.
BUILD_PACKAGES=(cmake make g++ libgl-dev libglu1-mesa-dev libx11-dev libgl1-mesa-dri libglx-mesa0)
