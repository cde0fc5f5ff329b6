#!/bin/sh
# Fails when a folder of the client includes a header of a folder above it
# (or of a sibling page): includes only point down the layers README.md
# names. Usage: check_layers.sh <source folder>
set -u
root=${1:-.}

# Rank of each client folder, lowest first. The pages share one rank and
# never include one another; updater/ is the separate updater library, which
# only the program's entry (app/) talks to.
rank() {
    case "$1" in
    core | updater) echo 0 ;;
    platform) echo 1 ;;
    store) echo 2 ;;
    net) echo 3 ;;
    download) echo 4 ;;
    shell) echo 5 ;;
    web | downloadview | player | history) echo 6 ;;
    app) echo 7 ;;
    *) echo "" ;;
    esac
}

status=0
checked=0
for folder in core updater platform store net download shell web downloadview player history app; do
    [ -d "$root/$folder" ] || continue
    own=$(rank "$folder")
    # Every quoted include naming a folder: "<file>:<line>:<folder>".
    hits=$(grep -rnoE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[a-z_]+/' "$root/$folder" \
        --include='*.h' --include='*.cpp' --include='*.ui' 2>/dev/null |
        sed -E 's/#[[:space:]]*include[[:space:]]+"([a-z_]+)\/$/\1/; s/:[[:space:]]*/:/2')
    for hit in $hits; do
        target=${hit##*:}
        where=${hit%:*}
        checked=$((checked + 1))
        [ "$target" = "$folder" ] && continue
        theirs=$(rank "$target")
        if [ -z "$theirs" ]; then
            echo "outside the client's layers: ${where#$root/} includes $target/"
            status=1
        elif [ "$theirs" -ge "$own" ]; then
            echo "upward include: ${where#$root/} ($folder/) includes $target/"
            status=1
        fi
    done
done

if [ "$checked" -eq 0 ]; then
    echo "no includes found under $root: wrong folder?"
    exit 1
fi
[ "$status" -eq 0 ] && echo "layers: $checked includes checked, all point down"
exit $status
