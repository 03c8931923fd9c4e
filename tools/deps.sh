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

# What building the demo needs: X11 and GLX; for the Wayland window the headers of what it loads
# at run time (libwayland, xkbcommon, libdecor, EGL), the protocols' XML and wayland-scanner
# (libwayland-dev's), found with pkg-config.
BUILD_PACKAGES=(cmake make g++ pkg-config libgl-dev libglu1-mesa-dev libx11-dev libgl1-mesa-dri libglx-mesa0
                libwayland-dev wayland-protocols libxkbcommon-dev libdecor-0-dev libegl-dev)

# What the tests need besides: GoogleTest and Google Benchmark; EGL for drawing off-screen;
# libpng and giflib for snapshots; Xvfb, XTest, XFixes and xdotool for the window tests, openbox for the
# fullscreen tests under a window manager; clang with its sanitizer
# and libFuzzer runtimes; mingw-w64 and Wine for the Windows build; dpkg-dev, file, lintian,
# desktop-file-utils and libxml2-utils (xmllint) for the packages; time for the memory figures;
# util-linux for setpriv; Debian's own XScreenSaver, to run the hack as XScreenSaver does;
# weston (with weston-screenshooter and weston-debug) and Xwayland for the Wayland tests, with
# the libraries the demo loads there and libdecor's plugin that draws the decorations.
TEST_PACKAGES=(libgtest-dev libbenchmark-dev libegl-dev libegl-mesa0 libpng-dev libgif-dev
               xvfb libxtst-dev libxfixes-dev xdotool openbox clang libclang-rt-14-dev
               g++-mingw-w64-x86-64 wine wine64
               dpkg-dev file lintian desktop-file-utils libxml2-utils time util-linux xscreensaver
               weston xwayland libwayland-client0 libwayland-egl1 libxkbcommon0 libdecor-0-0
               libdecor-0-plugin-1-cairo)

# What building the web page needs (tools/web/build.sh); the test command builds it too and
# tests it in Chromium and in Firefox (each driven from node; Firefox on Xvfb under openbox,
# made the active window with xdotool), served by python3's http.server.
WEB_PACKAGES=(emscripten cmake make)
TEST_PACKAGES+=(emscripten chromium firefox-esr nodejs python3)

# What tools/release.sh needs: the three builds (the demo, the Windows cross build, the web
# page), dpkg-dev and file for the Debian package's dependencies, zip for the Windows zip, nsis
# (makensis) for its installer, and git for the commit's time and source tree.
RELEASE_PACKAGES=("${BUILD_PACKAGES[@]}" g++-mingw-w64-x86-64 dpkg-dev file zip nsis git "${WEB_PACKAGES[@]}")
# The test command makes a release twice and checks it besides: appstream (appstreamcli) and
# appstream-compose for the software-centre metadata and catalogue, devscripts (hardening-check)
# for the program's hardening.
TEST_PACKAGES+=(zip nsis git appstream appstream-compose devscripts)
