#!/bin/bash
# scripts/build-windows-deps --dry-run with given source packages
# (WZC_WINDOWS_SOURCES): it takes each package's version from its .dsc, not
# from what this machine has installed, and says where they differ; it
# takes a missing upstream signature, and refuses a folder where a package
# is missing, is there twice, or lacks or has another file than its .dsc
# lists. The packages are small stand-ins, one for each that the script
# builds (those its --dry-run without given sources prints).
# usage: build-windows-deps_test.sh ARCH
set -u
arch=$1
root=$(cd "$(dirname "$0")/.." && pwd)
script="$root/scripts/build-windows-deps"
. "$root/scripts/script_test_checks.sh"

installed=$("$script" --dry-run "$arch" 2>/dev/null) ||
  { echo "FAILED: build-windows-deps --dry-run $arch (this machine's packages)"; exit 1; }
[ -n "$installed" ] || { echo "FAILED: build-windows-deps --dry-run $arch printed nothing"; exit 1; }

# A source package: its .dsc, an orig tarball, and, if asked, an upstream
# signature that the .dsc lists but that is not there.
package() {  # FOLDER PACKAGE VERSION [unsigned]
  orig="${2}_${3%-*}.orig.tar.gz"
  printf '%s %s\n' "$2" "$3" | gzip -n >"$1/$orig"
  {
    printf 'Format: 3.0 (quilt)\nSource: %s\nVersion: %s\nChecksums-Sha256:\n' "$2" "$3"
    printf ' %s %s %s\n' "$(sha256sum <"$1/$orig" | cut -d' ' -f1)" "$(wc -c <"$1/$orig")" "$orig"
    [ "${4:-}" != unsigned ] || printf ' %064d 1 %s.asc\n' 0 "$orig"
  } >"$1/${2}_${3}.dsc"
}
# A folder of every package at its installed version, but the first one's
# at another.
first=$(echo "$installed" | head -n 1 | cut -d' ' -f1)
sources() {  # FOLDER
  mkdir -p "$1"
  echo "$installed" | while read -r pkg ver; do
    if [ "$pkg" = "$first" ]; then ver=$ver+given; fi
    package "$1" "$pkg" "$ver"
  done
}
expected=$(echo "$installed" | sed "1s/\$/+given/")
given=$(echo "$expected" | head -n 1 | cut -d' ' -f2)

# Each case: its name, what it does to a folder of the packages, the status
# of --dry-run on it, and a text its messages must hold.
while IFS='|' read -r name change status text; do
  [ -n "$name" ] || continue
  folder="$work/$name"
  sources "$folder"
  (cd "$folder" && eval "$change") </dev/null
  actual=0
  WZC_WINDOWS_SOURCES="$folder" "$script" --dry-run "$arch" </dev/null >"$folder.out" \
    2>"$folder.err" || actual=$?
  check "$name: status $status (it was $actual)" test "$actual" -eq "$status"
  check "$name: the messages hold '$text'" grep -qF -- "$text" "$folder.err"
  if [ "$status" -eq 0 ]; then
    check "$name: the given versions" test "$(cat "$folder.out")" = "$expected"
  else
    check "$name: nothing printed" test ! -s "$folder.out"
  fi
done <<TABLE
given versions||0|$first: building $given from $work/given versions, not
without a signature|rm ${first}_*.dsc; package . $first $given unsigned|0|.orig.tar.gz.asc is missing
one missing|rm ${first}_*.dsc|1|holds no source package of $first
one twice|package . $first 0.0-1|1|holds more than one source package of $first
a file changed|echo more >>${first}_*.orig.tar.gz|1|$first: a file in $work/a file changed does not match its .dsc
a file missing|rm ${first}_*.orig.tar.gz|1|$first: $work/a file missing lacks ${first}_
TABLE
status=0
WZC_WINDOWS_SOURCES="$work/none" "$script" --dry-run "$arch" >/dev/null 2>"$work/none.err" || status=$?
check "no such folder: refused" test "$status" -eq 1
check "no such folder: named" grep -qF "there is no folder '$work/none'" "$work/none.err"

checks_done
