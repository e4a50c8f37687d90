#!/usr/bin/env bash
# Installs everything the build, the tests and the demo need, then builds the
# Windows copies of OpenSSL, libjpeg-turbo and libcurl from Debian's source packages,
# with Debian's patches applied, into a cache outside the source tree
# (QUILLPOST_CACHE, default /var/cache/quillpost). Safe to run again: each step
# is skipped when its result is already there, and a dependency is rebuilt
# when Debian serves a newer source version or the way of building changed.
#
# The cache holds, for each dependency, one folder per build and a link with
# the name the project's build uses (openssl-win32, libjpeg-win32, curl-win32), switched
# only once a new build is complete. Each build folder records what went in:
# BUILD-INFO (Debian version, patches, options, checksums), VERSION (the Debian
# version alone), debian-patches.txt and the licence texts of the source.
set -Eeuo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
CACHE=${QUILLPOST_CACHE:-/var/cache/quillpost}
MINGW_PREFIX=i686-w64-mingw32
# Where the Windows OpenSSL would look for its configuration file, engines and
# modules: fixed folders that only administrators can write.
OPENSSL_PREFIX="C:/Program Files/Common Files/Quillpost/OpenSSL"
# Raised whenever the way a dependency is built changes: the next run rebuilds it.
# (OpenSSL 4: as of its changelog date, and with its headers and import
# libraries kept for libcurl. libcurl 2: as of its changelog date.)
OPENSSL_RECIPE=4
JPEG_RECIPE=3
CURL_RECIPE=2
# Debian patches that adapt a package to Debian's own ELF systems and cannot
# work in a Windows (PE/COFF) build: taken back out after unpacking, and
# recorded as left out. Every other patch of the series goes in.
OPENSSL_LEFT_OUT=(
  "pic.patch:makes the 32-bit x86 assembly position-independent through the ELF GOT and PLT, which PE/COFF lacks: the assembler rejects it"
)
JPEG_LEFT_OUT=()
# Debian builds its OpenSSL flavour of libcurl (libcurl4) with these two taken
# back out as well: they rename the library for the GnuTLS and NSS flavours.
# Taken out last first, as Debian does (the second touches the first's lines).
CURL_LEFT_OUT=(
  "99_nss.patch:renames the library to libcurl-nss for Debian's NSS flavour, and Debian's OpenSSL build takes it out too"
  "90_gnutls.patch:renames the library to libcurl-gnutls for Debian's GnuTLS flavour, and Debian's OpenSSL build takes it out too"
)

log() { printf '[deps] %s\n' "$*" >&2; }
warn() { printf '[deps] WARNING: %s\n' "$*" >&2; }
die() { printf '[deps] error: %s\n' "$*" >&2; exit 1; }
trap 'die "unexpected failure of \"$BASH_COMMAND\" (scripts/deps.sh line $LINENO)"' ERR

is_root() { [ "$(id -u)" = 0 ]; }
need_root() {  # what for
  is_root || die "$1 needs root: run sudo bash scripts/deps.sh"
}

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev
  googletest libssl-dev openssl libjpeg62-turbo-dev libjpeg-turbo-progs zlib1g-dev nasm
  nlohmann-json3-dev libcurl4
  clang libclang-rt-14-dev
  wine wine32:i386 xvfb xauth x11-utils xdotool xclip imagemagick fonts-wqy-microhei
  python3 python3-aiosmtpd python3-dnspython curl msmtp dpkg-dev patch xz-utils perl make unzip zip locales
  osslsigncode
)
# Commands the later steps run, each with the package that brings it.
TOOLS=(
  "$MINGW_PREFIX-gcc:gcc-mingw-w64-i686-posix" "$MINGW_PREFIX-gcc-posix:gcc-mingw-w64-i686-posix" "$MINGW_PREFIX-g++-posix:g++-mingw-w64-i686-posix"
  "$MINGW_PREFIX-strip:binutils-mingw-w64-i686" "$MINGW_PREFIX-windres:binutils-mingw-w64-i686"
  "cmake:cmake" "ninja:ninja-build" "nasm:nasm" "make:make" "perl:perl" "dpkg-source:dpkg-dev"
  "$MINGW_PREFIX-objdump:binutils-mingw-w64-i686" "patch:patch" "apt-get:apt" "wine:wine" "Xvfb:xvfb" "cjpeg:libjpeg-turbo-progs" "python3:python3"
  "msmtp:msmtp" "xclip:xclip"
  "osslsigncode:osslsigncode"
)

apt_updated=0
apt_update() {
  log "apt-get update"
  if ! apt-get update; then
    return 1
  fi
  apt_updated=1
}

# --- Debian packages ----------------------------------------------------------
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  need_root "adding the i386 architecture (for wine32)"
  log "adding the i386 architecture"
  dpkg --add-architecture i386
  apt_update || die "apt-get update failed: check the network and /etc/apt, then run sudo bash scripts/deps.sh"
fi

# Debian's source packages must be listed: deb-src entries for the release's own
# suites, in whichever format this machine's apt sources use.
if ! changed=$(bash "$HERE/enable-deb-src.sh" /etc/apt); then
  die "could not enable deb-src entries in /etc/apt (see above): run sudo bash scripts/deps.sh"
fi
if [ -n "$changed" ]; then
  log "enabled deb-src in: $(echo $changed)"
  apt_update || die "apt-get update failed: check the network and /etc/apt, then run sudo bash scripts/deps.sh"
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  is_root || die "missing Debian packages: ${missing[*]}
  install them with: sudo apt-get install ${missing[*]}   (or run sudo bash scripts/deps.sh)"
  [ $apt_updated = 1 ] || apt_update || die "apt-get update failed: check the network and /etc/apt, then run sudo bash scripts/deps.sh"
  log "installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" \
    || die "apt-get install failed (see above). Fix apt, then run: sudo apt-get install ${missing[*]}"
fi

# The newest source version is known only from fresh lists: refresh them once a
# day (a failure here only means the versions may be a day old).
if [ $apt_updated = 0 ] && is_root \
   && [ -z "$(find /var/lib/apt/lists -maxdepth 1 -name '*_Sources*' -mmin -1440 2>/dev/null | head -n1)" ]; then
  apt_update || warn "apt-get update failed: the source versions below are those of the last successful update"
fi

for t in "${TOOLS[@]}"; do
  command -v "${t%%:*}" >/dev/null 2>&1 \
    || die "${t%%:*} not found: install it with sudo apt-get install ${t#*:}   (or run sudo bash scripts/deps.sh)"
done

# Wine takes its ANSI code page from the locale (scripts/wine-run): zh_CN.UTF-8
# gives 936, zh_TW.UTF-8 950, hi_IN.UTF-8 65001 (C.UTF-8, 1252, is always
# there). Generated, so that Wine's own Unix side reads file names in UTF-8
# under each of them.
missing_locales=()
for l in zh_CN zh_TW hi_IN; do
  locale -a 2>/dev/null | grep -qi "^$l\.utf-\?8$" || missing_locales+=("$l")
done
if [ ${#missing_locales[@]} -gt 0 ]; then
  need_root "generating the locales ${missing_locales[*]} (UTF-8)"
  log "generating the locales ${missing_locales[*]} (UTF-8)"
  for l in "${missing_locales[@]}"; do
    sed -i "s/^# *\($l.UTF-8 UTF-8\)/\1/" /etc/locale.gen
    grep -q "^$l.UTF-8 UTF-8" /etc/locale.gen || echo "$l.UTF-8 UTF-8" >> /etc/locale.gen
  done
  locale-gen >/dev/null
fi

# --- The cache ----------------------------------------------------------------
mkdir -p "$CACHE" 2>/dev/null || die "cannot create $CACHE: run sudo bash scripts/deps.sh (or set QUILLPOST_CACHE to a folder you can write)"
[ -w "$CACHE" ] || die "cannot write $CACHE: run sudo bash scripts/deps.sh (or set QUILLPOST_CACHE to a folder you can write)"
CACHE=$(cd "$CACHE" && pwd)
exec 9>"$CACHE/.lock"
if ! flock -n 9; then
  log "waiting for another scripts/deps.sh that works on $CACHE"
  flock 9
fi
rm -rf "$CACHE"/.build-* 2>/dev/null || true   # left by an interrupted run

info_field() {  # BUILD-INFO file, field name
  { sed -n "s/^$2: //p" "$1" 2>/dev/null || true; } | head -n1
}

# True when the build behind the link is of this Debian version and recipe,
# and its files still have the recorded checksums.
up_to_date() {  # link, Debian version, recipe, files...
  local link=$1 version=$2 recipe=$3 f
  shift 3
  [ -f "$link/BUILD-INFO" ] || return 1
  [ "$(info_field "$link/BUILD-INFO" Debian-Version)" = "$version" ] || return 1
  [ "$(info_field "$link/BUILD-INFO" Recipe)" = "$recipe" ] || return 1
  for f in "$@"; do
    [ -f "$link/$f" ] || return 1
    [ "$(info_field "$link/BUILD-INFO" "SHA256-$(basename "$f")")" = "$(sha256sum "$link/$f" | cut -d' ' -f1)" ] || return 1
  done
}

# A finished build folder beside the link that up_to_date would accept (a
# checkout of another recipe switched the link away from it): printed, and
# true; false when there is none. Switching back costs a link, not a build.
earlier_build() {  # link, Debian version, recipe, files...
  local link=$1 d
  shift
  for d in "$link"-*; do
    [ -d "$d" ] && up_to_date "$d" "$@" && { echo "$d"; return 0; }
  done
  return 1
}

# Keeps the newest listed version in BUILD-INFO current when no rebuild is due.
note_newest_listed() {  # link, newest listed (empty: the one built)
  local info=$1/BUILD-INFO value=${2:-$(info_field "$1/BUILD-INFO" Debian-Version)}
  [ "$(info_field "$info" Newest-Listed)" = "$value" ] && return 0
  sed "s/^Newest-Listed: .*/Newest-Listed: $value/" "$info" > "$info.tmp" && mv "$info.tmp" "$info"
}

# Makes the link point at a finished build folder; keeps the previous build
# (a build running elsewhere may still read it) and removes older ones.
switch_link() {  # link, build folder
  local link=$1 folder=$2 previous=""
  [ -L "$link" ] && previous=$(readlink "$link")
  [ -e "$link" ] && [ ! -L "$link" ] && rm -rf "$link"
  ln -sfn "$(basename "$folder")" "$link.new"
  mv -T "$link.new" "$link"
  local d
  for d in "$link"-*; do
    [ -d "$d" ] || continue
    case "$(basename "$d")" in "$(basename "$folder")"|"$previous") ;; *) rm -rf "$d" ;; esac
  done
}

# Runs a long command with its output in a log; prints a progress line every
# 15 s (count_progress LOG prints the progress text). On failure the end of
# the log is shown.
run_logged() {  # label, log, progress function, command...
  local label=$1 logfile=$2 progress=$3 start=$SECONDS last=$SECONDS pid
  shift 3
  "$@" >"$logfile" 2>&1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    sleep 1
    if [ $((SECONDS - last)) -ge 15 ]; then
      last=$SECONDS
      log "$label: $($progress "$logfile"), $((SECONDS - start)) s"
    fi
  done
  if ! wait "$pid"; then
    tail -n 30 "$logfile" >&2
    return 1
  fi
  log "$label: done in $((SECONDS - start)) s"
}
count_compiled() { echo "$(grep -c -- ' -c ' "$1" || true) of about $total files compiled"; }
ninja_progress() { local p; p=$(grep -o '^\[[0-9]*/[0-9]*\]' "$1" | tail -n1); echo "step ${p:-[0/?]}"; }

# Unpacks a fetched source package with dpkg-source (which applies Debian's
# patches), checks that every patch of the series went in, and takes the
# left-out ones back out. Leaves the applied patches' names in TARGET.patches
# and "name: reason" of the left-out ones in TARGET.left-out.
unpack_source() {  # package, version, sources folder, target, "patch:reason"...
  local pkg=$1 version=$2 from=$3 to=$4 series applied entry name
  shift 4
  log "unpacking $pkg $version with Debian's patches"
  dpkg-source -x "$from/${pkg}_${version#*:}.dsc" "$to" >"$to.unpack.log" 2>&1 \
    || { cat "$to.unpack.log" >&2; die "dpkg-source -x could not unpack $pkg $version (see above); remove $from and run bash scripts/deps.sh again"; }
  series=$(grep -cvE '^[[:space:]]*(#|$)' "$to/debian/patches/series" 2>/dev/null || true)
  applied=$( { cat "$to/.pc/applied-patches" 2>/dev/null || true; } | grep -c . || true)
  [ "$series" = "$applied" ] || die "$pkg $version: Debian's series lists $series patches but $applied were applied; is quilt's source format supported by dpkg-source here? (apt-get install dpkg-dev)"
  { cat "$to/.pc/applied-patches" 2>/dev/null || true; } > "$to.patches"
  : > "$to.left-out"
  for entry in "$@"; do
    name=${entry%%:*}
    grep -qxF "$name" "$to.patches" || { log "$pkg $version: $name is no longer in Debian's series"; continue; }
    (cd "$to" && patch -R -p1 --fuzz=0 --no-backup-if-mismatch -s < "debian/patches/$name") >"$to.unpatch.log" 2>&1 \
      || { cat "$to.unpatch.log" >&2; die "$pkg $version: Debian's $name no longer comes out cleanly; see which patches touch the same files and adjust the left-out list in scripts/deps.sh"; }
    grep -vxF "$name" "$to.patches" > "$to.patches.tmp" || true
    mv "$to.patches.tmp" "$to.patches"
    echo "$name: ${entry#*:}" >> "$to.left-out"
    log "$pkg $version: left out $name (${entry#*:})"
  done
  log "$pkg $version: $(grep -c . "$to.patches" || true) of $series Debian patches applied"
}

patch_list() {  # a .left-out file as one line; "none" when empty
  if [ -s "$1" ]; then paste -sd ';' "$1" | sed 's/;/; /g'; else echo none; fi
}
sanitized() { printf '%s' "$1" | tr -c 'A-Za-z0-9.+-' '_'; }
upstream_of() { local v=${1#*:}; printf '%s' "${v%-*}"; }
revision_of() { local v=${1#*:}; printf '%s' "${v##*-}"; }

# A dependency is built as of its own date, the time of the newest entry of its
# debian/changelog (as Debian's own builds do): every time the linker, strip or
# the library writes into a file is that one, so a build of the same source
# version gives the same bytes, whenever and wherever it runs.
changelog_epoch() {  # unpacked source folder
  local epoch
  epoch=$(dpkg-parsechangelog -l "$1/debian/changelog" -STimestamp 2>/dev/null) && [ -n "$epoch" ] \
    || die "cannot read the date of $1/debian/changelog (dpkg-parsechangelog, from sudo apt-get install dpkg-dev)"
  printf '%s' "$epoch"
}
# Stops a build whose files name the folder it was built in.
no_build_path() {  # build folder, files...
  local folder=$1 f
  shift
  for f in "$@"; do
    ! grep -aqF "$folder" "$f" || die "$(basename "$f") holds the build folder's path $folder: the build is not reproducible"
  done
}

# --- OpenSSL for MinGW i686 (shared: libssl-3.dll, libcrypto-3.dll) -------------
fetched=$(bash "$HERE/fetch-debian-source.sh" openssl "$CACHE/sources/openssl") || exit 1
ssl_version=$(sed -n 1p <<<"$fetched")
ssl_newest=$(sed -n 's/^newest-listed //p' <<<"$fetched")
ssl_link=$CACHE/openssl-win32
ssl_files=(libssl-3.dll libcrypto-3.dll lib/libssl.dll.a lib/libcrypto.dll.a)
if up_to_date "$ssl_link" "$ssl_version" "$OPENSSL_RECIPE" "${ssl_files[@]}"; then
  note_newest_listed "$ssl_link" "$ssl_newest"
elif earlier=$(earlier_build "$ssl_link" "$ssl_version" "$OPENSSL_RECIPE" "${ssl_files[@]}"); then
  log "OpenSSL: $ssl_version (recipe $OPENSSL_RECIPE) is already built in $(basename "$earlier"); using it again"
  switch_link "$ssl_link" "$earlier"
  note_newest_listed "$ssl_link" "$ssl_newest"
else
  [ -f "$ssl_link/BUILD-INFO" ] && log "OpenSSL: the cache holds $(info_field "$ssl_link/BUILD-INFO" Debian-Version) (recipe $(info_field "$ssl_link/BUILD-INFO" Recipe)); building $ssl_version (recipe $OPENSSL_RECIPE)"
  work=$(mktemp -d "$CACHE/.build-openssl.XXXXXX")
  unpack_source openssl "$ssl_version" "$CACHE/sources/openssl" "$work/src" ${OPENSSL_LEFT_OUT[@]+"${OPENSSL_LEFT_OUT[@]}"}
  # The version text in the DLLs names the Debian revision, as build metadata
  # ("OpenSSL 3.0.20+debian-1~deb12u2 ..."): the DLLs themselves tell what went in.
  sed -i "s/^BUILD_METADATA=.*/BUILD_METADATA=debian-$(revision_of "$ssl_version")/" "$work/src/VERSION.dat"
  # OpenSSL's "built on" text, the DLLs' PE time stamps (the linker and strip
  # take SOURCE_DATE_EPOCH) are the source's own date. Its objects are compiled
  # from relative paths: no_build_path below checks that no path went in.
  export SOURCE_DATE_EPOCH
  SOURCE_DATE_EPOCH=$(changelog_epoch "$work/src")
  configure=(mingw "--cross-compile-prefix=$MINGW_PREFIX-" shared no-tests "--prefix=$OPENSSL_PREFIX" --openssldir=ssl)
  log "configuring OpenSSL $ssl_version: ${configure[*]}"
  (cd "$work/src" && ./Configure "${configure[@]}") >"$work/configure.log" 2>&1 \
    || { tail -n 30 "$work/configure.log" >&2; die "OpenSSL's Configure failed (log: $work/configure.log); the cross-compiler comes with sudo apt-get install gcc-mingw-w64-i686-posix"; }
  total=$(cd "$work/src" && make -n build_libs_nodep 2>/dev/null | grep -c -- ' -c ' || true)
  log "building OpenSSL $ssl_version for $MINGW_PREFIX ($total files, a few minutes)"
  run_logged "OpenSSL" "$work/make.log" count_compiled make -C "$work/src" -j"$(nproc)" build_libs \
    || die "the OpenSSL build failed (log: $work/make.log). Check that sudo apt-get install gcc-mingw-w64-i686-posix make perl succeeds, then run bash scripts/deps.sh again"
  out=$work/out
  mkdir -p "$out/include/openssl" "$out/lib"
  cp "$work/src/libssl-3.dll" "$work/src/libcrypto-3.dll" "$out/"
  $MINGW_PREFIX-strip "$out"/*.dll
  # What a library built against these DLLs needs (libcurl): the headers,
  # generated ones included, and the import libraries.
  cp "$work/src/include/openssl/"*.h "$out/include/openssl/"
  cp "$work/src/libssl.dll.a" "$work/src/libcrypto.dll.a" "$out/lib/"
  no_build_path "$work" "$out/libssl-3.dll" "$out/libcrypto-3.dll" "$out/lib/libssl.dll.a" "$out/lib/libcrypto.dll.a" \
    "$out/include/openssl/"*.h
  cp "$work/src/LICENSE.txt" "$out/LICENSE.txt"
  cp "$work/src.patches" "$out/debian-patches.txt"
  text=$(sed -n 's/^# *define OPENSSL_VERSION_TEXT "\(.*\)"$/\1/p' "$work/src/include/openssl/opensslv.h")
  grep -aqF "$text" "$out/libcrypto-3.dll" || die "the built libcrypto-3.dll does not carry its version text '$text'"
  dirs=$(sed -n 's/^\(OPENSSLDIR\|ENGINESDIR\|MODULESDIR\|libdir\|INSTALLTOP\|LIBDIR\)=\(.*\)$/\1=\2/p' "$work/src/Makefile")
  expand() { local v=$1; v=${v//\$(INSTALLTOP)/$OPENSSL_PREFIX}; v=${v//\$(LIBDIR)/lib}; v=${v//\$(libdir)/$OPENSSL_PREFIX/lib}; printf '%s' "$v"; }
  {
    echo "Package: openssl"
    echo "Debian-Version: $ssl_version"
    echo "Newest-Listed: ${ssl_newest:-$ssl_version}"
    echo "Debian-Patches: $(grep -c . "$out/debian-patches.txt" || true) (debian-patches.txt)"
    echo "Debian-Patches-Left-Out: $(patch_list "$work/src.left-out")"
    echo "Recipe: $OPENSSL_RECIPE"
    echo "Configure: ${configure[*]}"
    echo "Version-Text: $text"
    echo "OpenSSL-Dir: $(expand "$(sed -n 's/^OPENSSLDIR=//p' <<<"$dirs")")"
    echo "Engines-Dir: $(expand "$(sed -n 's/^ENGINESDIR=//p' <<<"$dirs")")"
    echo "Modules-Dir: $(expand "$(sed -n 's/^MODULESDIR=//p' <<<"$dirs")")"
    echo "Compiler: $($MINGW_PREFIX-gcc --version | head -n1)"
    echo "Source-Date-Epoch: $SOURCE_DATE_EPOCH ($(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%dT%H:%M:%SZ), debian/changelog)"
    echo "SHA256-libssl-3.dll: $(sha256sum "$out/libssl-3.dll" | cut -d' ' -f1)"
    echo "SHA256-libcrypto-3.dll: $(sha256sum "$out/libcrypto-3.dll" | cut -d' ' -f1)"
    echo "SHA256-libssl.dll.a: $(sha256sum "$out/lib/libssl.dll.a" | cut -d' ' -f1)"
    echo "SHA256-libcrypto.dll.a: $(sha256sum "$out/lib/libcrypto.dll.a" | cut -d' ' -f1)"
    echo "Built: $(date -u +%Y-%m-%dT%H:%M:%SZ)"
  } > "$out/BUILD-INFO"
  echo "$ssl_version" > "$out/VERSION"
  folder=$ssl_link-$(sanitized "$ssl_version")-r$OPENSSL_RECIPE-$(date -u +%Y%m%d%H%M%S)
  mv "$out" "$folder"
  switch_link "$ssl_link" "$folder"
  rm -rf "$work" "$work".*
  unset SOURCE_DATE_EPOCH
fi

# --- libjpeg-turbo for MinGW i686 (static, SIMD) ------------------------------
fetched=$(bash "$HERE/fetch-debian-source.sh" libjpeg-turbo "$CACHE/sources/libjpeg-turbo") || exit 1
jpeg_version=$(sed -n 1p <<<"$fetched")
jpeg_newest=$(sed -n 's/^newest-listed //p' <<<"$fetched")
jpeg_link=$CACHE/libjpeg-win32
if up_to_date "$jpeg_link" "$jpeg_version" "$JPEG_RECIPE" lib/libjpeg.a; then
  note_newest_listed "$jpeg_link" "$jpeg_newest"
elif earlier=$(earlier_build "$jpeg_link" "$jpeg_version" "$JPEG_RECIPE" lib/libjpeg.a); then
  log "libjpeg-turbo: $jpeg_version (recipe $JPEG_RECIPE) is already built in $(basename "$earlier"); using it again"
  switch_link "$jpeg_link" "$earlier"
  note_newest_listed "$jpeg_link" "$jpeg_newest"
else
  [ -f "$jpeg_link/BUILD-INFO" ] && log "libjpeg-turbo: the cache holds $(info_field "$jpeg_link/BUILD-INFO" Debian-Version) (recipe $(info_field "$jpeg_link/BUILD-INFO" Recipe)); building $jpeg_version (recipe $JPEG_RECIPE)"
  work=$(mktemp -d "$CACHE/.build-jpeg.XXXXXX")
  unpack_source libjpeg-turbo "$jpeg_version" "$CACHE/sources/libjpeg-turbo" "$work/src" ${JPEG_LEFT_OUT[@]+"${JPEG_LEFT_OUT[@]}"}
  out=$work/out
  cat > "$work/tc.cmake" <<TC
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR X86)
set(CMAKE_C_COMPILER $MINGW_PREFIX-gcc-posix)
set(CMAKE_RC_COMPILER $MINGW_PREFIX-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$MINGW_PREFIX)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
TC
  # The library's own version text ("libjpeg-turbo version 2.1.5 (build ...)",
  # linked into msgboard.exe) names the Debian version in its build field.
  build_field="Debian $jpeg_version"
  # The source's own date for NASM's and the archiver's time stamps; CMake
  # compiles from absolute paths, which the prefix map takes out of the objects.
  export SOURCE_DATE_EPOCH
  SOURCE_DATE_EPOCH=$(changelog_epoch "$work/src")
  log "configuring libjpeg-turbo $jpeg_version"
  cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/tc.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF -DWITH_SIMD=ON \
    -DCMAKE_C_FLAGS="-ffile-prefix-map=$work/=" -DCMAKE_ASM_NASM_FLAGS="--reproducible" \
    -DBUILD="$build_field" -DCMAKE_INSTALL_PREFIX="$out" -Wno-dev >"$work/configure.log" 2>&1 \
    || { tail -n 30 "$work/configure.log" >&2; die "libjpeg-turbo's configure step failed (log: $work/configure.log); it needs sudo apt-get install cmake ninja-build nasm gcc-mingw-w64-i686-posix"; }
  log "building libjpeg-turbo $jpeg_version for $MINGW_PREFIX"
  run_logged "libjpeg-turbo" "$work/make.log" ninja_progress cmake --build "$work/build" --target jpeg-static \
    || die "the libjpeg-turbo build failed (log: $work/make.log). Check that sudo apt-get install nasm gcc-mingw-w64-i686-posix succeeds, then run bash scripts/deps.sh again"
  mkdir -p "$out/lib" "$out/include"
  cp "$work/build/libjpeg.a" "$out/lib/"
  no_build_path "$work" "$out/lib/libjpeg.a"
  cp "$work/src"/jpeglib.h "$work/src"/jmorecfg.h "$work/src"/jerror.h "$work/build/jconfig.h" "$out/include/"
  cp "$work/src/LICENSE.md" "$out/LICENSE.md"
  cp "$work/src/README.ijg" "$out/README.ijg"
  cp "$work/src.patches" "$out/debian-patches.txt"
  upstream=$(sed -n 's/^#define LIBJPEG_TURBO_VERSION[[:space:]][[:space:]]*\([0-9.]*\)[[:space:]]*$/\1/p' "$work/build/jconfig.h")
  [ -n "$upstream" ] && [ "$upstream" = "$(upstream_of "$jpeg_version")" ] \
    || die "libjpeg-turbo's jconfig.h names version '$upstream', not the upstream part of $jpeg_version"
  text="libjpeg-turbo version $upstream (build $build_field)"
  grep -aqF "$text" "$out/lib/libjpeg.a" || die "the built libjpeg.a does not carry its version text '$text'"
  {
    echo "Package: libjpeg-turbo"
    echo "Debian-Version: $jpeg_version"
    echo "Newest-Listed: ${jpeg_newest:-$jpeg_version}"
    echo "Debian-Patches: $(grep -c . "$out/debian-patches.txt" || true) (debian-patches.txt)"
    echo "Debian-Patches-Left-Out: $(patch_list "$work/src.left-out")"
    echo "Recipe: $JPEG_RECIPE"
    echo "Configure: -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF -DWITH_SIMD=ON -DBUILD=\"$build_field\""
    echo "Version-Text: $text"
    echo "Compiler: $($MINGW_PREFIX-gcc-posix --version | head -n1)"
    echo "Source-Date-Epoch: $SOURCE_DATE_EPOCH ($(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%dT%H:%M:%SZ), debian/changelog)"
    echo "SHA256-libjpeg.a: $(sha256sum "$out/lib/libjpeg.a" | cut -d' ' -f1)"
    echo "Built: $(date -u +%Y-%m-%dT%H:%M:%SZ)"
  } > "$out/BUILD-INFO"
  echo "$jpeg_version" > "$out/VERSION"
  folder=$jpeg_link-$(sanitized "$jpeg_version")-r$JPEG_RECIPE-$(date -u +%Y%m%d%H%M%S)
  mv "$out" "$folder"
  switch_link "$jpeg_link" "$folder"
  rm -rf "$work" "$work".*
  unset SOURCE_DATE_EPOCH
fi

# --- libcurl for MinGW i686 (shared: libcurl.dll, against the OpenSSL above) ---
# Only what an HTTPS POST needs: HTTP alone, OpenSSL, IPv6 and the threaded
# name look-up; no other protocol, no compression, proxy, cookies, netrc,
# IDN, PSL or SSH, no CA file of its own (the program checks certificates
# itself) and no openssl.cnf.
fetched=$(bash "$HERE/fetch-debian-source.sh" curl "$CACHE/sources/curl") || exit 1
curl_version=$(sed -n 1p <<<"$fetched")
curl_newest=$(sed -n 's/^newest-listed //p' <<<"$fetched")
curl_link=$CACHE/curl-win32
# Built against exactly this OpenSSL: its Debian version and the checksums of
# its DLLs. A different build of it builds libcurl again; a rebuild that gave
# the same bytes does not.
ssl_info=$ssl_link/BUILD-INFO
ssl_build="openssl $(info_field "$ssl_info" Debian-Version) (SHA256-libssl-3.dll $(info_field "$ssl_info" SHA256-libssl-3.dll), SHA256-libcrypto-3.dll $(info_field "$ssl_info" SHA256-libcrypto-3.dll))"
if up_to_date "$curl_link" "$curl_version" "$CURL_RECIPE" libcurl.dll \
   && [ "$(info_field "$curl_link/BUILD-INFO" OpenSSL-Build)" = "$ssl_build" ]; then
  note_newest_listed "$curl_link" "$curl_newest"
else
  [ -f "$curl_link/BUILD-INFO" ] && log "libcurl: the cache holds $(info_field "$curl_link/BUILD-INFO" Debian-Version) (recipe $(info_field "$curl_link/BUILD-INFO" Recipe), against $(info_field "$curl_link/BUILD-INFO" OpenSSL-Build)); building $curl_version (recipe $CURL_RECIPE) against $ssl_build"
  work=$(mktemp -d "$CACHE/.build-curl.XXXXXX")
  unpack_source curl "$curl_version" "$CACHE/sources/curl" "$work/src" ${CURL_LEFT_OUT[@]+"${CURL_LEFT_OUT[@]}"}
  # The source's own date for the linker's and strip's PE time stamps. CMake
  # compiles from absolute paths, in the build folder and in the cache's
  # OpenSSL: the prefix maps take both out of the objects.
  export SOURCE_DATE_EPOCH
  SOURCE_DATE_EPOCH=$(changelog_epoch "$work/src")
  # The version text in the DLL (curl_version(), the version resource) names
  # the Debian revision as build metadata, like OpenSSL's: "7.88.1+debian-10+deb12u15".
  text="$(upstream_of "$curl_version")+debian-$(revision_of "$curl_version")"
  grep -q "^#define LIBCURL_VERSION \"$(upstream_of "$curl_version")\"$" "$work/src/include/curl/curlver.h" \
    || die "curl $curl_version: include/curl/curlver.h does not define LIBCURL_VERSION \"$(upstream_of "$curl_version")\""
  sed -i "s/^#define LIBCURL_VERSION \".*\"$/#define LIBCURL_VERSION \"$text\"/" "$work/src/include/curl/curlver.h"
  out=$work/out
  cat > "$work/tc.cmake" <<TC
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR X86)
set(CMAKE_C_COMPILER $MINGW_PREFIX-gcc-posix)
set(CMAKE_RC_COMPILER $MINGW_PREFIX-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$MINGW_PREFIX)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
TC
  ssl_dir=$(cd "$ssl_link" && pwd -P)
  configure=(-DBUILD_SHARED_LIBS=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF
    -DCURL_ENABLE_EXPORT_TARGET=OFF -DHTTP_ONLY=ON -DCURL_USE_OPENSSL=ON -DCURL_DISABLE_OPENSSL_AUTO_LOAD_CONFIG=ON
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_CA_FALLBACK=OFF
    -DCURL_WINDOWS_SSPI=OFF -DCURL_USE_SCHANNEL=OFF -DENABLE_THREADED_RESOLVER=ON -DENABLE_IPV6=ON
    -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DCURL_DISABLE_PROXY=ON -DCURL_DISABLE_COOKIES=ON
    -DCURL_DISABLE_NETRC=ON -DCURL_DISABLE_ALTSVC=ON -DCURL_DISABLE_HSTS=ON -DCURL_DISABLE_DOH=ON
    -DCURL_DISABLE_MIME=ON -DCURL_DISABLE_HTTP_AUTH=ON -DCURL_DISABLE_CRYPTO_AUTH=ON -DCURL_DISABLE_NTLM=ON
    -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_USE_LIBPSL=OFF
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DUSE_NGHTTP2=OFF -DENABLE_UNIX_SOCKETS=OFF -DENABLE_WEBSOCKETS=OFF)
  log "configuring libcurl $curl_version: ${configure[*]}"
  cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/tc.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DOPENSSL_ROOT_DIR="$ssl_dir" -DOPENSSL_INCLUDE_DIR="$ssl_dir/include" \
    -DOPENSSL_SSL_LIBRARY="$ssl_dir/lib/libssl.dll.a" -DOPENSSL_CRYPTO_LIBRARY="$ssl_dir/lib/libcrypto.dll.a" \
    -DSSL_EAY="$ssl_dir/lib/libssl.dll.a" -DLIB_EAY="$ssl_dir/lib/libcrypto.dll.a" \
    -DCMAKE_C_FLAGS="-ffile-prefix-map=$work/= -ffile-prefix-map=$ssl_dir/=openssl/" \
    -DCMAKE_SHARED_LINKER_FLAGS="-static-libgcc" "${configure[@]}" -Wno-dev >"$work/configure.log" 2>&1 \
    || { tail -n 30 "$work/configure.log" >&2; die "libcurl's configure step failed (log: $work/configure.log); it needs sudo apt-get install cmake ninja-build gcc-mingw-w64-i686-posix"; }
  log "building libcurl $curl_version for $MINGW_PREFIX"
  run_logged "libcurl" "$work/make.log" ninja_progress cmake --build "$work/build" --target libcurl \
    || die "the libcurl build failed (log: $work/make.log). Check that sudo apt-get install gcc-mingw-w64-i686-posix succeeds, then run bash scripts/deps.sh again"
  mkdir -p "$out"
  dll=$(find "$work/build" -name libcurl.dll -print -quit)
  [ -n "$dll" ] || die "the libcurl build made no libcurl.dll (log: $work/make.log)"
  cp "$dll" "$out/libcurl.dll"
  $MINGW_PREFIX-strip "$out/libcurl.dll"
  no_build_path "$work" "$out/libcurl.dll"
  no_build_path "$ssl_dir" "$out/libcurl.dll"
  cp "$work/src/COPYING" "$out/COPYING"
  cp "$work/src.patches" "$out/debian-patches.txt"
  grep -aqF "$text" "$out/libcurl.dll" || die "the built libcurl.dll does not carry its version text '$text'"
  # The DLL may need only OpenSSL's two DLLs and libraries every Windows has.
  imports=$($MINGW_PREFIX-objdump -p "$out/libcurl.dll" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -fu | paste -sd ' ')
  for i in $imports; do
    case "${i,,}" in
      libssl-3.dll|libcrypto-3.dll|kernel32.dll|ws2_32.dll|advapi32.dll|crypt32.dll|bcrypt.dll|msvcrt.dll|user32.dll) ;;
      *) die "the built libcurl.dll imports $i, which the program folder does not hold (imports: $imports)" ;;
    esac
  done
  {
    echo "Package: curl"
    echo "Debian-Version: $curl_version"
    echo "Newest-Listed: ${curl_newest:-$curl_version}"
    echo "Debian-Patches: $(grep -c . "$out/debian-patches.txt" || true) (debian-patches.txt)"
    echo "Debian-Patches-Left-Out: $(patch_list "$work/src.left-out")"
    echo "Recipe: $CURL_RECIPE"
    echo "Build-System: CMake (upstream's CMakeLists.txt; Debian's patches to configure.ac, Makefile.am, ltmain.sh and curl-config.in are applied but act on the autotools build only)"
    echo "Configure: ${configure[*]} -DCMAKE_SHARED_LINKER_FLAGS=-static-libgcc"
    echo "Version-Text: $text"
    echo "OpenSSL-Build: $ssl_build"
    echo "Imports: $imports"
    echo "Compiler: $($MINGW_PREFIX-gcc-posix --version | head -n1)"
    echo "Source-Date-Epoch: $SOURCE_DATE_EPOCH ($(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%dT%H:%M:%SZ), debian/changelog)"
    echo "SHA256-libcurl.dll: $(sha256sum "$out/libcurl.dll" | cut -d' ' -f1)"
    echo "Built: $(date -u +%Y-%m-%dT%H:%M:%SZ)"
  } > "$out/BUILD-INFO"
  echo "$curl_version" > "$out/VERSION"
  folder=$curl_link-$(sanitized "$curl_version")-r$CURL_RECIPE-$(date -u +%Y%m%d%H%M%S)
  mv "$out" "$folder"
  switch_link "$curl_link" "$folder"
  rm -rf "$work" "$work".*
  unset SOURCE_DATE_EPOCH
fi

# Source files of versions apt no longer lists are of no further use.
prune_sources() {  # package
  local pkg=$1 f keep v
  keep=$(apt-cache showsrc --only-source "$pkg" 2>/dev/null | awk '/^Version:/{print $2}')
  for f in "$CACHE/sources/$pkg"/*; do
    [ -f "$f" ] || continue
    local used=0
    for v in $keep; do
      case "$(basename "$f")" in "${pkg}_${v#*:}."*|"${pkg}_$(upstream_of "$v").orig"*) used=1 ;; esac
    done
    [ $used = 1 ] || rm -f "$f"
  done
}
prune_sources openssl
prune_sources libjpeg-turbo
prune_sources curl

summary() {  # link, name
  local info=$1/BUILD-INFO
  printf '%s %s (Debian source, %s patches)' "$2" "$(info_field "$info" Debian-Version)" "$(info_field "$info" Debian-Patches | cut -d' ' -f1)"
}
log "ready: $(summary "$ssl_link" OpenSSL), $(summary "$jpeg_link" libjpeg-turbo), $(summary "$curl_link" libcurl) in $CACHE"
