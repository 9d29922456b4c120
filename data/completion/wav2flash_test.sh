#!/bin/bash
# Tests of the bash completion of wav2flash: the words it offers for each
# command line of a table, in a folder of a few files.
# usage: wav2flash_test.sh COMPLETION [BASH_COMPLETION]
# With BASH_COMPLETION (bash-completion's main script) loaded first, file
# names come from its _filedir; the words offered must be the same.
set -u
completion=$1
if [ $# -gt 1 ]; then
  . "$2" || exit 1
fi
. "$completion" || exit 1

folder=$(mktemp -d) || exit 1
trap 'rm -rf "$folder"' EXIT
cd "$folder" || exit 1
touch song.wav LOUD.WAV tone.bin notes.txt ./-dash.wav 'two words.wav'
mkdir recordings

# Completes a command line as bash does with '=' among the word breaks: the
# words are split at spaces and around '=', and a line that ends in a space
# completes an empty word. Prints the words offered, sorted, one line.
offered() {
  local -a words=() parts
  local word rest
  read -ra parts <<<"$1"
  for word in "${parts[@]}"; do
    while [[ $word == *=* ]]; do
      [[ -n ${word%%=*} ]] && words+=("${word%%=*}")
      words+=("=")
      word=${word#*=}
    done
    [[ -n $word ]] && words+=("$word")
  done
  [[ $1 == *" " ]] && words+=("")
  COMP_WORDS=("${words[@]}")
  COMP_CWORD=$((${#words[@]} - 1))
  COMPREPLY=()
  _wav2flash
  printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd' ' -
}

# command line | the words offered
cases='
wav2flash -|--backup --chip --clock --decode --fit --force --help --info --normalize --pad-to --play --prepare --programmer --quiet --rate --read-chip --start --strict --verify --version --voice --write-chip -V -f -h -p -q
wav2flash --ver|--verify --version
wav2flash --fit |LOUD.WAV notes.txt recordings song.wav tone.bin two words.wav
wav2flash --fit notes.txt |recordings tone.bin
wav2flash --prepare --normalize song.wav |LOUD.WAV recordings song.wav two words.wav
wav2flash --fit --start |
wav2flash --fit --start 1.5 |LOUD.WAV notes.txt recordings song.wav tone.bin two words.wav
wav2flash --clock |12288000 16934400 24576000
wav2flash --pad-to=1|128M 16M
wav2flash --pad-to 8M song.wav |recordings tone.bin
wav2flash |LOUD.WAV recordings song.wav two words.wav
wav2flash so|song.wav
wav2flash song.wav |recordings tone.bin
wav2flash song.wav tone.bin |
wav2flash -q --strict song.wav |recordings tone.bin
wav2flash --info |LOUD.WAV recordings song.wav two words.wav
wav2flash --info song.wav |
wav2flash --decode |recordings tone.bin
wav2flash --decode tone.bin |LOUD.WAV recordings song.wav two words.wav
wav2flash tone.bin --decode |LOUD.WAV recordings song.wav two words.wav
wav2flash --verify tone.bin |LOUD.WAV notes.txt recordings song.wav tone.bin two words.wav
wav2flash --play |LOUD.WAV notes.txt recordings song.wav tone.bin two words.wav
wav2flash --play tone.bin |
wav2flash --write-chip -p |ch341a_spi ft2232_spi linux_spi serprog
wav2flash --write-chip --programmer=s|serprog
wav2flash --write-chip -p ch341a_spi |LOUD.WAV notes.txt recordings song.wav tone.bin two words.wav
wav2flash --write-chip -p ch341a_spi song.wav |
wav2flash --read-chip -p ch341a_spi |recordings tone.bin
wav2flash --read-chip -p ch341a_spi tone.bin |LOUD.WAV notes.txt recordings song.wav tone.bin two words.wav
wav2flash --verify -p ch341a_spi |LOUD.WAV notes.txt recordings song.wav tone.bin two words.wav
wav2flash --verify -p ch341a_spi tone.bin |
wav2flash -p ch341a_spi --verify tone.bin |
wav2flash --verify --programmer ch341a_spi tone.bin |
wav2flash --decode --rate |11025 16000 22050 44100 8000
wav2flash --decode --rate=|11025 16000 22050 44100 8000
wav2flash --decode --rate=4|44100
wav2flash --decode --rate 8000 |recordings tone.bin
wav2flash --decode --rate=8000 tone.bin |LOUD.WAV recordings song.wav two words.wav
wav2flash -- -|-dash.wav
wav2flash -- |-dash.wav LOUD.WAV recordings song.wav two words.wav
wav2flash -- --info |recordings tone.bin
'

passed=0 failed=0
while IFS='|' read -r line expected; do
  [[ -z $line ]] && continue
  got=$(offered "$line")
  if [[ $got == "$expected" ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "'$line': offered [$got], expected [$expected]"
  fi
done <<<"$cases"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
