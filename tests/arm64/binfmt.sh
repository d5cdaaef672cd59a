#!/bin/sh
# Lets this machine start arm64 programs directly, through qemu-user and the kernel's binfmt_misc,
# and checks that it does by starting one (the arm64 dynamic loader, which libc6:arm64 installs).
# Exits 0 when arm64 programs start, else 1 with the reason on standard error. Needs root, or
# sudo, to enable the entry qemu-user-static registers with binfmt-support.
loader=/lib/ld-linux-aarch64.so.1
[ -x "$loader" ] || { echo "no arm64 program to start: $loader is missing" >&2; exit 1; }
"$loader" --version >/dev/null 2>&1 && exit 0
sudo=
[ "$(id -u)" -eq 0 ] || sudo=sudo
if ! reason=$($sudo update-binfmts --enable qemu-aarch64 2>&1); then
    echo "binfmt_misc cannot be enabled for arm64 here: ${reason:-update-binfmts failed}" >&2
    exit 1
fi
if ! reason=$("$loader" --version 2>&1 >/dev/null); then
    echo "arm64 programs do not start even with qemu-aarch64 enabled in binfmt_misc: $reason" >&2
    exit 1
fi
