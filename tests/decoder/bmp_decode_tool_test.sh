#!/bin/sh
# bmp-decode's exit codes and messages, and the PPM it writes for a small crafted file.
# Usage: bmp_decode_tool_test.sh BMP_DECODE
set -u
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# Writes the bytes given as hexadecimal pairs.
Bytes() {
    for byte in "$@"; do printf '%b' "\\0$(printf %03o "0x$byte")"; done
}

# Expect NAME STATUS STDERR_TEXT COMMAND...: the command's exit status and standard error.
Expect() {
    name=$1 status=$2 text=$3
    shift 3
    "$@" 2>"$work/stderr"
    got=$?
    printf '%s' "$text" >"$work/expected"
    if [ "$got" -ne "$status" ] || ! cmp -s "$work/stderr" "$work/expected"; then
        echo "FAIL $name: exit $got (want $status), stderr: $(cat "$work/stderr")"
        failures=$((failures + 1))
    fi
}

header24="42 4d 46 00 00 00 00 00 00 00 36 00 00 00 28 00 00 00 02 00 00 00 02 00 00 00 01 00 18 00
          00 00 00 00 10 00 00 00 13 0b 00 00 13 0b 00 00 00 00 00 00 00 00 00 00"
# Bottom row red, green; top row blue, white; each row padded to 8 bytes. The header is split
# into its bytes.
# shellcheck disable=SC2086
Bytes $header24 00 00 ff 00 ff 00 00 00 ff 00 00 ff ff ff 00 00 >"$work/small.bmp"
# shellcheck disable=SC2086
Bytes $header24 00 00 ff 00 ff 00 00 00 ff 00 >"$work/cut.bmp"
Bytes 42 4d 46 00 00 00 00 00 00 00 36 00 00 00 7c 00 00 00 02 00 00 00 02 00 00 00 01 00 18 00 \
    >"$work/v5.bmp"
printf 'P6\n2 2\n255\n' >"$work/expected.ppm"
Bytes 00 00 ff ff ff ff ff 00 00 00 ff 00 >>"$work/expected.ppm"
: >"$work/empty.bmp"
printf 'GIF89a' >"$work/gif.bmp"

usage='usage: bmp-decode FILE OUT.ppm
'
Expect "no arguments" 2 "$usage" "$tool"
Expect "one argument" 2 "$usage" "$tool" "$work/small.bmp"
Expect "missing file" 1 "Failed to open DIB file $work/none.bmp.
" "$tool" "$work/none.bmp" "$work/out.ppm"
Expect "empty file" 1 "Failed to open DIB file $work/empty.bmp.
" "$tool" "$work/empty.bmp" "$work/out.ppm"
Expect "not a bitmap" 1 "Unknown DIB file format.
" "$tool" "$work/gif.bmp" "$work/out.ppm"
Expect "124-byte header" 1 "Unknown DIB file format.
" "$tool" "$work/v5.bmp" "$work/out.ppm"
Expect "cut pixel rows" 1 "Image file conversion error.
" "$tool" "$work/cut.bmp" "$work/out.ppm"
Expect "unwritable output" 1 "bmp-decode: cannot write $work/no/out.ppm
" "$tool" "$work/small.bmp" "$work/no/out.ppm"
Expect "small 24-bit file" 0 "" "$tool" "$work/small.bmp" "$work/out.ppm"
if ! cmp -s "$work/out.ppm" "$work/expected.ppm"; then
    echo "FAIL small 24-bit file: the PPM differs from the expected top-down RGB"
    failures=$((failures + 1))
fi
[ "$failures" -eq 0 ]
