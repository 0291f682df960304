#!/usr/bin/env bash
# Makes the Debian package from a built tree with cpack, unpacks it into an empty root with
# dpkg -x and checks it as an installed system would see it: the files it holds, that its
# Depends name the package of every library the programs load, that the unpacked programs run
# without a display, and that the manual pages render and cover every verb and option.
# Usage: package_test.sh BUILD-DIR VERSION TEST-DIR        (exit 77: tools missing)
set -uo pipefail
build=$1 version=$2 here=$3
export LC_ALL=C
for tool in cpack dpkg-deb dpkg-shlibdeps man objdump; do
    command -v "$tool" >/dev/null ||
        { echo "SKIP: $tool is missing (scripts/install-deps.sh)"; exit 77; }
done
failed=0
fail() { echo "FAIL: $*"; failed=1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- the package
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
arch=$(dpkg --print-architecture)
deb="$work/out/vemra_${version}_${arch}.deb"
[ -f "$deb" ] || { ls "$work/out"; echo "FAIL: no $(basename "$deb")"; exit 1; }
echo "made $(basename "$deb"), $(stat -c %s "$deb") bytes"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vemra ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"

# Nothing runs on installing or removing it, so removing it leaves nothing behind.
members=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | sort |
    paste -sd' ')
[ "$members" = "control md5sums" ] || fail "control members: $members"

# Every file, all under /usr, none of them a configuration file.
expected_files="./usr/bin/vemra
./usr/bin/vemra-cli
./usr/share/applications/vemra.desktop
./usr/share/bash-completion/completions/vemra-cli
./usr/share/icons/hicolor/48x48/apps/vemra.png
./usr/share/icons/hicolor/64x64/apps/vemra.png
./usr/share/icons/hicolor/scalable/apps/vemra.svg
./usr/share/man/man1/vemra-cli.1.gz
./usr/share/man/man1/vemra.1.gz
./usr/share/zsh/vendor-completions/_vemra-cli"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
if [ "$files" != "$expected_files" ]; then
    fail "the package's files differ (- expected, + held):"
    diff <(echo "$expected_files") <(echo "$files")
fi

# --- unpacked into an empty root
root="$work/root"
dpkg -x "$deb" "$root" || { echo "FAIL: dpkg -x"; exit 1; }
cli="$root/usr/bin/vemra-cli"

# Depends: the package of every library either program needs, found by dpkg-shlibdeps,
# checked here from the other side: each NEEDED entry's file, and the package dpkg says owns it.
depends=$(field Depends)
echo "Depends: $depends"
for binary in "$root/usr/bin/vemra" "$cli"; do
    for soname in $(objdump -p "$binary" | awk '$1 == "NEEDED" { print $2 }'); do
        path=$(ldconfig -p | awk -v so="$soname" '$1 == so && $NF ~ /^\// { print $NF; exit }')
        [ -n "$path" ] || { fail "$soname (needed by $(basename "$binary")) not found"; continue; }
        # With /usr merged, dpkg knows a library by only one of its two paths.
        owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -1 | cut -d: -f1)
        [ -n "$owner" ] || owner=$(dpkg -S "$path" 2>/dev/null | head -1 | cut -d: -f1)
        [ -n "$owner" ] || { fail "no package holds $path ($soname)"; continue; }
        [[ ", $depends," == *", $owner "* || ", $depends," == *", $owner,"* ]] ||
            fail "$soname is in package '$owner', which Depends does not name"
    done
done

# The unpacked programs run, and vemra answers without a display.
got=$("$cli" --version) || fail "vemra-cli --version failed"
[ "$got" = "vemra-cli $version" ] || fail "vemra-cli --version says '$got'"
headless() { env -u DISPLAY -u WAYLAND_DISPLAY "$@"; }
got=$(headless "$root/usr/bin/vemra" --version) || fail "vemra --version failed"
[ "$got" = "vemra $version" ] || fail "vemra --version says '$got'"
headless "$root/usr/bin/vemra" --no-such-option >/dev/null 2>"$work/err"
status=$?
[ $status = 2 ] || fail "vemra --no-such-option ended with $status, not 2"
[ "$(wc -l <"$work/err")" = 2 ] || fail "vemra --no-such-option wrote: $(cat "$work/err")"
"$cli" info >"$work/info.txt" 2>&1 || fail "vemra-cli info: $(cat "$work/info.txt")"

# --- the manual pages: no warnings from the formatter, the sections the help lacks, and every
# verb and option vemra-cli's help lists.
for page in vemra vemra-cli; do
    file="$root/usr/share/man/man1/$page.1.gz"
    MANWIDTH=500 man --warnings -l "$file" >"$work/$page.txt" 2>"$work/$page.warnings" ||
        fail "man -l $page.1.gz failed"
    [ ! -s "$work/$page.warnings" ] || fail "$page(1) warnings: $(cat "$work/$page.warnings")"
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES "SEE ALSO"; do
        grep -q "^$section\$" "$work/$page.txt" || fail "$page(1) has no $section section"
    done
done
grep -q "^RESULT FILES\$" "$work/vemra-cli.txt" || fail "vemra-cli(1) has no RESULT FILES"
grep -q "^EXAMPLES\$" "$work/vemra-cli.txt" || fail "vemra-cli(1) has no EXAMPLES"
grep -q -- "--hierarchy" "$work/vemra.txt" || fail "vemra(1) does not describe --hierarchy"
bash "$here/../../packaging/help-table.sh" "$cli" >"$work/table" || fail "reading vemra-cli's help"
verbs=0
while read -r what owner names _; do
    if [ "$what" = verb ]; then
        verbs=$((verbs + 1))
        grep -q "^ *vemra-cli $owner " "$work/vemra-cli.txt" || fail "vemra-cli(1) has no $owner"
    else
        for name in ${names//,/ }; do
            grep -q -- "$name" "$work/vemra-cli.txt" || fail "vemra-cli(1) lacks $owner $name"
        done
    fi
done <"$work/table"
[ $verbs -gt 0 ] || fail "no verbs in vemra-cli --help"

# --- the completions as installed
bash "$here/completion_test.sh" "$root/usr/share/bash-completion/completions/vemra-cli" ||
    fail "the installed bash completion"
if command -v zsh >/dev/null; then
    zsh -f "$here/completion_zsh_test.zsh" "$root/usr/share/zsh/vendor-completions" ||
        fail "the installed zsh completion"
fi

[ $failed = 0 ] && echo "package as expected"
exit $failed
