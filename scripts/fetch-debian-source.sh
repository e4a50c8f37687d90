#!/usr/bin/env bash
# Downloads the newest fetchable version of a Debian source package (its .dsc,
# upstream tarball and Debian changes, checked against apt's signed lists) into
# a folder, and prints that version on standard output.
#
# Usage: fetch-debian-source.sh PACKAGE FOLDER
#
# Versions are tried newest first, by Debian's version order. A version whose
# .dsc and files are already in FOLDER with the checksums the .dsc names is not
# fetched again, so a later run costs one request for each newer version. When the newest listed version cannot be fetched, a warning on
# standard error names both versions, and standard output gets a second line:
#   newest-listed VERSION
# When no version can be fetched, exit 1 with the reason and the fixing command.
set -uo pipefail

pkg=$1
folder=$2
warn() { printf '[deps] WARNING: %s\n' "$*" >&2; }
fail() { printf '[deps] error: %s\n' "$*" >&2; exit 1; }

mkdir -p "$folder" || fail "cannot create $folder"
# apt fetches as the _apt user; a folder it can write avoids its sandbox notice.
if [ "$(id -u)" = 0 ] && id _apt >/dev/null 2>&1; then chown _apt "$folder" 2>/dev/null || true; fi

listed=$(apt-cache showsrc --only-source "$pkg" 2>/dev/null | awk '/^Version:/{print $2}' | sort -u)
if [ -z "$listed" ]; then
  fail "apt lists no source package '$pkg'. Enable deb-src entries for Debian's own suites and refresh the lists:
  bash scripts/enable-deb-src.sh && apt-get update
(or add a line like 'deb-src http://deb.debian.org/debian bookworm main' to /etc/apt/sources.list, then apt-get update)"
fi

# Newest first, by dpkg's version order (epochs, ~ and + as Debian means them).
versions=()
for v in $listed; do
  i=${#versions[@]}
  versions+=("$v")
  while [ "$i" -gt 0 ] && dpkg --compare-versions "${versions[$((i - 1))]}" lt "$v"; do
    versions[$i]=${versions[$((i - 1))]}
    versions[$((i - 1))]=$v
    i=$((i - 1))
  done
done

# True when the version's .dsc and every file it lists are in the folder, whole.
downloaded() {
  local dsc="$folder/${pkg}_${1#*:}.dsc" sums
  [ -f "$dsc" ] || return 1
  sums=$(awk '/^Checksums-Sha256:/ { on = 1; next } /^[^ ]/ { on = 0 } on && NF == 3 { print $1 "  " $3 }' "$dsc")
  [ -n "$sums" ] && (cd "$folder" && sha256sum -c --status <<<"$sums") 2>/dev/null
}

newest=${versions[0]}
failures=()
for v in "${versions[@]}"; do
  if downloaded "$v"; then
    out=""
  else
    printf '[deps] fetching source %s %s\n' "$pkg" "$v" >&2
    out=$(cd "$folder" && apt-get source --download-only -q "$pkg=$v" 2>&1) || out="failed:$out"
  fi
  if [[ $out != failed:* ]]; then
    if [ "$v" != "$newest" ]; then
      warn "$pkg $newest is the newest source listed, but it could not be fetched (${failures[0]#*: }); using $v instead."
      echo "$v"
      echo "newest-listed $newest"
    else
      echo "$v"
    fi
    exit 0
  fi
  reason=$(grep -m1 '^E:' <<<"${out#failed:}" | sed -E 's/^E: *//; s/ *\[IP:[^]]*\]//')
  failures+=("$v: ${reason:-apt-get source failed}")
done

printf '[deps] error: no version of the source package %s could be fetched:\n' "$pkg" >&2
printf '  %s\n' "${failures[@]}" >&2
fail "check the network and apt's sources, then run: apt-get update && bash scripts/deps.sh"
