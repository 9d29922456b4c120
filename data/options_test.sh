#!/bin/bash
# Every option that wav2flash --help lists is completed by its bash
# completion and has an entry in its man page, which names its value as
# --help does; the completion offers no option and the man page has no entry
# of an option that --help does not list. The man page's SYNOPSIS has the
# lines that MAKE_COMPLETION --synopsis makes from the tables, each command
# with every option that it takes, in any order. (--help, the completion,
# those lines and the program's options come from one table, cli/tables.cc;
# the man page is written by hand.)
# usage: options_test.sh WAV2FLASH COMPLETION MAN_PAGE_SOURCE MAKE_COMPLETION
set -u
wav2flash=$1 completion=$2 page=$3 make_completion=$4

help=$("$wav2flash" --help) || { echo "'$wav2flash --help' failed"; exit 1; }
# The option lines of --help: "  -q, --quiet  text", "  --rate HZ    text";
# an option's value, after a space, "=" or "[", is no part of its name.
listed=$(sed -n 's/^  \(-[^ ,]*\(, -[^ ,]*\)*\).*/\1/p' <<<"$help" |
         tr ',' '\n' | sed 's/^ *//; s/[ =[].*//' | grep -vx -- '--')
[ -n "$listed" ] || { echo "no options found in the output of --help"; exit 1; }
# The options that take a value, with its name: "--rate HZ".
valued=$(sed -n 's/^  \(-[^ ,]*, \)*\(--[^ ,=[]*\) \([A-Z][A-Z]*\) .*/\2 \3/p' <<<"$help")
# The names of the entries under OPTIONS in the man page ("*-q*, *--quiet*",
# "*--start* _SECONDS_, *--start=*_SECONDS_"), but for "--".
documented=$(sed -n '/^# OPTIONS/,/^# /p' "$page" | grep -E '^\*-' |
             grep -oE '\*-[^*]*\*' | tr -d '*' | grep -v '=$' | grep -vx -- '--')

. "$completion"
passed=0 failed=0
check() {
  if "$@" >/dev/null; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "$failure"
  fi
}
for option in $listed; do
  failure="'$option' is in --help but not among the options in $completion"
  check grep -qx -- "$option" <<<"$(tr -s ' \n' '\n\n' <<<"$_wav2flash_options")"
  # An entry under OPTIONS begins with the option in bold: "*--rate* _HZ_".
  failure="'$option' is in --help but has no entry in $page"
  check grep -qE -- "^(\*-[^*]*\*, )*\*$option\*" "$page"
done
while read -r option value; do
  failure="'$option' takes $value in --help, but its entry in $page does not name _${value}_"
  check grep -qE -- "^(\*-[^*]*\*, )*\*$option\* _${value}_" "$page"
done <<<"$valued"
for option in $documented; do
  failure="'$option' has an entry in $page but is not in --help"
  check grep -qx -- "$option" <<<"$listed"
done
for option in $_wav2flash_options; do
  failure="'$option' is completed by $completion but not in --help"
  check grep -qx -- "$option" <<<"$listed"
done

synopsis=$("$make_completion" --synopsis) || { echo "'$make_completion --synopsis' failed"; exit 1; }
# The lines under SYNOPSIS in the man page, but for the empty ones.
page_synopsis=$(sed -n '/^# SYNOPSIS/,/^# /{/^#/d;/^$/d;p}' "$page")
while IFS= read -r line; do
  failure="SYNOPSIS in $page lacks the line that the tables make: $line"
  check grep -qxF -- "$line" <<<"$page_synopsis"
done <<<"$synopsis"
while IFS= read -r line; do
  failure="SYNOPSIS in $page has a line that the tables do not make: $line"
  check grep -qxF -- "$line" <<<"$synopsis"
done <<<"$page_synopsis"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
