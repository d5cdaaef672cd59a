#!/bin/sh
# Runs the arm64 .deb on this amd64 machine under qemu-user, as a Raspberry Pi owner gets it: the
# package unpacked with dpkg-deb, then the case windowed-escape of tests/e2e/e2e.py, whose
# screenshots must agree with those of this build's own viewer (outside the spinning rotors).
# Usage: arm64_test.sh CHECK NAME=VALUE...
#   CHECK: viewer (the packaged viewer started through qemu-aarch64-static, in the package's data
#   folder) or launcher (the packaged launcher started from an empty folder; it starts the arm64
#   viewer itself, which needs binfmt_misc)
#   deb=FILE (the arm64 .deb) source=DIR (the repository) e2e=FILE (tests/e2e/e2e.py)
#   viewer=FILE (this build's viewer) close_request=FILE out=DIR (screenshots, logs)
# Exit codes: 0 passed, 1 failed, 77 skipped (the launcher where binfmt_misc cannot be enabled,
# with the reason). A package that is missing fails.
# shellcheck disable=SC2154 # the settings are assigned by the eval below
set -u
check=$1
shift
for setting; do
    case ${setting%%=*} in
    deb | source | e2e | viewer | close_request | out)
        eval "${setting%%=*}=\${setting#*=}" ;;
    *)
        echo "arm64_test.sh: unknown setting $setting" >&2
        exit 2 ;;
    esac
done

. "$(dirname "$0")/../support/check_report.sh"

UnpackDeb() {
    [ -f "$deb" ] || Fail "no package at $deb (scripts/package makes it)"
    [ "$(dpkg-deb -f "$deb" Architecture)" = arm64 ] || Fail "$deb is not an arm64 package"
    dpkg-deb -x "$deb" "$scratch/root" || Fail "dpkg-deb cannot unpack $deb"
}

# The screenshots of this build's viewer in the repository root, which the arm64 ones must match.
Reference() {
    rm -rf "${out:?}/$check"
    python3 "$e2e" --viewer "$viewer" --workdir "$source" --close-request "$close_request" \
        --images "$source/img" --out "$out/$check/reference" windowed-escape ||
        Fail "this build's viewer did not pass windowed-escape in the repository root"
}

# PROGRAM started in FOLDER must pass windowed-escape with the reference's pictures.
# Usage: Matches PROGRAM FOLDER
Matches() {
    python3 "$e2e" --viewer "$1" --workdir "$2" --same-as "$out/$check/reference/e2e-screens" \
        --close-request "$close_request" --images "$source/img" --out "$out/$check/arm64" \
        windowed-escape
}

# The packaged viewer, run by qemu with the machine's own root as the arm64 programs' root (where
# multiarch keeps the :arm64 libraries), in the data folder that the launcher would change to.
CheckViewer() {
    UnpackDeb
    Reference
    printf '#!/bin/sh\nexec qemu-aarch64-static -L / "%s" "$@"\n' \
        "$scratch/root/usr/libexec/korvintasel/korvintasel" >"$scratch/under-qemu"
    chmod +x "$scratch/under-qemu"
    Matches "$scratch/under-qemu" "$scratch/root/usr/share/korvintasel" ||
        Fail "the arm64 viewer under qemu did not draw what this build's viewer draws"
}

# The packaged launcher from an empty folder, started directly: the kernel hands the arm64 viewer
# it becomes to qemu through binfmt_misc.
CheckLauncher() {
    reason=$("$(dirname "$0")/binfmt.sh" 2>&1) || Skip "$reason"
    UnpackDeb
    Reference
    mkdir "$scratch/elsewhere"
    Matches "$scratch/root/usr/bin/korvintasel" "$scratch/elsewhere" ||
        Fail "the arm64 launcher did not draw what this build's viewer draws"
}

case $check in
viewer) CheckViewer ;;
launcher) CheckLauncher ;;
*)
    echo "arm64_test.sh: unknown check $check" >&2
    exit 2 ;;
esac
echo passed
