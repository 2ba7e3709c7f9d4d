#!/bin/bash
# The bash completion of kzb, sourced in bash as bash-completion does, asked for completions of partial
# commands, options, option values and project names (from a data folder made here with kzb add).
#   bash_completion_test.sh KZB COMPLETION
set -u
kzb_dir=$(cd "$(dirname "$1")" && pwd)
completion=$2
export PATH="$kzb_dir:$PATH"
unset KZB_DATA_DIR
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
mkdir "$data/files"
for name in 'My Docs' Music docs2 "O'Brien"; do
  kzb --data-dir "$data" add "$name" --include "$data/files" --dest "$data" >/dev/null || exit 1
done
touch "$data/files/a.zip" "$data/files/b.txt"
mkdir "$data/files/sub"

# shellcheck source=/dev/null
source "$completion"

passed=0
failed=0
# expect "WANTED" WORD...: the sorted completions of the last word, joined by "|", must be WANTED.
expect() {
  local wanted=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _kzb 2>/dev/null
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd '|')
  if [[ $got == "$wanted" ]]; then
    ((passed++))
  else
    ((failed++))
    echo "FAILED: $*: wanted '$wanted', got '$got'"
  fi
}

# Commands and options.
expect 'backup' kzb ba
expect 'rename|restore' kzb re
expect 'backup' kzb help ba
expect '--volume-size' kzb pack --vol
expect '--data-dir' kzb --data
expect '--no-comment|--no-exclude|--no-newer-than|--no-password|--no-paths|--no-recurse|--no-schedule|--no-verify' kzb edit --no-
# Project names, from the folder of --data-dir wherever it stands on the line, either spelling.
expect 'Music|My\ Docs' kzb --data-dir "$data" backup M
expect 'My\ Docs' kzb backup --data-dir "$data" 'My\ '
expect 'docs2' kzb show --data-dir = "$data" d
expect "O\\'Brien" kzb delete --data-dir "$data" O
expect 'My Docs' kzb edit --data-dir "$data" '"My'
expect 'Music|My\ Docs' kzb --data-dir "$data" rename M
expect '' kzb --data-dir "$data" rename Music M
expect '' kzb --data-dir "$data" add M
# A folder whose name has a space, typed with a backslash.
spaced="$data/data folder"
mkdir "$spaced" && cp "$data/project.ini" "$spaced/" || exit 1
expect 'Music|My\ Docs' kzb backup --data-dir "$(printf '%q' "$spaced")" M
# KZB_DATA_DIR names the folder when the line does not.
KZB_DATA_DIR=$data expect 'docs2' kzb backup do
# A folder without projects offers none.
expect '' kzb --data-dir "$data/files" backup ''
# Values of options and file arguments.
expect 'never|newer' kzb extract --overwrite ne
expect 'off|on' kzb settings --scheduling ''
expect 'Friday' kzb add X --weekly F
expect "$data/files/a.zip|$data/files/sub" kzb list "$data/files/"
expect "$data/files/sub" kzb --data-dir "$data/files/s"

echo "$passed passed, $failed failed"
((failed == 0))
