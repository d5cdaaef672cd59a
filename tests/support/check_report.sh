# What the package and arm64 checks share (POSIX sh, sourced): a scratch folder removed at exit,
# and the two ways a check ends early, failed or unable to run here (CTest reads 77 as skipped).
# shellcheck shell=sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

Fail() {
    echo "FAILED: $*" >&2
    exit 1
}

Skip() {
    echo "skipped: $*"
    exit 77
}
