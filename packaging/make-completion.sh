#!/usr/bin/env bash
# Writes a completion script: TEMPLATE with @VEMRA_CLI_TABLE@ replaced by the table that
# help-table.sh made from vemra-cli's help.
# Usage: make-completion.sh TABLE TEMPLATE OUTPUT
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 TABLE TEMPLATE OUTPUT" >&2; exit 2; }
table=$1 template=$2 output=$3
# The table sits between single quotes in the script.
if grep -q "'" "$table"; then
    echo "$0: a quote in the help of vemra-cli: $(grep "'" "$table" | head -1)" >&2
    exit 1
fi
awk -v table="$table" '
    /@VEMRA_CLI_TABLE@/ {
        split($0, around, /@VEMRA_CLI_TABLE@/)
        printf "%s", around[1]
        first = 1
        while ((getline line < table) > 0) { printf "%s%s", (first ? "" : "\n"), line; first = 0 }
        print around[2]
        next
    }
    { print }' "$template" >"$output.tmp"
mv "$output.tmp" "$output"
