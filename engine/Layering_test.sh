#!/usr/bin/env bash
# The engine's folders form no include cycle. A file may include a header of a
# folder above its own only when that folder's own files include nothing from
# below it (engine/scan's pattern library is such a leaf; engine/, which holds the
# engine object over every command family, is not). engine/core, which every
# family uses, includes no other engine folder. Nor do folders of which neither
# holds the other (siblings such as engine/repair/driver and engine/repair/registry,
# or cousins) include each other round a circle, directly or through others.
# Prints each offending line (and each circle) and fails when there is one.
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

# The includes between folders of which neither holds the other, as "from to" pairs,
# and every circle among them (a folder that reaches itself), found by closing the
# relation over the folders (few enough for a plain closure).
edges=$(find engine -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) -print0 |
    xargs -0 grep -HE '^#include "engine/' |
    sed -E 's|^([^:]*)/[^/:]*:#include "([^"]*)/[^/"]*".*|\1 \2|' |
    awk '$1 != $2 && index($1 "/", $2 "/") != 1 && index($2 "/", $1 "/") != 1' | sort -u)
circles=$(printf '%s\n' "$edges" | awk '
    NF == 2 { reach[$1, $2] = 1; via[$1, $2] = $2; nodes[$1] = 1; nodes[$2] = 1 }
    END {
        for (k in nodes) for (i in nodes) if ((i, k) in reach) for (j in nodes)
            if ((k, j) in reach && !((i, j) in reach)) { reach[i, j] = 1; via[i, j] = via[i, k] }
        for (i in nodes) if ((i, i) in reach) {
            path = i; n = via[i, i]
            for (step = 0; n != i && step < 50; ++step) { path = path " -> " n; n = via[n, i] }
            print path " -> " i
        }
    }' | sort)
if [[ -n "$circles" ]]; then
    printf 'folders that include each other round a circle: %s\n' $'\n'"$circles"
    status=1
fi
exit $status
