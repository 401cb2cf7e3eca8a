#!/usr/bin/env bash
# setup.sh -- installs everything the build and the tests need on a Debian 12
# (bookworm) machine, then builds the libraries bookworm lacks (SDL3, libchdr,
# Dear ImGui) from Debian's own source packages into build/deps/prefix.
#
# Idempotent: packages already present are not asked for again and every
# built library has a stamp, so a rerun on a set-up machine takes well under
# a second.  Uses sudo only when not run as root.
set -euo pipefail

top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

SUDO=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi

packages=(
  # toolchain (ccache: the setup end-to-end test's copy of the tree builds from the release tree's cache)
  build-essential cmake ninja-build pkg-config dpkg-dev git ccache
  # libraries the program links
  libtoml11-dev libfmt-dev libstb-dev libwebp-dev libpng-dev libjpeg62-turbo-dev libxxhash-dev
  zlib1g-dev libzstd-dev liblzma-dev
  # the launcher's colour emoji and its fonts; fontTools and PIL draw its pictures and cut its Japanese font
  libfreetype-dev libharfbuzz-dev fonts-noto-color-emoji fonts-lato fonts-noto-core fonts-noto-cjk fonts-symbola
  python3-fonttools python3-pil
  # tests (python3 checks JSON reports with its json module, pngfix the PNG dumps)
  libgtest-dev libgmock-dev python3 libpng-tools
  # TinyCC: overlay shards are also built with it in the tests (the overlay compiler's other tier)
  tcc
  # OpenGL / EGL / GLES with Mesa's software drivers
  libgl-dev libegl-dev libgles-dev libopengl-dev libgl1-mesa-dri libglx-mesa0 libegl-mesa0
  # Vulkan with lavapipe and the shader compilers
  libvulkan-dev mesa-vulkan-drivers glslang-tools glslc spirv-tools
  # Vulkan validation layers (the Vulkan tests run with them) and vulkaninfo
  vulkan-validationlayers vulkan-tools
  # what SDL3 looks for: X11, Wayland, audio back ends
  libx11-dev libxext-dev libxrandr-dev libxcursor-dev libxfixes-dev libxi-dev
  libxss-dev libxkbcommon-dev libxtst-dev libwayland-dev wayland-protocols
  libdecor-0-dev libdrm-dev libgbm-dev
  libpulse-dev libpipewire-0.3-dev libasound2-dev libudev-dev libdbus-1-dev
  # headless display for window tests
  xvfb xauth
  # the launcher's product run is traced for the sockets it makes (none without netplay)
  strace
  # the real-keyboard run: keys pressed through the X server's test extension
  xdotool
  # guest toolchain and disc images for guest tests
  gcc-mipsel-linux-gnu binutils-mipsel-linux-gnu genisoimage
  # source package verification
  xz-utils ca-certificates
  # libFuzzer targets
  clang libclang-rt-14-dev
  # the setup host: its fixture toolchain pack wraps ld.lld; the update check and
  # the pack download run curl (tests serve it on loopback)
  lld curl
  # the trusted decoder of derived disc images (VCDIFF deltas)
  xdelta3
)

# One query for all of them: a package dpkg does not know is not printed.
declare -A installed=()
while read -r status name; do
  [ "$status" = "ii" ] && installed["${name%%:*}"]=1
done < <(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

# The package manager's own output (dpkg's progress is most of it) goes to
# build/setup-apt.log; on a failure the whole log is shown.
apt_log="$top/build/setup-apt.log"
apt_step() {  # apt_step <what> <command...>
  local what="$1"; shift
  echo "setup: $what"
  if ! "$@" >>"$apt_log" 2>&1; then
    echo "setup: error: $what failed; the package manager's log ($apt_log):" >&2
    cat "$apt_log" >&2
    exit 1
  fi
}

if [ "${#missing[@]}" -gt 0 ]; then
  mkdir -p "$top/build"
  : >"$apt_log"
  export DEBIAN_FRONTEND=noninteractive
  apt_step "updating the package lists" $SUDO apt-get update -q
  apt_step "installing ${#missing[@]} Debian packages: ${missing[*]}" \
    $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
  echo "setup: packages installed (log in $apt_log)"
else
  echo "setup: all ${#packages[@]} Debian packages present"
fi

if [ -x "$top/scripts/build_deps.sh" ]; then
  "$top/scripts/build_deps.sh"
fi
