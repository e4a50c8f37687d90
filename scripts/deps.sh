#!/usr/bin/env bash
# Installs everything the build, the tests and the demo need, then builds the
# Windows copies of OpenSSL and libjpeg-turbo from Debian's source packages into
# a cache outside the source tree. Safe to run again: each step is skipped when
# its result is already there.
set -euo pipefail

CACHE=${QUILLPOST_CACHE:-/var/cache/quillpost}
MINGW_PREFIX=i686-w64-mingw32
mkdir -p "$CACHE"

log() { printf '[deps] %s\n' "$*" >&2; }

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
  googletest libssl-dev openssl libjpeg62-turbo-dev libjpeg-turbo-progs zlib1g-dev nasm
  clang libclang-rt-14-dev
  wine wine32:i386 xvfb xauth x11-utils xdotool imagemagick fonts-wqy-microhei
  python3 python3-aiosmtpd curl dpkg-dev unzip zip locales
)

need_apt=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  log "adding the i386 architecture"
  dpkg --add-architecture i386
  need_apt=1
fi
if ! grep -qs 'deb-src' /etc/apt/sources.list.d/debian.sources 2>/dev/null; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    log "enabling deb-src"
    sed -i 's/^Types: deb$/Types: deb deb-src/' /etc/apt/sources.list.d/debian.sources
    need_apt=1
  fi
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] || [ $need_apt = 1 ]; then
  log "apt-get update"
  apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  log "installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Wine takes its ANSI code page (936) from this locale.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; then
  log "generating the zh_CN.UTF-8 locale"
  sed -i 's/^# *\(zh_CN.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' >> /etc/locale.gen
  locale-gen >/dev/null
fi

# Fetches the source package $1 into $2, trying the listed versions newest first
# (the newest one may live only in a pool that does not serve source).
fetch_source() {
  local pkg=$1 dest=$2 v
  mkdir -p "$dest"
  for v in $(apt-cache showsrc "$pkg" | awk '/^Version:/{print $2}' | sort -rV | uniq); do
    rm -rf "$dest"/*
    if (cd "$dest" && apt-get source -qq --download-only "$pkg=$v" >/dev/null 2>&1); then
      echo "$v"; return 0
    fi
  done
  return 1
}

# Each build is kept in a folder named after the source version; the name the
# build uses (openssl-win32, libjpeg-win32) links to the current one.
keep_version() {  # link name, folder to keep as the current one
  local dir=$2 link=$1 ver
  ver=$(cat "$dir/VERSION")
  rm -rf "$link.$ver.tmp"; mv "$dir" "$link.$ver.tmp"
  rm -rf "${link}-${ver//[^A-Za-z0-9.+~-]/_}"
  mv "$link.$ver.tmp" "${link}-${ver//[^A-Za-z0-9.+~-]/_}"
  rm -rf "$link"; ln -s "$(basename "${link}-${ver//[^A-Za-z0-9.+~-]/_}")" "$link"
}

# --- OpenSSL for MinGW i686 (shared: libssl-3.dll, libcrypto-3.dll) ---
ssl_out=$CACHE/openssl-win32
if [ ! -f "$ssl_out/libssl-3.dll" ] || [ ! -f "$ssl_out/libcrypto-3.dll" ]; then
  work=$(mktemp -d /tmp/qp-openssl.XXXX)
  ver=$(fetch_source openssl "$work/src") || { log "cannot fetch openssl source"; exit 1; }
  ssl_out=$work/out
  log "building OpenSSL $ver for $MINGW_PREFIX"
  tar -xf "$(ls "$work"/src/openssl_*.orig.tar.* | grep -v "\.asc$" | head -n1)" -C "$work"
  dir=$(find "$work" -maxdepth 1 -type d -name 'openssl-*' | head -n1)
  (cd "$dir" && ./Configure mingw --cross-compile-prefix=$MINGW_PREFIX- shared no-tests >/dev/null \
     && make -j"$(nproc)" build_libs >/dev/null 2>&1)
  mkdir -p "$ssl_out"
  cp "$dir"/libssl-3.dll "$dir"/libcrypto-3.dll "$ssl_out"/
  $MINGW_PREFIX-strip "$ssl_out"/*.dll
  echo "$ver" > "$ssl_out/VERSION"
  keep_version "$CACHE/openssl-win32" "$ssl_out"
  ssl_out=$CACHE/openssl-win32
  rm -rf "$work"
fi

# --- libjpeg-turbo for MinGW i686 (static, SIMD) ---
jpeg_out=$CACHE/libjpeg-win32
if [ ! -f "$jpeg_out/lib/libjpeg.a" ]; then
  work=$(mktemp -d /tmp/qp-jpeg.XXXX)
  ver=$(fetch_source libjpeg-turbo "$work/src") || { log "cannot fetch libjpeg-turbo source"; exit 1; }
  jpeg_out=$work/out
  log "building libjpeg-turbo $ver for $MINGW_PREFIX"
  tar -xf "$(ls "$work"/src/libjpeg-turbo_*.orig.tar.* | grep -v "\.asc$" | head -n1)" -C "$work"
  dir=$(find "$work" -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n1)
  cat > "$work/tc.cmake" <<TC
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR X86)
set(CMAKE_C_COMPILER $MINGW_PREFIX-gcc-posix)
set(CMAKE_RC_COMPILER $MINGW_PREFIX-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$MINGW_PREFIX)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
TC
  cmake -S "$dir" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/tc.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF -DWITH_SIMD=ON \
    -DCMAKE_INSTALL_PREFIX="$jpeg_out" -Wno-dev >/dev/null
  cmake --build "$work/build" --target jpeg-static >/dev/null
  mkdir -p "$jpeg_out/lib" "$jpeg_out/include"
  cp "$work/build/libjpeg.a" "$jpeg_out/lib/"
  cp "$dir"/jpeglib.h "$dir"/jmorecfg.h "$dir"/jerror.h "$work/build/jconfig.h" "$jpeg_out/include/"
  echo "$ver" > "$jpeg_out/VERSION"
  keep_version "$CACHE/libjpeg-win32" "$jpeg_out"
  jpeg_out=$CACHE/libjpeg-win32
  rm -rf "$work"
fi

log "ready: OpenSSL $(cat "$ssl_out/VERSION"), libjpeg-turbo $(cat "$jpeg_out/VERSION") in $CACHE"
