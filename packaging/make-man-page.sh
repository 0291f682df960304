#!/usr/bin/env bash
# Makes a program's manual page from its own --help and --version with help2man, plus the
# sections of an include file, and compresses it as Debian keeps manual pages.
#
# Usage: make-man-page.sh OUTPUT.1.gz INCLUDE.h2m "NAME LINE" [--verbs TABLE] -- COMMAND...
#
# With --verbs (a table from help-table.sh), the help of every verb follows the program's
# own, one subsection each, so that the page covers every verb and option.
set -euo pipefail
[ $# -ge 5 ] || { echo "usage: $0 OUTPUT INCLUDE NAME [--verbs TABLE] -- COMMAND..." >&2; exit 2; }
output=$1 include=$2 name=$3
shift 3
table=
if [ "$1" = --verbs ]; then table=$2; shift 2; fi
[ "$1" = -- ] || { echo "$0: expected -- before the command" >&2; exit 2; }
shift

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# help2man runs one executable with --help and --version; this one gathers the pages.
{
    echo '#!/usr/bin/env bash'
    echo 'set -euo pipefail'
    printf 'command=(%s)\n' "$(printf '%q ' "$@")"
    printf 'table=%q\n' "$table"
    cat <<'WRAPPER'
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
if [ "$1" = --version ]; then exec "${command[@]}" --version; fi
# "Subcommands" is CLI11's word for them.
"${command[@]}" --help | sed 's/^Subcommands:$/Verbs:/'
[ -n "$table" ] || exit 0
for verb in $(awk '$1 == "verb" { print $2 }' "$table"); do
    echo
    # "Usage: vemra-cli VERB [OPTIONS]:" heads the subsection, the verb's summary (its first
    # line) follows; -h,--help, said once above, and the section labels are left out.
    "${command[@]}" "$verb" --help | awk '
        NR == 1 { summary = $0; next }
        /^Usage: / { sub(/^Usage: /, ""); print $0 ":"; print "  " summary; print ""; next }
        /^(Options|Positionals):$/ || /^ *-h,--help / || /^$/ { next }
        { print }'
done
WRAPPER
} >"$work/help"
chmod +x "$work/help"

# help2man dates the page with SOURCE_DATE_EPOCH when set, which keeps builds reproducible.
help2man --no-info --section 1 --name "$name" --include "$include" --output "$work/page.1" \
    "$work/help"
# The program's name is taken from its --version line; make sure it was understood.
grep -q '^\.TH ' "$work/page.1" || { echo "$0: help2man made no page" >&2; exit 1; }
gzip -9n <"$work/page.1" >"$output.tmp"
mv "$output.tmp" "$output"
