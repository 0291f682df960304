#!/usr/bin/env bash
# Reads what vemra-cli says of itself (`vemra-cli --help`, `vemra-cli VERB --help`) and prints
# one line per verb, option and positional argument, for the shell completions and the manual
# page, so that neither can drift from the program:
#
#   verb NAME
#   option VERB NAMES KIND [VALUES...]      VERB "-" for the options before the verb
#   positional VERB NAME KIND [VALUES...]
#
# NAMES are the option's spellings joined by commas (-h,--help). KIND is flag (takes no
# value), file, dir (a folder), choice (one of VALUES), list (comma-separated VALUES) or value (anything).
# Usage: help-table.sh COMMAND...   (the command that runs vemra-cli, e.g. an emulator first)
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 VEMRA-CLI-COMMAND..." >&2; exit 2; }

# One help text in, table lines out. Sections are the lines "Name:" at the left margin; an
# entry is an indented line, "  NAMES [TYPE] [REQUIRED|Excludes: ...]  description", whose
# description may sit on the next line when the names are long.
parse() {
    awk -v verb="$1" '
    function flush() {
        if (names == "")
            return
        kind = "value"; values = ""
        if (type == "")
            kind = "flag"
        else if (type ~ /^(FILE|PATH)$/)
            kind = "file"
        else if (type == "DIR")
            kind = "dir"
        else if (type ~ /\{.*\}/) {
            # CLI11 shows a set check as TEXT:{a,b}
            values = type; sub(/^[^{]*\{/, "", values); sub(/\}.*$/, "", values)
            gsub(/, */, " ", values); kind = "choice"
        } else if (type ~ /\|/) {
            values = type; gsub(/\|/, " ", values); kind = "choice"
        } else if (desc ~ /list of [a-z0-9-]+(, [a-z0-9-]+)+/) {
            values = desc; sub(/^.*list of /, "", values)
            n = split(values, words, /, /); values = ""
            for (i = 1; i <= n; i++) {
                w = words[i]; sub(/[ (].*$/, "", w)
                values = values (i > 1 ? " " : "") w
                if (words[i] != w) break
            }
            kind = "list"
        }
        print what, verb, names, kind (values == "" ? "" : " " values)
        names = ""
    }
    /^[A-Z][A-Za-z ]*:$/ { flush(); section = $0; next }
    /^$/ { flush(); next }
    /^[^ ]/ { flush(); section = ""; next }
    section ~ /^(Subcommands|Verbs|Commands):$/ {
        sub(/,$/, "", $1)
        if (verb == "-")
            print "verb", $1
        next
    }
    section ~ /^(Options|Positionals):$/ {
        line = $0; sub(/^ +/, "", line)
        # A line indented further continues the description of the entry above.
        if ($0 ~ /^       / && names != "") {
            desc = (desc == "" ? line : desc " " line)
            next
        }
        flush()
        what = (section == "Positionals:" ? "positional" : "option")
        head = line; desc = ""
        if (match(line, /   */)) {
            head = substr(line, 1, RSTART - 1)
            desc = substr(line, RSTART + RLENGTH)
        }
        n = split(head, tokens, / /)
        names = tokens[1]; type = ""
        if (n >= 2 && tokens[2] !~ /^(REQUIRED|Excludes:|Needs:|\[)/) type = tokens[2]
        next
    }
    END { flush() }'
}

run() { QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$@"; }

top=$(run "$@" --help)
table=$(parse - <<<"$top")
[ -n "$table" ] || { echo "$0: no verbs or options found in the help of $*" >&2; exit 1; }
printf '%s\n' "$table"
for verb in $(awk '$1 == "verb" { print $2 }' <<<"$table"); do
    run "$@" "$verb" --help | parse "$verb"
done
