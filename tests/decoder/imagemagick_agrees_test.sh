#!/bin/sh
# bmp-decode and ImageMagick, an independent reader, must see the same pixels: in the committed
# pictures and in files ImageMagick writes itself in every form it offers that the viewer reads
# (1, 4 and 8 bits palettised, 8-bit run-length encoded, 24 bits with padded rows).
# Usage: imagemagick_agrees_test.sh BMP_DECODE IMG_DIR      (exit 77: ImageMagick is missing)
set -u
tool=$1 images=$2
command -v convert >/dev/null && command -v compare >/dev/null || exit 77
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

source="$work/source.png"
convert -size 61x37 -seed 7 plasma:fractal "$source" || exit 1
convert "$source" -type TrueColor -compress None BMP3:"$work/rgb24.bmp"
convert "$source" -colors 200 -type Palette -compress None BMP3:"$work/palette8.bmp"
convert "$source" -colors 200 -type Palette -compress RLE BMP3:"$work/rle8.bmp"
convert "$source" -colors 12 -type Palette -compress None BMP3:"$work/palette4.bmp"
convert "$source" -monochrome -compress None BMP3:"$work/mono1.bmp"

for file in "$images"/*.bmp "$work"/*.bmp; do
    if ! "$tool" "$file" "$work/out.ppm"; then
        echo "FAIL $file: bmp-decode refused it"
        failures=$((failures + 1))
        continue
    fi
    differing=$(compare -metric AE "$file" "$work/out.ppm" null: 2>&1)
    if [ "$differing" != "0" ]; then
        echo "FAIL $file: $differing pixels differ from ImageMagick's reading"
        failures=$((failures + 1))
    fi
done
[ "$failures" -eq 0 ]
