#!/usr/bin/env bash
# Checks the folder that scripts/run.sh writes when there is no display: every file is there
# and holds what it claims, and the files agree with each other (the summary's table with its
# JSON, each graph's report with its points). Prints one line per check; exits 1 on the first
# failure, naming it.
#
#     bash scripts/check-run-results.sh RESULTS_DIR
set -euo pipefail
dir=${1:?usage: check-run-results.sh RESULTS_DIR}

fail() { echo "check-run-results: FAIL: $*" >&2; exit 1; }
pass() { echo "check-run-results: ok: $*"; }

for f in info.txt summary.txt summary.json summary.png latency-report.txt latency-chart.png \
    latency-points.csv bandwidth-report.txt bandwidth-chart.png bandwidth-points.csv; do
    [ -s "$dir/$f" ] || fail "$f is missing or empty"
done

grep -q '^Memory Latency and Bandwidth Tests (Version ' "$dir/info.txt" ||
    fail "info.txt has no caption line"
grep -Eq '^Clock speed: [0-9][^ ]* Hz$' "$dir/info.txt" || fail "info.txt has no measured clock"
pass "info.txt: caption and clock"

# The summary: a complete result whose table's Memory latency is its JSON's, as printed.
json="$dir/summary.json"
[ "$(jq -r '.format, .test, .complete' "$json" | paste -sd' ')" = "vemra-result summary true" ] ||
    fail "summary.json is not a complete summary result"
json_memory_ns=$(jq -r '[.points[] | select(.kernel == "latency")] | max_by(.bytes) | .value' "$json")
table_memory_ns=$(awk '$1 == "Memory" { print $2; exit }' "$dir/summary.txt")
[ -n "$table_memory_ns" ] || fail "summary.txt has no Memory row"
levels=$(jq -r '[.points[] | select(.kernel == "latency")] | length' "$json")
[ "$levels" -ge 2 ] || fail "summary.json holds $levels latency rows"
awk -v t="${table_memory_ns%\?}" -v j="$json_memory_ns" \
    'BEGIN { d = (t - j) / j; if (d < 0) d = -d; exit !(t > 0 && d < 0.001) }' ||
    fail "summary.txt's Memory latency $table_memory_ns is not the JSON's $json_memory_ns"
pass "summary: table and JSON agree (Memory $table_memory_ns ns)"

# A PNG of real size with more than a background and one colour of ink.
check_png() {
    local file=$1 shape
    shape=$(identify -format '%m %w %h %k' "$file" 2>/dev/null) || fail "$file is not an image"
    read -r format width height colours <<<"$shape"
    [ "$format" = PNG ] || fail "$file is $format, not PNG"
    [ "$width" -ge 200 ] && [ "$height" -ge 150 ] || fail "$file is only ${width}x$height"
    [ "$colours" -ge 3 ] || fail "$file holds $colours colours: nothing drawn"
    pass "$(basename "$file"): PNG ${width}x$height, $colours colours"
}
check_png "$dir/summary.png"
check_png "$dir/latency-chart.png"
check_png "$dir/bandwidth-chart.png"

# A graph: its report's rows are its CSV's points, in order, as the report rounds them.
check_graph() {
    local name=$1 title=$2 rows=$3 report="$dir/$1-report.txt" csv="$dir/$1-points.csv"
    # The reports end their lines with CR LF.
    [ "$(head -1 "$report" | tr -d '\r')" = "$title" ] || fail "$name-report.txt does not start with '$title'"
    [ "$(head -1 "$csv")" = "label,value" ] || fail "$name-points.csv has no 'label,value' header"
    local report_rows csv_rows
    report_rows=$(awk 'seen && NF == 2 { print $1 + 0, $2 } /^========/ { seen = 1 }' \
        <(tr -d '\r' <"$report"))
    csv_rows=$(tail -n +2 "$csv" | awk -F, '{ printf "%s %.2f\n", $1 + 0, $2 }')
    [ "$(wc -l <<<"$report_rows")" -eq "$rows" ] ||
        fail "$name-report.txt holds $(wc -l <<<"$report_rows") points, not $rows"
    [ "$report_rows" = "$csv_rows" ] || fail "$name-report.txt and $name-points.csv differ"
    awk '$2 <= 0 { exit 1 }' <<<"$report_rows" || fail "$name-report.txt holds a point <= 0"
    pass "$name: report and CSV hold the same $rows points"
}
check_graph latency "Memory Latency Output File" 512
check_graph bandwidth "Repeatable Memory Bandwidth Output File" \
    "$(($(wc -l <"$dir/bandwidth-points.csv") - 1))"
echo "check-run-results: every file of $dir checked"
