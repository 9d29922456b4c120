#!/bin/bash
# scripts/windows-notices on the link maps of the Windows build: the parts
# with notices of their own that the maps show get them, each with its text
# as its source ships it, and a program with libflashrom is told to be under
# the GNU GPL version 2, with the version of the GPL of each of its files;
# an object of a library that its table does not know fails the notices, by
# its name, and so does libflashrom in one program with libsndfile or
# libsoxr.
# usage: windows-notices_test.sh ARCH MAP... (one of a program with
# libflashrom)
set -u
arch=$1
shift
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/script_test_checks.sh"

notices="$work/THIRD-PARTY-NOTICES.txt"
if ! "$root/scripts/windows-notices" --notices "$arch" "$notices" "$@" 2>"$work/stderr"; then
  cat "$work/stderr"
  echo "FAILED: scripts/windows-notices --notices $arch on $*"
  exit 1
fi

# An object the maps show (a pattern of the linked list's second column),
# the notices it must carry, and a line of their text.
while IFS='|' read -r object carries line; do
  [ -n "$object" ] || continue
  check "$object carries '$carries'" \
    awk -F'\t' -v object="$object" -v carries="$carries" '
      $2 ~ object && $4 == carries { found = 1 } END { exit !found }' \
      "$notices.linked"
  check "the notices of $object hold '$line'" grep -qF -- "$line" "$notices"
done <<'TABLE'
^libsndfile\.a\(alac_decoder\.c\.obj\)$|alac|TERMS AND CONDITIONS FOR USE, REPRODUCTION, AND DISTRIBUTION
^libsndfile\.a\(alac_decoder\.c\.obj\)$|alac|Copyright (c) 2011 Apple Inc. All rights reserved.
^libsndfile\.a\(code\.c\.obj\)$|gsm610|Copyright 1992, 1993, 1994 by Jutta Degener and Carsten Bormann,
^libsndfile\.a\(g72x\.c\.obj\)$|libsndfile g72x|This source code is a product of Sun Microsystems, Inc. and is provided
^libsndfile\.a\(ogg_opus\.c\.obj\)$|libsndfile libsndfile-xiph|Copyright (c) 1994-2013 Xiph.Org Foundation and contributors
^libsndfile\.a\(sndfile\.c\.obj\)$|libsndfile|GNU LESSER GENERAL PUBLIC LICENSE
^libsoxr\.a\(pffft32s\.c\.obj\)$|libsoxr pffft|Copyright (c) 2004 the University Corporation for Atmospheric
^libsoxr\.a\(fft4g64\.c\.obj\)$|libsoxr fft4g|Copyright Takuya OOURA, 1996-2001.
^libvorbis\.a\(lpc\.c\.obj\)$|vorbis vorbis-lpc|are derived from code written by Jutta Degener and Carsten Bormann;
^libSDL2\.a\(yuv_rgb\.c\.obj\)$|sdl2 yuv2rgb|Copyright (c) 2016, Adrien Descamps
^libflashrom\.a\(spi25\.o\)$|flashrom|Version 2, June 1991
^libflashrom\.a\(fmap\.o\)$|flashrom flashrom-fmap|Copyright 2018-present, Facebook Inc.
^libusb-1\.0\.a\(windows_winusb\.o\)$|libusb|Version 2.1, February 1999
^libftdi1\.a\(ftdi\.c\.obj\)$|libftdi1|The C library "libftdi1" is distributed under the
^libmingwex\.a\(.*-getopt\.o\)$|getopt|Copyright (c) 2002 Todd C. Miller <Todd.Miller@courtesan.com>
^libmingwex\.a\(.*-strtok_r\.o\)$|strtok_r|The Regents of the University of California.  All rights reserved.
^libmingwex\.a\(.*-strtodg\.o\)$|mingw-w64 gdtoa|Copyright (C) 1997, 1998, 1999, 2000, 2001 by Lucent Technologies
^libmingwex\.a\(.*-mingw_pformat\.o\)$|mingw-w64 gdtoa mingw-marshall|Written by Keith Marshall <keithmarshall@users.sourceforge.net>
^libmingw32\.a\(.*-crt_handler\.o\)$|mingw-w64|5. If any files are modified, you must cause the modified files to carry
^libpthread\.a\(.*-mutex\.o\)$|winpthreads|Copyright (c) 2015 Intel Corporation
^libpthread\.a\(.*-thread\.o\)$|winpthreads|(C) 2010 Lockless Inc.
^libkernel32\.a\(.*\)$|mingw-w64|This file has no copyright assigned and is placed in the Public Domain.
^libstdc\+\+\.a\(.*\)$|libstdc++ gcc|Hewlett-Packard Company makes no
^libgcc\.a\(.*\)$|gcc|GCC RUNTIME LIBRARY EXCEPTION
^crtbegin\.o$|gcc|GNU GENERAL PUBLIC LICENSE
TABLE
check "every linked object has its notices" awk -F'\t' '$4 == "" { exit 1 }' "$notices.linked"

# The program with libflashrom: under the GPL version 2 as a whole; of its
# files, those whose notice says "version 2" alone listed as such, and
# those that allow any later version apart.
chip_map=$(grep -l 'libflashrom\.a(' "$@" | head -n 1)
chip=$(basename "$chip_map" .map)
flat=$(tr -s ' \n' '  ' <"$notices")
check "$chip is under the GNU GPL version 2" \
  grep -qE "(^| )([^ ]*, )*$chip(, [^ ]*)*: the GNU General Public License, version 2, as a whole" \
  <<<"$flat"
only=$(awk '/^Version 2 only:$/ { on = 1; next } on && /^$/ { exit } on' "$notices")
check "spi25.c is under version 2 only" grep -q 'spi25\.c' <<<"$only"
check "flashrom.c is not under version 2 only" test -z "$(grep 'flashrom\.c' <<<"$only")"
later=$(awk '/^Version 2 or \(at your option\) any later version:$/ { on = 1; next } on && /^$/ { exit } on' "$notices")
check "flashrom.c is under version 2 or later" grep -q 'flashrom\.c' <<<"$later"

# A map with one archive member more, as if a symbol of the program's own
# object had pulled it in (and its paths made absolute, since they are
# relative to the folder of the program's link).
with_member() {  # MAP MEMBER SYMBOL OUT
  awk -v member="$2" -v symbol="$3" -v from="$(cd "$(dirname "$1")" && pwd)/" '
    /^[^ \t\/][^ \t]*\(/ { $0 = from $0 }
    /^LOAD [^\/]/ { $2 = from $2 }
    { print }
    /^Archive member included/ {
      getline; print; print member; print "                              main.o (" symbol ")"
    }' "$1" >"$4"
}

# A library's member that no row of the table knows: the first map, with
# one member more, of an archive of its own.
triple=$arch-w64-mingw32
echo 'int wzc_mystery;' >"$work/mystery.c"
"$triple-gcc-posix" -c "$work/mystery.c" -o "$work/mystery.o" &&
  "$triple-ar" rc "$work/libmystery.a" "$work/mystery.o" ||
  { echo "FAILED: the archive of the unknown member could not be made"; exit 1; }
mkdir -p "$work/map"
with_member "$1" "$work/libmystery.a(mystery.o)" wzc_mystery "$work/map/$(basename "$1")"
status=0
"$root/scripts/windows-notices" --notices "$arch" "$work/unknown.txt" "$work/map/$(basename "$1")" \
  >/dev/null 2>"$work/unknown.stderr" || status=$?
check "an unknown member fails the notices" test "$status" -eq 1
check "the failure names the unknown member" grep -qF "libmystery.a(mystery.o)" "$work/unknown.stderr"
check "the failure names nothing else" test "$(grep -c '^  ' "$work/unknown.stderr")" -eq 1
check "no notices are written for it" test ! -e "$work/unknown.txt"

# Objects that no program holds together: the chip program's map with a
# member of libsndfile (its ALAC decoder, under the Apache License) or of
# libsoxr, and wav2flash.exe's with one of libflashrom.
deps=$root/build-windows-$arch/deps/prefix/lib
while IFS='|' read -r name map member; do
  [ -n "$name" ] || continue
  mkdir -p "$work/$name"
  with_member "$map" "$deps/$member" wzc_together "$work/$name/$(basename "$map")"
  status=0
  "$root/scripts/windows-notices" --notices "$arch" "$work/$name.txt" "$work/$name/$(basename "$map")" \
    >/dev/null 2>"$work/$name.stderr" || status=$?
  check "$name: fails the notices" test "$status" -eq 1
  check "$name: the failure names $member" grep -qF "$(basename "$member")" "$work/$name.stderr"
  check "$name: no notices are written" test ! -e "$work/$name.txt"
done <<TABLE
chip program with libsndfile|$chip_map|libsndfile.a(alac_decoder.c.obj)
chip program with libsoxr|$chip_map|libsoxr.a(soxr.c.obj)
wav2flash.exe with libflashrom|$1|libflashrom.a(fmap.o)
TABLE

checks_done
