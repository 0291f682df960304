#!/usr/bin/env bash
# help-table.sh reads every form of entry CLI11 prints (see fake-cli.sh) into the table the
# completion and the manual page are made from.
# Usage: help_table_test.sh HELP-TABLE-SCRIPT
set -euo pipefail
here=$(dirname "$0")
expected="option - -h,--help flag
option - -V,--version flag
verb run
verb show
option run -h,--help flag
option run --mode choice fast slow
option run --kinds list alpha beta gamma-2
option run --threads value
option run -o,--output file
option run --into dir
option run --size value
option run --dry-run flag
option run --level choice 1 2 3
positional show INPUT file
option show -h,--help flag"
got=$(bash "$1" "$here/fake-cli.sh")
if [ "$got" != "$expected" ]; then
    echo "FAIL: the table differs (- expected, + got):"
    diff <(echo "$expected") <(echo "$got") || true
    exit 1
fi
# A command whose help lists nothing is refused rather than giving an empty completion.
if bash "$1" true 2>/dev/null; then
    echo "FAIL: an empty help made a table"
    exit 1
fi
echo "table as expected"
