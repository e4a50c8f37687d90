#!/usr/bin/env bash
# Makes apt list Debian's source packages. For every enabled `deb` entry of the
# release's own suites (CODENAME, CODENAME-updates, CODENAME-security) whose
# suite has no enabled `deb-src` entry anywhere yet, a `deb-src` entry is added
# in the file that holds the `deb` entry, in that file's format:
#   - one-line (sources.list, sources.list.d/*.list): a `deb-src` line with the
#     same options, address and components right after the `deb` line;
#   - deb822 (sources.list.d/*.sources): `deb-src` added to the stanza's Types.
# Entries of other suites (other vendors' repositories) are left alone, and so
# is every other byte of the files.
#
# Usage: enable-deb-src.sh [APT_DIR [CODENAME]]
#   APT_DIR defaults to /etc/apt, CODENAME to VERSION_CODENAME of /etc/os-release.
# Prints the path of every file it changed, one a line. Exit 1 with the reason
# when the release is unknown or a file cannot be written.
set -euo pipefail

apt_dir=${1:-/etc/apt}
codename=${2:-}
if [ -z "$codename" ]; then
  codename=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
fi
if [ -z "$codename" ]; then
  echo "enable-deb-src: cannot tell the Debian release (no VERSION_CODENAME in /etc/os-release); name it: $0 $apt_dir bookworm" >&2
  exit 1
fi

files=()
[ -f "$apt_dir/sources.list" ] && files+=("$apt_dir/sources.list")
for f in "$apt_dir"/sources.list.d/*.list "$apt_dir"/sources.list.d/*.sources; do
  [ -f "$f" ] && files+=("$f")
done
[ ${#files[@]} -gt 0 ] || exit 0

# Both programs take: codename, mode ("covered": print the own suites that have
# an enabled deb-src entry; "edit": print the file with the missing deb-src
# entries added) and covered (the suites already covered, space-separated).
common_awk='
  function own(s) { return s == codename || s == codename "-updates" || s == codename "-security" }
  BEGIN { n = split(covered, c, " "); for (i = 1; i <= n; i++) have[c[i]] = 1 }
'

# deb822: stanzas separated by empty lines; field names are case-insensitive;
# a field may go on over lines that start with a blank.
deb822_awk=$common_awk'
  function flush(   i, n, w, t, deb, src, need) {
    if (count == 0) return
    deb = 0; src = 0; need = 0
    n = split(types, w, /[ \t]+/)
    for (i = 1; i <= n; i++) { if (w[i] == "deb") deb = 1; if (w[i] == "deb-src") src = 1 }
    n = split(suites, w, /[ \t]+/)
    for (i = 1; i <= n; i++) {
      if (!own(w[i])) continue
      if (mode == "covered" && src && enabled) print w[i]
      if (mode == "edit" && deb && !src && enabled && !have[w[i]]) need = 1
    }
    for (i = 1; i <= count; i++) {
      t = buf[i]
      if (mode == "edit" && need && i == typesLine) {
        sub(/[ \t]*$/, "", t); t = t " deb-src"
      }
      if (mode == "edit") print t
    }
    if (need) { changed = 1; for (i = 1; i <= n; i++) if (own(w[i])) have[w[i]] = 1 }
    count = 0; types = ""; suites = ""; enabled = 1; last = ""; typesLine = 0
  }
  BEGIN { enabled = 1 }
  /^[ \t]*$/ { flush(); if (mode == "edit") print; next }
  {
    buf[++count] = $0
    if ($0 ~ /^#/) next
    if ($0 ~ /^[ \t]/) { if (last == "types") types = types " " $0; if (last == "suites") suites = suites " " $0; next }
    name = tolower($1); value = $0; sub(/^[^:]*:/, "", value)
    last = ""
    if (name == "types:") { types = value; last = "types"; typesLine = count }
    else if (name == "suites:") { suites = value; last = "suites" }
    else if (name == "enabled:") { enabled = (tolower($2) != "no") }
  }
  END { flush(); exit changed ? 10 : 0 }
'

# One-line format: [deb|deb-src] [ [options] ] address suite components...
oneline_awk=$common_awk'
  {
    line = $0; sub(/#.*/, "", line)
    n = split(line, w, /[ \t]+/)
    i = 1; while (i <= n && w[i] == "") i++
    type = w[i]; i++
    if (w[i] ~ /^\[/) { while (i <= n && w[i] !~ /\]$/) i++; i++ }
    suite = w[i + 1]
    if (mode == "covered") { if (type == "deb-src" && own(suite)) print suite; next }
    print
    if (type == "deb" && own(suite) && !have[suite]) {
      src = $0; sub(/deb/, "deb-src", src); print src
      have[suite] = 1; changed = 1
    }
  }
  END { exit changed ? 10 : 0 }
'

covered_suites() {
  local f
  for f in "${files[@]}"; do
    if [[ $f == *.sources ]]; then
      awk -v codename="$codename" -v mode=covered -v covered= "$deb822_awk" "$f"
    else
      awk -v codename="$codename" -v mode=covered -v covered= "$oneline_awk" "$f"
    fi
  done | sort -u | tr '\n' ' '
}

tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
for f in "${files[@]}"; do
  program=$oneline_awk
  [[ $f == *.sources ]] && program=$deb822_awk
  status=0
  awk -v codename="$codename" -v mode=edit -v covered="$(covered_suites)" "$program" "$f" > "$tmp" || status=$?
  [ $status = 0 ] && continue
  [ $status = 10 ] || { echo "enable-deb-src: cannot read $f" >&2; exit 1; }
  # Written in place: the file keeps its owner and permissions.
  if ! cat "$tmp" > "$f"; then
    echo "enable-deb-src: cannot write $f (run as root)" >&2
    exit 1
  fi
  echo "$f"
done
