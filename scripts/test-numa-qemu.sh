#!/usr/bin/env bash
# Machines with more than one NUMA node, emulated: qemu-system-x86_64 (TCG, no KVM needed)
# boots Debian's own kernel with a small initramfs holding busybox, vemra-cli, jq and the
# libraries ldd lists for them; its /init runs scripts/numa-guest-checks.sh, which prints one
# PASS or FAIL line per check on the serial console and powers the guest off. Two guests:
#   a: 2 sockets of 2 processors, one node each (a two-socket server);
#   b: 1 socket of 4 processors split into 2 nodes, plus a third node with memory and no
#      processor (as a CXL memory expander appears).
# The figures measured under emulation mean nothing; the checks read shapes, names, placement
# and refusals. The kernel package and the busybox-static and qemu packages are installed or
# fetched when missing; the kernel is kept under the build folder (BUILD/numa-qemu/), so a
# second run fetches nothing.
#
# Usage: scripts/test-numa-qemu.sh [VEMRA-CLI] [GUEST...]
#        (default build-tests/app/vemra-cli, guests a and b)
# VEMRA_NUMA_TIMEOUT bounds each guest (seconds, default 240); VEMRA_NUMA_VERBOSE=1 shows
# the guests' whole consoles.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(uname -m)" != x86_64 ]; then
    echo "test-numa-qemu.sh: this machine is $(uname -m); the emulated NUMA guests run on x86-64" \
        "hosts only, skipped."
    exit 0
fi

cli=$(realpath "${1:-build-tests/app/vemra-cli}")
shift || true
guests=("$@")
[ ${#guests[@]} -gt 0 ] || guests=(a b)
fail() { echo "test-numa-qemu: $*" >&2; exit 1; }
[ -x "$cli" ] || fail "no program at $cli"
for guest in "${guests[@]}"; do
    case $guest in
    a | b) ;;
    *) fail "no guest '$guest' (a or b)" ;;
    esac
done

sudo_if_needed() {
    if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

# The emulator, the static busybox of the guest, cpio to pack it, jq for the guest's checks.
missing=()
for package in qemu-system-x86 busybox-static cpio jq; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_if_needed apt-get update -qq
    sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
        --no-install-recommends "${missing[@]}" >/dev/null
fi

# Debian's kernel, the one linux-image-amd64 points at, unpacked beside the build (only its
# boot/ folder: the modules are not needed, the kernel has NUMA, ACPI and the serial console
# built in).
cache=$(dirname "$(dirname "$cli")")/numa-qemu
mkdir -p "$cache"
kernel=$(find "$cache" -maxdepth 1 -name 'vmlinuz-*' | sort | tail -n 1)
if [ -z "$kernel" ]; then
    kernel_package() {
        apt-cache depends linux-image-amd64 2>/dev/null |
            awk '/Depends: linux-image-/ { print $2; exit }'
    }
    image=$(kernel_package)
    # apt's lists may not be there yet on a fresh machine.
    [ -n "$image" ] || { sudo_if_needed apt-get update -qq && image=$(kernel_package); }
    [ -n "$image" ] || fail "apt knows no kernel package behind linux-image-amd64"
    echo "Fetching Debian's kernel ($image)"
    download=$(mktemp -d "$cache/download-XXXXXX")
    # apt's own user writes the file when the folder lets it (no warning about a sandbox).
    chmod 777 "$download"
    (cd "$download" && apt-get download -qq "$image") || fail "apt-get download $image failed"
    dpkg-deb --fsys-tarfile "$download"/*.deb | tar -x -C "$download" --wildcards './boot/vmlinuz-*'
    mv "$download"/boot/vmlinuz-* "$cache/"
    rm -rf "$download"
    kernel=$(find "$cache" -maxdepth 1 -name 'vmlinuz-*' | sort | tail -n 1)
fi

# The initramfs: busybox with its applets, the programs and every library they load.
work=$(mktemp -d /tmp/vemra-numa-qemu-XXXXXX)
trap 'rm -rf "$work"' EXIT
root=$work/root
mkdir -p "$root"/{bin,proc,sys,dev,tmp,etc}
cp /bin/busybox "$root/bin/busybox"
for applet in $("$root/bin/busybox" --list); do
    [ -e "$root/bin/$applet" ] || ln -s busybox "$root/bin/$applet"
done
cp "$cli" "$root/bin/vemra-cli"
cp "$(command -v jq)" "$root/bin/jq"
for library in $(ldd "$cli" "$(command -v jq)" | awk '$2 == "=>" && $3 ~ /^\// { print $3 }
        NF == 2 && $1 ~ /^\// { print $1 }' | sort -u); do
    mkdir -p "$root$(dirname "$library")"
    cp -L "$library" "$root$library"
done
cp scripts/numa-guest-checks.sh "$root/checks.sh"
cat >"$root/init" <<'EOF'
#!/bin/sh
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
export PATH=/bin HOME=/tmp TMPDIR=/tmp LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen
shape=$(sed -n 's/.*vemra.guest=\([a-z]*\).*/\1/p' /proc/cmdline)
cd /tmp && sh /checks.sh "$shape"
poweroff -f
EOF
chmod +x "$root/init" "$root/checks.sh"
(cd "$root" && find . | cpio -o -H newc --quiet) >"$work/initramfs.cpio"

# The guests' shapes: nodes of 512 MiB, the CPU-less one of 256 MiB, ACPI distances as a
# two-socket server and a CXL expander report them.
shape_args() {
    local memory=(-object memory-backend-ram,id=m0,size=512M
        -object memory-backend-ram,id=m1,size=512M)
    case $1 in
    a)
        echo -m 1G -smp 4,sockets=2,cores=2,threads=1 "${memory[@]}" \
            -numa node,nodeid=0,cpus=0-1,memdev=m0 -numa node,nodeid=1,cpus=2-3,memdev=m1 \
            -numa dist,src=0,dst=1,val=21
        ;;
    b)
        echo -m 1280M -smp 4,sockets=1,cores=4,threads=1 "${memory[@]}" \
            -object memory-backend-ram,id=m2,size=256M \
            -numa node,nodeid=0,cpus=0-1,memdev=m0 -numa node,nodeid=1,cpus=2-3,memdev=m1 \
            -numa node,nodeid=2,memdev=m2 \
            -numa dist,src=0,dst=1,val=12 -numa dist,src=0,dst=2,val=20 \
            -numa dist,src=1,dst=2,val=20
        ;;
    esac
}

failed=()
for guest in "${guests[@]}"; do
    # shellcheck disable=SC2207
    args=($(shape_args "$guest"))
    log=$work/guest-$guest.log
    start=$SECONDS
    set +e
    timeout "${VEMRA_NUMA_TIMEOUT:-240}" qemu-system-x86_64 -machine q35 -accel tcg -cpu max \
        "${args[@]}" -kernel "$kernel" -initrd "$work/initramfs.cpio" \
        -append "console=ttyS0 quiet loglevel=3 panic=-1 vemra.guest=$guest" \
        -display none -monitor none -serial "file:$log" -no-reboot </dev/null
    code=$?
    set -e
    if [ "${VEMRA_NUMA_VERBOSE:-0}" = 1 ]; then
        tr -d '\r' <"$log"
    else
        tr -d '\r' <"$log" | grep -E '^(PASS|FAIL|[0-9]+ passed checks)' |
            sed "s/^/guest $guest: /" || true
    fi
    # Passed: the checks ran to their count with none failed, and the guest powered off.
    if [ "$code" != 0 ] || grep -q '^FAIL' "$log" ||
        ! tr -d '\r' <"$log" | grep -qE '^[1-9][0-9]* passed checks, 0 failed$'; then
        [ "$code" = 124 ] && echo "guest $guest: stopped after ${VEMRA_NUMA_TIMEOUT:-240} s"
        echo "---- guest $guest's console (last 60 lines) ----"
        tr -d '\r' <"$log" | tail -n 60
        failed+=("$guest")
    fi
    echo "guest $guest: $((SECONDS - start)) s"
done
[ ${#failed[@]} -eq 0 ] || fail "guest ${failed[*]} failed"
echo "test-numa-qemu: passed"
