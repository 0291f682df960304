#!/usr/bin/env bash
# Prints help as CLI11 lays it out, with the forms help-table.sh must read: a set check
# (TEXT:{...}), a list in the description, a description on its own line, Excludes, a
# required positional. Its verbs: run, show.
case "$*" in
--help) cat <<'HELP' ;;
Does things.
Usage: fake [OPTIONS] [SUBCOMMAND]

Options:
  -h,--help             Print this help message and exit
  -V,--version          the version

Subcommands:
  run                   run something
  show                  show a file

Footer: not a section.
HELP
"run --help") cat <<'HELP' ;;
run something
Usage: fake run [OPTIONS]

Options:
  -h,--help             Print this help message and exit
  --mode TEXT:{fast,slow}
                        how fast
  --kinds L             list of alpha, beta, gamma-2 (default all)
  --threads L           list of thread counts or all
  -o,--output FILE      where to write
  --into DIR            which folder
  --size S Excludes: --max
                        one size
  --dry-run             measure nothing
  --level 1|2|3 [2]     how deep

Bytes are counted: read 1, copy 2.
HELP
"show --help") cat <<'HELP' ;;
show a file
Usage: fake show [OPTIONS] INPUT

Positionals:
  INPUT FILE REQUIRED   the file

Options:
  -h,--help             Print this help message and exit
HELP
*) echo "fake: unexpected $*" >&2; exit 2 ;;
esac
