#!/bin/bash
# The bash completion, sourced as bash-completion sources it (extglob on) and asked as bash asks
# it: COMP_WORDS split at "=" as COMP_WORDBREAKS splits them.
set -u
shopt -s extglob
source "$1"
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder" && touch 'a star.png' b.SVG c.txt d.json e.jpg && mkdir frames
failed=0

# Expect WORDS... -- EXPECTED...: the completions of the last word, in any order (bash sorts
# them for display; file names come in the folder's order, which depends on the file system).
expect() {
    local words=() expected=()
    while [[ $1 != -- ]]; do words+=("$1"); shift; done
    shift
    expected=("$@")
    COMP_WORDS=(epitrochoid "${words[@]}")
    COMP_CWORD=${#words[@]}
    COMPREPLY=()
    _epitrochoid
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort)
    if [[ "$got" != "$(printf '%s\n' "${expected[@]}" | sort)" || ${#COMPREPLY[@]} != ${#expected[@]} ]]; then
        echo "epitrochoid ${words[*]}: got [${COMPREPLY[*]}], expected [${expected[*]}]"
        failed=1
    fi
}

expect --gr -- --grid --grid-color=
expect --no -- --no-grid
expect --format = '' -- png svg plotter-svg pdf jpg jpeg bmp webp tif tiff
expect --format = p -- png plotter-svg pdf
expect --format '' -- png svg plotter-svg pdf jpg jpeg bmp webp tif tiff
expect --page-size = A -- A4 A3 A2 A1 A0 AnsiC AnsiD AnsiE
expect --pa -- --page-size=
expect --size = 19 -- 1920x1080
expect -d '' --
expect -o '' -- frames 'a star.png' b.SVG c.txt d.json e.jpg
expect '' -- frames 'a star.png' b.SVG d.json e.jpg
expect --fr -- --frames=
expect --frames = '' --
expect --sk -- --skip-existing
[[ $(complete -p epitrochoid) == 'complete -F _epitrochoid epitrochoid' ]] || { echo "not registered"; failed=1; }
exit $failed
