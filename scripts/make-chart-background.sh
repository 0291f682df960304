#!/bin/sh
# Makes app/resources/chart-background.jpg, the picture behind the chart's plotting area:
# 457 x 129 pixels, a dark blue-to-teal gradient with the faint outline of a memory module.
# It lies under a green grid and a yellow or red line, so everything in it stays dark and of
# low contrast. A flat 6-pixel frame of (8, 12, 24) runs round the edge; the tests check the
# decoded colours there and at the centre of the first chip (73, 52).
#
# Needs ImageMagick's convert and nothing else (no fonts, no input files).
# Usage: scripts/make-chart-background.sh [output file]
set -eu

out=${1:-$(dirname "$0")/../app/resources/chart-background.jpg}

outline='rgb(30,52,78)'
chip='rgb(18,32,52)'
pin='rgb(34,56,62)'

# Eight chips across the module, each 36 x 30, 8 apart, starting at x = 56.
chips=''
x=56
for i in 1 2 3 4 5 6 7 8; do
    chips="$chips rectangle $x,38 $((x + 35)),67"
    x=$((x + 44))
done

# Contacts along the lower edge of the module: 4 wide, 3 apart, with a notch left of centre.
pins=''
x=54
while [ $x -le 400 ]; do
    if [ $x -lt 180 ] || [ $x -gt 192 ]; then
        pins="$pins rectangle $x,92 $((x + 3)),101"
    fi
    x=$((x + 7))
done

convert -size 117x445 gradient:'rgb(10,16,40)-rgb(6,34,40)' -rotate -90 \
    -bordercolor 'rgb(8,12,24)' -border 6 \
    -fill none -stroke "$outline" -strokewidth 2 \
    -draw "roundrectangle 44,28 412,106 6,6" \
    -stroke none -fill "$chip" -draw "$chips" \
    -fill "$pin" -draw "$pins" \
    -type TrueColor -strip -sampling-factor 1x1 -quality 90 \
    "$out"
