#!/usr/bin/env bash
# The options --help lists are the options the manual page describes (the tags of its OPTIONS
# section), and every option the README's examples use is one of them.
#   test_options_doc.sh PROGRAM MANPAGE README
set -euo pipefail
program=$1 manpage=$2 readme=$3

# Option lines of --help: indented, up to the first paragraph after them.
help=$(QT_QPA_PLATFORM=offscreen "$program" --help | awk '/^  +-/{print}' |
    grep -oE '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,' | sort -u)
# Tags of the manual page's OPTIONS section: the line after each .TP, "\-" unescaped.
man=$(awk '/^\.SH OPTIONS/{f=1; next} /^\.SH/{f=0} f && prev == ".TP" {print} {prev = $0}' "$manpage" |
    sed 's/\\-/-/g; s/\\f[BIRP]//g' | grep -oE '(^|[ ,"])--?[a-z][a-z-]*' | tr -d ' ,"' | sort -u)
# The README's examples: each command line's words from "epitrochoid" to the next pipe.
readme_options=$(grep -E '^    .*epitrochoid ' "$readme" | sed 's/^.*epitrochoid //; s/|.*//' |
    grep -oE '(^| )--?[a-z][a-z-]*' | tr -d ' ' | sort -u)

status=0
if [ "$help" != "$man" ]; then
    echo "--help and the manual page list different options (< --help only, > manual page only):"
    diff <(echo "$help") <(echo "$man") | grep '^[<>]' || true
    status=1
fi
unknown=$(comm -23 <(echo "$readme_options") <(echo "$help"))
if [ -n "$unknown" ]; then
    echo "the README's examples use options --help does not list:" $unknown
    status=1
fi
[ "$status" = 0 ] && echo "$(echo "$help" | wc -l) options agree in --help, the manual page and the README's examples"
exit $status
