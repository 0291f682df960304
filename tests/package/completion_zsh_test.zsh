#!/usr/bin/env zsh
# The zsh completion of vemra-cli in a real interactive zsh (on a pseudo-terminal): each case
# is a line typed, Tab, and the words zsh then offers, as compadd receives them.
# Usage: completion_zsh_test.zsh FOLDER-WITH-_vemra-cli
emulate -L zsh
export LC_ALL=C
zmodload zsh/zpty || { print "SKIP: no zsh/zpty"; exit 77 }
fndir=${1:A}
work=$(mktemp -d)
touch $work/base.json $work/bandwidth.json $work/other.txt
out=$work/offered
: >$out

zpty z zsh -f -i
zpty -w z "PS1=''; cd $work; fpath=($fndir \$fpath); autoload -Uz compinit; compinit -u -D"
# The words offered that match what was typed (compadd -O) land in $out.
zpty -w z "compadd() { local -a m; builtin compadd -O m \"\$@\"; print -rl -- \$m >>$out;
    builtin compadd \"\$@\" }"

# Waits until the shell has done all it was sent: the marker comes after it.
settle() {
    zpty -w z "print -r -- '<done>' >>$out"
    local i
    for ((i = 0; i < 100; i++)); do
        grep -qs "^<done>\$" $out && break
        sleep 0.1
    done
}
settle

offered() { # the words offered for the line $1<Tab>, sorted, one space apart
    : >$out
    zpty -w -n z "$1"$'\t\C-e\C-u'
    settle
    grep -v '^<done>$' $out | sort -u | paste -sd' '
}

local -a cases=(
    'vemra-cli ba'                               'bandwidth bandwidth-sweep'
    'vemra-cli --v'                              '--version'
    'vemra-cli latency-sweep --pa'               '--pages --pattern'
    'vemra-cli latency-sweep --pages '           '2m 4k'
    'vemra-cli latency-sweep --pattern=s'        'sequential stride:N'
    'vemra-cli bandwidth-sweep --kernels read,wr' 'write write-nt'
    'vemra-cli bandwidth --no-realtime --it'     '--iterations'
    'vemra-cli info ba'                          ''
    'vemra-cli compare ba'                       'bandwidth.json base.json'
)
local failed=0 line expected got
for line expected in "${cases[@]}"; do
    got=$(offered $line)
    if [[ $got != $expected ]]; then
        print -r -- "FAIL: '$line<Tab>' offers '$got', expected '$expected'"
        failed=1
    fi
done
zpty -d z
rm -rf $work
(( failed )) || print "all zsh completions as expected"
exit $failed
