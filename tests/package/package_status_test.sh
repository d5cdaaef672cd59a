#!/bin/sh
# scripts/package's exit status: 0 only when it made every file it promises, and otherwise 1 with
# the files not made and why, as each way of not making one is played in a copy of the source
# tree (so that the packages the other checks read stay as they are). Tools on the PATH stand in
# for what the play needs: dpkg-query that says a package is not installed and apt-get that
# cannot install it, a wixl that fails, and a dpkg-buildpackage that makes the .deb files' names
# at once (what it really makes, the other package checks check). The Windows program is really
# cross-built, zipped and, where wixl is let run, made into an installer.
# Usage: package_status_test.sh SOURCE_DIR
# Exit codes: 0 passed, 1 failed, 77 skipped (where MinGW-w64, Wine or wixl is not installed).
set -u
source=$1
. "$(dirname "$0")/../support/check_report.sh"

for tool in x86_64-w64-mingw32-g++ wine wixl msiinfo zip; do
    command -v $tool >/dev/null || Skip "$tool is not installed, so scripts/package cannot succeed"
done
copy="$scratch/source"
mkdir "$copy"
tar -C "$source" --exclude=./.git --exclude=./build --exclude='./build-*' -cf - . |
    tar -C "$copy" -xf - || Fail "the source tree cannot be copied"
native=$(dpkg --print-architecture)
version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)

# The stand-ins. dpkg-query hides the package named by $HIDDEN and asks the real one of the rest.
mkdir "$scratch/bin" "$scratch/failing"
cat >"$scratch/bin/dpkg-query" <<'TOOL'
#!/bin/sh
for argument; do [ "$argument" = "${HIDDEN:-}" ] && exit 1; done
exec /usr/bin/dpkg-query "$@"
TOOL
cat >"$scratch/bin/apt-get" <<'TOOL'
#!/bin/sh
echo "apt-get: nothing can be installed here" >&2
exit 100
TOOL
cat >"$scratch/bin/sudo" <<'TOOL'
#!/bin/sh
exec "$@"
TOOL
# Run in the copy that scripts/build-deb makes, it puts the files of a build beside it, but
# none for the architecture named by $NO_PACKAGE_FOR.
cat >"$scratch/bin/dpkg-buildpackage" <<'TOOL'
#!/bin/sh
arch=$(dpkg --print-architecture)
names=".dsc .tar.xz"
for argument; do
    case $argument in -a*) arch=${argument#-a} names= ;; esac
done
[ "$arch" = "${NO_PACKAGE_FOR:-}" ] && exit 0
version=$(dpkg-parsechangelog -S Version)
for name in $names "_$arch.deb" "_$arch.changes"; do
    : >"../korvintasel_$version$name"
done
: >"../korvintasel-dbgsym_${version}_$arch.deb"
TOOL
cat >"$scratch/failing/wixl" <<'TOOL'
#!/bin/sh
echo "wixl: failing, as the test asks" >&2
exit 1
TOOL
chmod +x "$scratch/bin/"* "$scratch/failing/"*

debs="build/package/korvintasel_${version}_$native.deb build/package/korvintasel_$version.dsc"
[ "$native" = arm64 ] || debs="$debs build/package/korvintasel_${version}_arm64.deb"
arm64_deb="build/package/korvintasel_${version}_arm64.deb"
zip="build-win32/korvintasel-$version-win64.zip"
msi="build-win32/korvintasel-$version-x64.msi"

# One row a way: its name, the package hidden, whether wixl fails, the architecture whose build
# makes nothing, the exit status, the files made, those not made, and what standard error says.
# The first row builds the Windows program, which the others then find built.
failed=0
while IFS='|' read -r name hidden wixl_fails no_package status made absent says; do
    [ "$no_package" = arm64 ] && [ "$native" = arm64 ] && continue
    path="$scratch/bin:$PATH"
    [ "$wixl_fails" = yes ] && path="$scratch/failing:$path"
    # The copy is no git checkout: git must not find the one it lies in.
    GIT_CEILING_DIRECTORIES=$scratch PATH=$path HIDDEN=$hidden NO_PACKAGE_FOR=$no_package \
        DEB_BUILD_OPTIONS=nocheck "$copy/scripts/package" >"$scratch/out" 2>"$scratch/err" \
        </dev/null
    seen=$?
    problems=
    [ "$seen" = "$status" ] || problems="$problems; it exited with $seen, not $status"
    for file in $made; do
        [ -f "$copy/$file" ] || problems="$problems; $file is not made"
    done
    for file in $absent; do
        [ ! -f "$copy/$file" ] || problems="$problems; $file is made"
        [ "$status" = 0 ] || grep -qF "not made: $copy/$file" "$scratch/err" ||
            problems="$problems; standard error does not name $file"
    done
    grep -qF "$says" "$scratch/err" "$scratch/out" ||
        problems="$problems; its output does not say '$says'"
    if [ -n "$problems" ]; then
        echo "FAILED: $name${problems}"
        sed 's/^/  | /' "$scratch/err"
        failed=1
    else
        echo "ok: $name"
    fi
done <<ROWS
every file made||||0|$debs $zip $msi||made every package
wixl cannot be installed|wixl|||1|$debs $zip|$msi|wixl and msitools could not be installed
wixl fails||yes||1|$debs $zip|$msi|scripts/build-msi failed
MinGW-w64 cannot be installed|g++-mingw-w64-x86-64|||1|$debs|$zip $msi|MinGW-w64 and Wine could not
the arm64 build makes no package|||arm64|1|$zip $msi|$arm64_deb|scripts/package: not made
ROWS
[ $failed = 0 ] || Fail "scripts/package's exit status or report is wrong"
