#!/bin/sh
# Installs the Debian packages that building, running and testing Aurovel need.
# Only packages that are missing are installed; runs apt-get as root, else through sudo.
set -eu

PACKAGES="
build-essential
cmake
ninja-build
ccache
pkg-config
clang
libclang-rt-14-dev
libgtest-dev
libgmock-dev
libbenchmark-dev
nlohmann-json3-dev
sox
libsox-fmt-base
libsoxr-dev
libpulse-dev
pulseaudio
pulseaudio-utils
ffmpeg
libavcodec-dev
libavformat-dev
libavutil-dev
libswresample-dev
libfftw3-dev
zlib1g-dev
libebur128-dev
librubberband-dev
liblua5.4-dev
lua5.4
qt6-base-dev
qt6-base-dev-tools
libgl-dev
xvfb
xauth
fonts-dejavu-core
sndfile-programs
flac
rubberband-cli
python3
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
echo "Installing:$missing"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
