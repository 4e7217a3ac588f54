#!/usr/bin/env bash
# The floors of src/ (src/README.md tells what each folder owns). A file may include the
# headers of its own folder and of the folders on lower floors; never those of a folder
# above it, nor of another folder on its own floor. Only core talks to the interpreter.
# Prints every include that breaks this and fails; run by ctest as "layers".
#
#   bash tools/check_layers.sh [SRC_DIR]
set -euo pipefail
src=${1:-$(cd "$(dirname "$0")/../src" && pwd)}

declare -A floor=(
  [core/os]=0
  [core]=1
  [message]=2
  [config]=3
  [bases]=4 [nodelist]=4 [select]=4 [support]=4
  [bases/fido]=5 [bases/jam]=5 [bases/outbound]=5 [bases/pkt]=5 [bases/squish]=5
  [bases/text]=5
  [operations]=6 [outbound]=6
  [.]=7  # the top: wiring, run lifecycle, function table
)

# Folders that build on one folder beside them on their floor, one way only: outbound areas
# are packets and packets appended to, read and written with the packet kind's machinery.
declare -A leans_on=([bases/outbound]=bases/pkt)

# Includes that still go up, each to be removed with the change that ends it
# (entries: ["FILE HEADER"]=1).
declare -A allowed=()

bad=0
report() {
  echo "$1" >&2
  bad=1
}

# The folder of a path below src/ into $dir ("." for the top) and its name into $name.
folder_of() {
  if [[ $1 == */* ]]; then dir=${1%/*}; else dir=.; fi
  if [[ $dir == . ]]; then name="the top"; else name=$dir; fi
}

cd "$src"
sources=$(find . -type f \( -name '*.cc' -o -name '*.h' \) | sed 's|^\./||' | sort)

for file in $sources; do
  folder_of "$file"
  [[ -n ${floor[$dir]+set} ]] ||
    report "$file: folder $dir has no floor (add it to tools/check_layers.sh and src/README.md)"
done

# Every quoted include, as "file:#include "header"".
while IFS= read -r line; do
  file=${line%%:*}
  header=${line#*\"}
  header=${header%%\"*}
  folder_of "$file"
  from=$dir from_name=$name
  folder_of "$header"
  to=$dir to_name=$name
  [[ $to == "$from" || -z ${floor[$from]+set} ]] && continue
  [[ -n ${allowed["$file $header"]+set} ]] && continue
  if [[ -z ${floor[$to]+set} ]]; then
    report "$file: includes $header, from folder $to_name, which has no floor"
  elif ((floor[$to] > floor[$from])); then
    report "$file: includes $header, a floor above ($to_name above $from_name)"
  elif ((floor[$to] == floor[$from])) && [[ ${leans_on[$from]:-} == "$to" && ${leans_on[$to]:-} != "$from" ]]; then
    continue
  elif ((floor[$to] == floor[$from])); then
    report "$file: includes $header, beside it on its floor ($to_name beside $from_name)"
  fi
done < <(grep -HE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' $sources)

for file in $(grep -lE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<rexxsaa\.h>' $sources); do
  folder_of "$file"
  [[ $dir == core ]] || report "$file: includes the interpreter's header, which only core may"
done

for file in $(grep -lE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(unistd|fcntl|dirent|spawn|utime|poll)\.h>|^[[:space:]]*#[[:space:]]*include[[:space:]]*<sys/' $sources); do
  [[ $file == core/os/* ]] || report "$file: includes a system-call header, which only core/os may"
done

if ((bad)); then
  echo "layers: includes that break the floors of src/ (see src/README.md)" >&2
  exit 1
fi
echo "layers: every include goes down a floor"
