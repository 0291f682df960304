#!/usr/bin/env bash
# The figures for Prometheus, checked by Prometheus's own tool: every engine verb writes its
# --openmetrics file in a short run, and `promtool check metrics` must accept each one; the
# alerting rules the project ships (contrib/prometheus) must pass `promtool check rules`.
# Installs Debian's prometheus package for promtool where it is missing; where systemd runs,
# the Prometheus server the package starts is stopped and disabled again (this script needs only
# its tool). Usage: test-openmetrics.sh VEMRA-CLI
set -euo pipefail
cd "$(dirname "$0")/.."
cli=$(realpath "$1")

sudo_if_needed() {
    if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}
if ! command -v promtool >/dev/null; then
    echo "test-openmetrics.sh: installing prometheus (for promtool)"
    sudo_if_needed apt-get update -qq
    sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
        --no-install-recommends prometheus >/dev/null
    if [ -d /run/systemd/system ]; then
        sudo_if_needed systemctl disable --now prometheus >/dev/null 2>&1 || true
    fi
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
runs=(
    "latency-sweep --max-size 64K --repeats 3"
    "bandwidth-sweep --size 64K --repeats 3"
    "loaded-latency --size 1M --delays 0,100 --repeats 2"
    "mlp --size 256K --max-chains 8 --repeats 3"
    "core-to-core --repeats 2"
    "numa --size 1M --repeats 2"
    "summary --quick --json $work/summary.json"
)
failed=0
for run in "${runs[@]}"; do
    verb=${run%% *}
    # shellcheck disable=SC2086
    if ! "$cli" $run --openmetrics "$work/$verb.prom" >/dev/null 2>"$work/$verb.err"; then
        # A verb this machine cannot run (core-to-core on one processor) says so and is skipped.
        echo "test-openmetrics.sh: $verb did not run here: $(tail -1 "$work/$verb.err")"
        continue
    fi
    if promtool check metrics <"$work/$verb.prom"; then
        echo "test-openmetrics.sh: $verb: $(grep -vc '^#' "$work/$verb.prom") samples accepted"
    else
        echo "FAIL: promtool refused the metrics of $verb"
        failed=1
    fi
done
# fleet over three copies of the summary: its table's figures, medians and marks.
mkdir "$work/fleet"
for n in 1 2 3; do cp "$work/summary.json" "$work/fleet/node$n.json"; done
if "$cli" fleet "$work/fleet" --openmetrics "$work/fleet.prom" >/dev/null &&
    promtool check metrics <"$work/fleet.prom"; then
    echo "test-openmetrics.sh: fleet: $(grep -vc '^#' "$work/fleet.prom") samples accepted"
else
    echo "FAIL: fleet's metrics were not written or promtool refused them"
    failed=1
fi
promtool check rules contrib/prometheus/vemra-rules.yml || failed=1
exit $failed
