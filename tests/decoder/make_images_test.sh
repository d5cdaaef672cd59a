#!/bin/sh
# make-images must write the committed pictures byte for byte.
# Usage: make_images_test.sh MAKE_IMAGES COMMITTED_IMG_DIR IMAGE_LIST
# (IMAGE_LIST: tests/support/image_files.txt, the six names)
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$1" "$work" || exit 1
status=0
grep -v '^#' "$3" >"$work/names"
while read -r name; do
    cmp "$work/$name" "$2/$name" || status=1
done <"$work/names"
exit $status
