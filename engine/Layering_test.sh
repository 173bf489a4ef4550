#!/usr/bin/env bash
# The engine's folders form no include cycle. A file may include a header of a
# folder above its own only when that folder's own files include nothing from
# below it (engine/scan's pattern library is such a leaf; engine/, which holds the
# engine object over every command family, is not). engine/core, which every
# family uses, includes no other engine folder. Prints each offending line and
# fails when there is one.
set -u
root="${1:?usage: Layering_test.sh <source root>}"
cd "$root" || exit 2

# True when a file directly in folder $1 includes a header of one of its sub-folders.
declare -A below
includesBelow() {
    if [[ -z "${below[$1]:-}" ]]; then
        below[$1]=no
        grep -qsE "^#include \"$1/[^\"]+/" "$1"/*.h "$1"/*.cpp "$1"/*.c && below[$1]=yes
    fi
    [[ "${below[$1]}" == yes ]]
}

status=0
while IFS= read -r file; do
    folder=${file%/*}
    while IFS= read -r line; do
        [[ "$line" =~ \"([^\"]+)\" ]] || continue
        included=${BASH_REMATCH[1]}
        includedFolder=${included%/*}
        if [[ "$folder" == "$includedFolder"/* ]] && includesBelow "$includedFolder"; then
            echo "$file:${line%%:*}: includes $included of a folder above it that includes its sub-folders"
            status=1
        elif [[ "$folder" == engine/core* && "$includedFolder" != engine/core* ]]; then
            echo "$file:${line%%:*}: engine/core includes $included"
            status=1
        fi
    done < <(grep -nE '^#include "engine/' "$file")
done < <(find engine -mindepth 2 -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) | sort)
exit $status
