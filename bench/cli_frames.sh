#!/bin/sh
# The frames of an animation of 视距 from 10 in steps of 0.5, 1920 × 1080 PNG, as the command line
# writes them: "series" in one process (-d 10:END:0.5), "singles" in one process a frame. Timed
# from outside, one against the other:
#   hyperfine --runs 3 'bench/cli_frames.sh build/epitrochoid singles 181' \
#       'bench/cli_frames.sh build/epitrochoid series 181'
set -eu
program=$1 how=$2 frames=${3:-181}
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
end=$(awk -v n="$frames" 'BEGIN { print 10 + (n - 1) * 0.5 }')
unset DISPLAY WAYLAND_DISPLAY
case $how in
series)
    "$program" -d "10:$end:0.5" --size 1920x1080 -o "$folder/frame-%04d.png" ;;
singles)
    i=0
    while [ "$i" -lt "$frames" ]; do
        "$program" -d "$(awk -v i="$i" 'BEGIN { print 10 + i * 0.5 }')" --size 1920x1080 \
            -o "$folder/frame-$(printf %04d "$i").png"
        i=$((i + 1))
    done ;;
*)
    echo "usage: $0 PROGRAM series|singles [FRAMES]" >&2
    exit 2 ;;
esac
[ "$(ls "$folder" | wc -l)" -eq "$frames" ]
