#!/usr/bin/env bash
# build_deps.sh -- builds the three libraries Debian 12 lacks (SDL3, libchdr,
# Dear ImGui) from Debian trixie's source packages, pinned to one version
# each, into build/deps/prefix as static, position-independent libraries.
#
# Sources come only from Debian's archive, fetched by apt itself through a
# scratch configuration under build/deps/apt that lists nothing but trixie's
# deb-src, from the archive address the machine's apt already uses (its
# mirror or proxy): the system's lists, cache and package state are never
# read or written, and no trixie binary package is ever installed.  The trust
# chain is the archive's own: apt checks trixie's InRelease against the
# system's debian-archive-keyring and each downloaded file against the signed
# Sources index; this script then checks the .dsc against that index and
# every tarball against the SHA-256 sums in the .dsc before unpacking it.
#
# Each package leaves a stamp in build/deps/stamps holding its pinned version
# and a hash of its recipe (its build function here and its files under
# scripts/deps/<package>/), so a rerun skips finished work and a changed
# recipe rebuilds only what it affects.  Writes nothing outside build/deps and
# needs no root.  Called by scripts/setup.sh; safe to run on its own.
set -euo pipefail

top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
recipes="$top/scripts/deps"
deps="$top/build/deps"
src="$deps/src"
bld="$deps/build"
prefix="$deps/prefix"
stamps="$deps/stamps"
logs="$deps/logs"
aptdir="$deps/apt"
jobs="$(nproc)"

# The pinned source packages, in build order (ImGui needs SDL3's headers).
packages=(libsdl3 libchdr imgui)
declare -A version=(
  [libsdl3]="3.2.10+ds-1"
  [libchdr]="0.0~git20240929.aaca599+dfsg-1"
  [imgui]="1.90.1+ds-1"
)
# Whether Debian's own patches (debian.tar.xz) are applied.  The archive does
# not serve libchdr's debian tarball, and ImGui's only Debian patch adds a
# Makefile we do not use, so those two build from the verified .orig alone.
declare -A debian_patches=([libsdl3]=yes [libchdr]=no [imgui]=no)
# One installed file per package: a stamp without it means the prefix was
# cleared behind our back, so the package is built again.
declare -A product=(
  [libsdl3]="lib/libSDL3.a"
  [libchdr]="lib/libchdr-static.a"
  [imgui]="lib/libimgui.a"
)

log() { echo "deps: $*"; }
die() { echo "deps: error: $*" >&2; exit 1; }

# run_logged LOG CMD... -- runs CMD with its output in LOG; on failure shows
# the end of the log and stops.
run_logged() {
  local logfile="$1"; shift
  if ! "$@" >>"$logfile" 2>&1; then
    echo "deps: error: command failed: $*" >&2
    echo "deps: last lines of $logfile:" >&2
    tail -n 40 "$logfile" >&2
    exit 1
  fi
}

# ---------------------------------------------------------------------------
# Stamps

# The recipe hash covers everything that decides what a package's build
# produces: its pinned version, how it is unpacked, configured and built
# (the shell functions and flags below), its files under scripts/deps/, and
# the stamps of the packages it builds against.
recipe_hash() {
  local pkg="$1"
  {
    echo "$pkg ${version[$pkg]} debian-patches=${debian_patches[$pkg]}"
    declare -f unpack cmake_build "build_$pkg"
    declare -p cmake_common
    if [ -d "$recipes/$pkg" ]; then
      find "$recipes/$pkg" -type f | LC_ALL=C sort | while read -r f; do
        echo "${f#"$recipes"/}"; cat "$f"
      done
    fi
    if [ "$pkg" = imgui ]; then cat "$stamps/libsdl3.stamp" 2>/dev/null || true; fi
  } | sha256sum | cut -d' ' -f1
}

stamp_text() { echo "$1 ${version[$1]} recipe $(recipe_hash "$1")"; }

is_done() {
  local pkg="$1"
  [ -f "$stamps/$pkg.stamp" ] && [ -f "$prefix/${product[$pkg]}" ] &&
    [ "$(cat "$stamps/$pkg.stamp")" = "$(stamp_text "$pkg")" ]
}

# ---------------------------------------------------------------------------
# Fetching through the scratch apt configuration

apt_opts=()
apt_updated=no
archive_uri=""

# The Debian archive the machine's apt already uses: the first enabled "deb"
# or "deb-src" entry for the system's own release (VERSION_CODENAME of
# /etc/os-release, "bookworm" when unknown) with the component main, read
# from the one-line lists (sources.list, sources.list.d/*.list) and the
# deb822 files (sources.list.d/*.sources). A machine behind a local mirror
# or a caching proxy URI gets its trixie sources from the same place.
# Prints "URI keyring" (the entry's signed-by, or the archive keyring).
system_archive() {
  local codename=""
  # shellcheck disable=SC1091
  if [ -r /etc/os-release ]; then codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"; fi
  [ -n "$codename" ] || codename=bookworm
  local etc="${VANDROSEL_APT_ETC:-/etc/apt}" f
  local lists=() sources=()
  [ -f "$etc/sources.list" ] && lists+=("$etc/sources.list")
  for f in "$etc"/sources.list.d/*.list; do [ -f "$f" ] && lists+=("$f"); done
  for f in "$etc"/sources.list.d/*.sources; do [ -f "$f" ] && sources+=("$f"); done
  {
    if [ "${#lists[@]}" -gt 0 ]; then
      awk -v want="$codename" '
        { sub(/#.*/, "") }
        $1 != "deb" && $1 != "deb-src" { next }
        {
          i = 2; key = ""
          if ($i ~ /^\[/) {                       # [options]: signed-by is kept
            opts = ""
            while (i <= NF) { opts = opts " " $i; if ($i ~ /\]$/) { i++; break }; i++ }
            if (match(opts, /signed-by=[^] ]+/)) key = substr(opts, RSTART + 10, RLENGTH - 10)
          }
          uri = $i; suite = $(i + 1); main = 0
          for (j = i + 2; j <= NF; j++) if ($j == "main") main = 1
          if (suite == want && main && uri !~ /^cdrom:/) { print uri, key; exit }
        }' "${lists[@]}"
    fi
    if [ "${#sources[@]}" -gt 0 ]; then
      awk -v want="$codename" '
        function flush() {
          if (types ~ /(^| )deb(-src)?( |$)/ && enabled != "no" && (" " suites " ") ~ (" " want " ") &&
              (" " comps " ") ~ / main / && uris != "") {
            split(uris, u, " ")
            if (u[1] !~ /^cdrom:/) { print u[1], key; found = 1; exit }
          }
          types = uris = suites = comps = key = enabled = ""
        }
        /^[ \t]*#/ { next }
        /^[ \t]*$/ { flush(); next }
        {
          line = $0; sub(/^[ \t]+/, "", line)
          name = tolower(line); sub(/:.*/, "", name)
          value = line; sub(/^[^:]*:[ \t]*/, "", value)
          if (name == "types") types = value
          else if (name == "uris") uris = value
          else if (name == "suites") suites = value
          else if (name == "components") comps = value
          else if (name == "signed-by") key = value
          else if (name == "enabled") enabled = tolower(value)
        }
        END { if (!found) flush() }' "${sources[@]}"
    fi
  } | head -n 1
}

apt_setup() {
  mkdir -p "$aptdir/sources.list.d" "$aptdir/preferences.d" "$aptdir/lists/partial" \
           "$aptdir/cache/archives/partial" "$aptdir/state"
  local found key
  found="$(system_archive)"
  [ -n "$found" ] || die "no Debian archive is configured for apt (no enabled entry for this release with the" \
    "component main in ${VANDROSEL_APT_ETC:-/etc/apt}/sources.list or sources.list.d); add the machine's Debian mirror there"
  archive_uri="${found%% *}"
  key="${found#* }"
  # An inline key block (deb822 allows one) is not a file: the archive keyring checks the index.
  if [ -z "$key" ] || [ "$key" = "$found" ] || [ ! -f "$key" ]; then
    key=/usr/share/keyrings/debian-archive-keyring.gpg
  fi
  echo "deb-src [signed-by=$key] $archive_uri trixie main" >"$aptdir/sources.list"
  : >"$aptdir/state/status"
  # The system's apt.conf.d stays in force (proxies and the like), but its
  # hooks must not run for an update of our private lists.
  cat >"$aptdir/apt.conf" <<'EOF'
#clear APT::Update::Pre-Invoke;
#clear APT::Update::Post-Invoke;
#clear APT::Update::Post-Invoke-Success;
#clear APT::Periodic;
EOF
  apt_opts=(
    -c "$aptdir/apt.conf"
    -o "Dir::Etc::sourcelist=$aptdir/sources.list"
    -o "Dir::Etc::sourceparts=$aptdir/sources.list.d"
    -o "Dir::Etc::preferences=$aptdir/preferences"
    -o "Dir::Etc::preferencesparts=$aptdir/preferences.d"
    -o "Dir::State=$aptdir/state"
    -o "Dir::State::Lists=$aptdir/lists"
    -o "Dir::State::status=$aptdir/state/status"
    -o "Dir::Cache=$aptdir/cache"
    -o "Acquire::Languages=none"
    -o "Acquire::PDiffs=false"
    # Signatures are checked whatever the local configuration says.
    -o "Acquire::AllowInsecureRepositories=false"
    -o "Acquire::AllowDowngradeToInsecureRepositories=false"
    -o "APT::Get::AllowUnauthenticated=false"
    # Files land in our own tree, so fetch as ourselves rather than _apt.
    -o "APT::Sandbox::User=$(id -un)"
  )
  if [ "$apt_updated" = no ]; then
    log "reading trixie's source index from $archive_uri"
    run_logged "$logs/apt-update.log" apt-get -q "${apt_opts[@]}" update
    apt_updated=yes
  fi
}

# dsc_sums DSC -- prints "sha256 size name" for each file the .dsc lists.
dsc_sums() {
  awk '/^Checksums-Sha256:/ { on = 1; next }
       on && /^ / { print $1, $2, $3; next }
       on { on = 0 }' "$1"
}

# file_ok NAME SHA256 SIZE -- whether $dl/NAME is there with that size and sum.
file_ok() {
  local f="$dl/$1"
  [ -f "$f" ] && [ "$(stat -c %s "$f")" = "$3" ] &&
    [ "$(sha256sum "$f" | cut -d' ' -f1)" = "$2" ]
}

# fetch PKG -- downloads and verifies PKG's .dsc, .orig tarball and (when its
# Debian patches are used) its debian tarball into $dl.  Sets $dsc, $orig and
# $debtar (empty when not used).
fetch() {
  local pkg="$1" ver="${version[$1]}"
  dl="$src/downloads"
  mkdir -p "$dl"
  local dscname="${pkg}_${ver#*:}.dsc"
  dsc="$dl/$dscname"
  # The .dsc's hash from the signed Sources index; a .dsc already here from
  # an earlier run is reused only when it still matches what was recorded.
  local want_dsc=""
  if [ -f "$stamps/$pkg.dsc-sha256" ] && [ -f "$dsc" ]; then
    want_dsc="$(cat "$stamps/$pkg.dsc-sha256")"
    [ "$(sha256sum "$dsc" | cut -d' ' -f1)" = "$want_dsc" ] || want_dsc=""
  fi
  if [ -z "$want_dsc" ]; then
    apt_setup
    # apt leaves an already present file out of --print-uris.
    rm -f "$dsc"
    local uris
    if ! uris="$(cd "$dl" && apt-get -q "${apt_opts[@]}" source --print-uris "$pkg=$ver" 2>&1)"; then
      echo "$uris" >"$logs/$pkg-fetch.log"
      die "$pkg $ver is not in trixie's source index (see $logs/$pkg-fetch.log)"
    fi
    want_dsc="$(echo "$uris" | awk -v n="$dscname" '$2 == n { sub(/^SHA256:/, "", $4); print $4 }')"
    [ -n "$want_dsc" ] || die "$pkg $ver: no SHA-256 for $dscname in the source index"
    log "$pkg $ver: fetching $dscname"
    : >"$logs/$pkg-fetch.log"
    (cd "$dl" && run_logged "$logs/$pkg-fetch.log" apt-get -q "${apt_opts[@]}" source --download-only --dsc-only "$pkg=$ver")
    [ "$(sha256sum "$dsc" | cut -d' ' -f1)" = "$want_dsc" ] ||
      die "$dscname does not match trixie's source index"
    echo "$want_dsc" >"$stamps/$pkg.dsc-sha256"
  fi

  orig="" debtar=""
  local sum size name
  while read -r sum size name; do
    case "$name" in
      *.debian.tar.*)
        [ "${debian_patches[$pkg]}" = yes ] || continue
        debtar="$dl/$name" ;;
      *.orig.tar.*.asc) continue ;;  # upstream's signature: covered by the .dsc
      *.orig.tar.*) orig="$dl/$name" ;;
      *) die "$dscname lists $name, which this script does not know how to use" ;;
    esac
    if ! file_ok "$name" "$sum" "$size"; then
      rm -f "$dl/$name"
      apt_setup
      local only=--tar-only
      case "$name" in *.debian.tar.*) only=--diff-only ;; esac
      log "$pkg $ver: fetching $name"
      (cd "$dl" && run_logged "$logs/$pkg-fetch.log" apt-get -q "${apt_opts[@]}" source --download-only "$only" "$pkg=$ver")
      [ -f "$dl/$name" ] || die "apt did not deliver $name"
      file_ok "$name" "$sum" "$size" || die "$name does not match the SHA-256 in $dscname"
    fi
  done < <(dsc_sums "$dsc")
  [ -n "$orig" ] || die "$dscname lists no .orig tarball"
  if [ "${debian_patches[$pkg]}" = yes ] && [ -z "$debtar" ]; then
    die "$dscname lists no debian tarball"
  fi
}

# unpack PKG -- a pristine tree in $src/PKG: the .orig tarball, Debian's patch
# series when used, then our own patches from scripts/deps/PKG/*.patch.
unpack() {
  local pkg="$1" tree="$src/$1" tmp="$src/$1.unpack"
  rm -rf "$tree" "$tmp"
  mkdir -p "$tmp"
  tar -xf "$orig" -C "$tmp"
  local top_dirs=("$tmp"/*)
  if [ "${#top_dirs[@]}" != 1 ] || [ ! -d "${top_dirs[0]}" ]; then
    die "$(basename "$orig") does not hold a single top directory"
  fi
  mv "${top_dirs[0]}" "$tree"
  rmdir "$tmp"
  local patchlog="$logs/$pkg-patch.log"
  : >"$patchlog"
  if [ -n "$debtar" ]; then
    tar -xf "$debtar" -C "$tree"
    if [ -f "$tree/debian/patches/series" ]; then
      local p opt
      while read -r p opt; do
        case "$p" in ''|'#'*) continue ;; esac
        run_logged "$patchlog" patch -d "$tree" --batch --forward "${opt:--p1}" -i "debian/patches/$p"
      done <"$tree/debian/patches/series"
    fi
  fi
  local ours
  for ours in "$recipes/$pkg"/*.patch; do
    [ -f "$ours" ] || continue
    run_logged "$patchlog" patch -d "$tree" --batch --forward -p1 -i "$ours"
  done
}

# Flags every CMake build here shares.
cmake_common=(
  -G Ninja
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX="$prefix"
  -DCMAKE_INSTALL_LIBDIR=lib
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON
  -DCMAKE_PREFIX_PATH="$prefix"
  -DBUILD_SHARED_LIBS=OFF
)

# cmake_build PKG SOURCE-DIR FLAGS... -- configure, build, install.
cmake_build() {
  local pkg="$1" srcdir="$2"; shift 2
  local b="$bld/$pkg" l="$logs/$pkg-build.log"
  rm -rf "$b"
  : >"$l"
  run_logged "$l" cmake -S "$srcdir" -B "$b" "${cmake_common[@]}" "$@"
  if declare -F "check_$pkg" >/dev/null; then "check_$pkg" "$b"; fi
  run_logged "$l" ninja -C "$b" -j "$jobs"
  run_logged "$l" cmake --install "$b"
}

# ---------------------------------------------------------------------------
# The packages

build_libsdl3() {
  # Static and PIC; every window, audio and input back end is compiled in
  # and loads its system library at run time, so a program runs on a machine
  # that lacks Wayland or PipeWire and uses whichever is there.
  cmake_build libsdl3 "$src/libsdl3" \
    -DSDL_SHARED=OFF -DSDL_STATIC=ON \
    -DSDL_TEST_LIBRARY=OFF -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF \
    -DSDL_INSTALL_DOCS=OFF -DSDL_RPATH=OFF \
    -DSDL_VENDOR_INFO="Debian ${version[libsdl3]}" \
    -DSDL_DEPS_SHARED=ON \
    -DSDL_X11=ON -DSDL_X11_SHARED=ON \
    -DSDL_WAYLAND=ON -DSDL_WAYLAND_SHARED=ON \
    -DSDL_WAYLAND_LIBDECOR=ON -DSDL_WAYLAND_LIBDECOR_SHARED=ON \
    -DSDL_KMSDRM=ON -DSDL_KMSDRM_SHARED=ON \
    -DSDL_OFFSCREEN=ON -DSDL_DUMMYVIDEO=ON \
    -DSDL_OPENGL=ON -DSDL_OPENGLES=ON -DSDL_VULKAN=ON \
    -DSDL_PULSEAUDIO=ON -DSDL_PULSEAUDIO_SHARED=ON \
    -DSDL_PIPEWIRE=ON -DSDL_PIPEWIRE_SHARED=ON \
    -DSDL_ALSA=ON -DSDL_ALSA_SHARED=ON \
    -DSDL_DUMMYAUDIO=ON -DSDL_DISKAUDIO=ON \
    -DSDL_JACK=OFF -DSDL_SNDIO=OFF -DSDL_OSS=OFF \
    -DSDL_HIDAPI_LIBUSB=OFF -DSDL_LIBURING=OFF
}

# SDL quietly drops a back end whose headers it cannot find; refuse such a
# build rather than ship a library that cannot open a window on Wayland.
check_libsdl3() {
  local cfg
  cfg="$(find "$1" -name SDL_build_config.h -path '*build_config*' | head -n 1)"
  [ -n "$cfg" ] || die "libsdl3: configure produced no SDL_build_config.h"
  local d missing=()
  for d in SDL_VIDEO_DRIVER_X11 SDL_VIDEO_DRIVER_X11_DYNAMIC \
           SDL_VIDEO_DRIVER_WAYLAND SDL_VIDEO_DRIVER_WAYLAND_DYNAMIC \
           SDL_VIDEO_DRIVER_WAYLAND_DYNAMIC_LIBDECOR \
           SDL_VIDEO_DRIVER_OFFSCREEN SDL_VIDEO_DRIVER_DUMMY \
           SDL_VIDEO_OPENGL SDL_VIDEO_OPENGL_GLX SDL_VIDEO_OPENGL_EGL \
           SDL_VIDEO_OPENGL_ES2 SDL_VIDEO_VULKAN \
           SDL_AUDIO_DRIVER_PULSEAUDIO SDL_AUDIO_DRIVER_PULSEAUDIO_DYNAMIC \
           SDL_AUDIO_DRIVER_PIPEWIRE SDL_AUDIO_DRIVER_PIPEWIRE_DYNAMIC \
           SDL_AUDIO_DRIVER_ALSA SDL_AUDIO_DRIVER_ALSA_DYNAMIC \
           SDL_AUDIO_DRIVER_DUMMY SDL_AUDIO_DRIVER_DISK; do
    grep -Eq "^#define $d( |\$)" "$cfg" || missing+=("$d")
  done
  [ "${#missing[@]}" = 0 ] ||
    die "libsdl3: configure left out ${missing[*]} (are the -dev packages from scripts/setup.sh installed?)"
}

build_libchdr() {
  # The +dfsg tarball drops the bundled zlib and zstd; our patch points the
  # build at Debian's and installs the headers with the static libraries.
  # The LZMA SDK it still carries is used as it is.
  cmake_build libchdr "$src/libchdr" \
    -DINSTALL_STATIC_LIBS=ON -DWITH_SYSTEM_ZLIB=ON -DBUILD_LTO=OFF
}

build_imgui() {
  # Upstream ships no build files; ours builds the core with the SDL3 and
  # OpenGL 3 back ends (the SDL3 one adapted to SDL 3.2 by our patch).
  cp "$recipes/imgui/CMakeLists.txt" "$recipes/imgui/imguiConfig.cmake.in" "$src/imgui/"
  cmake_build imgui "$src/imgui"
}

# ---------------------------------------------------------------------------

mkdir -p "$src" "$bld" "$prefix" "$stamps" "$logs"
# Two set-ups at once (a shell and CI, say) would build over each other.
exec 9>"$deps/.lock"
flock 9

# Fetch and unpack first, one package at a time (apt's lists are shared).
todo=()
for pkg in "${packages[@]}"; do
  if is_done "$pkg"; then
    log "$pkg ${version[$pkg]}: up to date"
    continue
  fi
  rm -f "$stamps/$pkg.stamp"
  fetch "$pkg"
  unpack "$pkg"
  todo+=("$pkg")
done

build_one() {
  local pkg="$1" start=$SECONDS
  log "$pkg ${version[$pkg]}: building with $jobs jobs"
  "build_$pkg"
  stamp_text "$pkg" >"$stamps/$pkg.stamp"
  log "$pkg ${version[$pkg]}: installed in $((SECONDS - start)) s"
}

# libchdr needs nothing built here, so it builds alongside SDL3, whose
# configure step is mostly single-threaded compiler checks; ImGui builds
# against the installed SDL3 and so comes last.
declare -A pids=()
for pkg in "${todo[@]}"; do
  case "$pkg" in
    libsdl3|libchdr) build_one "$pkg" & pids[$pkg]=$! ;;
  esac
done
failed=()
for pkg in "${!pids[@]}"; do
  wait "${pids[$pkg]}" || failed+=("$pkg")
done
[ "${#failed[@]}" = 0 ] || die "building ${failed[*]} failed (logs in $logs)"
for pkg in "${todo[@]}"; do
  if [ "$pkg" = imgui ]; then build_one imgui; fi
done
