#!/bin/sh
# Checks the packages that scripts/package makes, one check a run, as a person gets them: the
# .deb unpacked with dpkg-deb, its launcher started from elsewhere, the Windows zip unpacked.
# Usage: package_test.sh CHECK NAME=VALUE...
#   CHECK: deb-files, lintian, menu-entry, launcher, launcher-without-data, launcher-guardian,
#   reproducible, zip-files, zip-wine or icon
#   arch=ARCH deb=FILE dbgsym=FILE (its -dbgsym package) changes=FILE (the upload that holds
#   them) zip=FILE version=VERSION source=DIR (the repository) guardian=1|0 (whether the
#   display-mode helper is built) e2e=FILE (tests/e2e/e2e.py) viewer=FILE (the build tree's)
#   close_request=FILE run_exe=FILE wine_prefix=DIR make_icon=FILE out=DIR (screenshots, logs,
#   the second build)
# Exit codes: 0 passed, 1 failed, 77 skipped (the Windows checks where MinGW-w64 or Wine is not
# installed; the helper's check where Xorg cannot be started). A package that is missing fails.
set -u
check=$1
shift
for setting; do
    case ${setting%%=*} in
    arch | deb | dbgsym | changes | zip | version | source | guardian | e2e | viewer | \
        close_request | run_exe | wine_prefix | make_icon | out)
        eval "${setting%%=*}=\${setting#*=}" ;;
    *)
        echo "package_test.sh: unknown setting $setting" >&2
        exit 2 ;;
    esac
done

app=org.korvintasel.Korvintasel
icon_sizes="48 128 256"
. "$(dirname "$0")/../support/check_report.sh"

UnpackDeb() {
    [ -f "$deb" ] || Fail "no package at $deb (scripts/package makes it)"
    dpkg-deb -x "$deb" "$scratch/root" || Fail "dpkg-deb cannot unpack $deb"
}

# The zip is missing only where the cross compiler or Wine could not be installed; anywhere
# else its absence is a failure.
UnpackZip() {
    if [ ! -f "$zip" ]; then
        if ! command -v x86_64-w64-mingw32-g++ >/dev/null || ! command -v wine >/dev/null; then
            Skip "MinGW-w64 or Wine is not installed, so scripts/package made no zip"
        fi
        Fail "no zip at $zip (scripts/package makes it)"
    fi
    unzip -q "$zip" -d "$scratch" || Fail "unzip cannot unpack $zip"
}

# Every file of the package, and no other: the launcher, the viewer and its helper, the six
# pictures, the menu entry, the icons, the metainfo, the manual page and the documentation.
ExpectedDebFiles() {
    echo /usr/bin/korvintasel
    echo /usr/libexec/korvintasel/korvintasel
    [ "$guardian" = 1 ] && echo /usr/libexec/korvintasel/korvintasel-mode-guardian
    for image in "$source"/img/*.bmp; do
        echo "/usr/share/korvintasel/img/${image##*/}"
    done
    echo "/usr/share/applications/$app.desktop"
    for size in $icon_sizes; do
        echo "/usr/share/icons/hicolor/${size}x$size/apps/$app.png"
    done
    echo "/usr/share/metainfo/$app.metainfo.xml"
    echo /usr/share/man/man1/korvintasel.1.gz
    echo /usr/share/doc/korvintasel/changelog.gz
    echo /usr/share/doc/korvintasel/copyright
}

CheckDebFiles() {
    UnpackDeb
    ExpectedDebFiles | sort >"$scratch/expected"
    (cd "$scratch/root" && find . ! -type d | sed 's|^\.||' | sort) >"$scratch/found"
    diff -u "$scratch/expected" "$scratch/found" || Fail "the package holds other files"
    for image in "$source"/img/*.bmp; do
        cmp "$image" "$scratch/root/usr/share/korvintasel/img/${image##*/}" || Fail "$image differs"
    done
    for size in $icon_sizes; do
        cmp "$source/packaging/icons/korvintasel-$size.png" \
            "$scratch/root/usr/share/icons/hicolor/${size}x$size/apps/$app.png" ||
            Fail "the $size px icon differs"
    done
    for program in bin/korvintasel libexec/korvintasel/korvintasel; do
        [ -x "$scratch/root/usr/$program" ] || Fail "/usr/$program is not executable"
    done
    # The libraries come from dpkg-shlibdeps (libc6, libsdl2), the rest by hand.
    depends=$(dpkg-deb -f "$deb" Depends)
    for package in libc6 libsdl2-2.0-0 libgl1 fonts-liberation; do
        case ", $depends," in
        *", $package "* | *", $package,"*) ;;
        *) Fail "Depends lacks $package: $depends" ;;
        esac
    done
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || Fail "the package's version is not $version"
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || Fail "the package is not for $arch"
    [ "$(dpkg-deb -f "$deb" Section)" = graphics ] || Fail "the package's section is not graphics"
    [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || Fail "the package names no maintainer"
    CheckPrograms
}

# The programs are built for the package's architecture, and the -dbgsym package holds the
# debugging symbols of each, found by its build ID, and depends on this very package.
CheckPrograms() {
    case $arch in
    amd64) machine="Advanced Micro Devices X86-64" ;;
    arm64) machine=AArch64 ;;
    *) Fail "no machine known for $arch" ;;
    esac
    [ -f "$dbgsym" ] || Fail "no -dbgsym package at $dbgsym (scripts/package makes it)"
    dpkg-deb -c "$dbgsym" | sed 's|.* \./|/|' >"$scratch/symbols"
    for program in bin/korvintasel libexec/korvintasel/korvintasel \
        libexec/korvintasel/korvintasel-mode-guardian; do
        file="$scratch/root/usr/$program"
        head -c 4 "$file" | grep -q ELF || continue
        readelf -h "$file" | grep -q "Machine: *$machine\$" ||
            Fail "/usr/$program is not built for $arch: $(readelf -h "$file" | grep Machine:)"
        id=$(readelf -n "$file" | sed -n 's/^ *Build ID: //p')
        [ -n "$id" ] || Fail "/usr/$program has no build ID"
        rest=${id#??}
        grep -qx "/usr/lib/debug/.build-id/${id%"$rest"}/$rest.debug" "$scratch/symbols" ||
            Fail "the -dbgsym package lacks the symbols of /usr/$program (build ID $id)"
    done
    [ "$(dpkg-deb -f "$dbgsym" Depends)" = "korvintasel (= $version)" ] ||
        Fail "the -dbgsym package depends on $(dpkg-deb -f "$dbgsym" Depends)"
}

# The upload as a whole: the source package (with this machine's packages) and the .debs.
CheckLintian() {
    [ -f "$changes" ] || Fail "no upload at $changes (scripts/package makes it)"
    lintian --fail-on error,warning --display-info --pedantic "$changes" ||
        Fail "lintian reports errors or warnings"
}

# The packages built again from the same source at another path, later, must be the same files
# byte for byte; where they are not, the listings, the control files and the contents file by
# file show where they differ.
CheckReproducible() {
    for package in "$deb" "$dbgsym"; do
        [ -f "$package" ] || Fail "no package at $package (scripts/package makes it)"
    done
    again="$out/reproducible/built/again"
    rm -rf "$out/reproducible"
    mkdir -p "$again"
    DEB_BUILD_OPTIONS="nocheck parallel=2" "$source/scripts/build-deb" "$again" \
        >"$out/reproducible/build.log" 2>&1 ||
        { cat "$out/reproducible/build.log"; Fail "the second build failed"; }
    differ=0
    for package in "$deb" "$dbgsym"; do
        name=${package##*/}
        cmp -s "$package" "$again/$name" && continue
        echo "$name differs from the second build's:"
        ShowDifferences "$package" "$again/$name" "$scratch/${name%.deb}"
        differ=1
    done
    [ $differ = 0 ] || Fail "the second build made other .deb files"
}

ShowDifferences() {
    for side in first second; do
        [ $side = first ] && package=$1 || package=$2
        mkdir -p "$3/$side"
        dpkg-deb -c "$package" >"$3/$side.list"
        dpkg-deb -R "$package" "$3/$side/tree"
        (cd "$3/$side/tree" && find . -type f -exec sha256sum {} + | sort -k 2) >"$3/$side.sums"
    done
    diff -u "$3/first.list" "$3/second.list"
    diff -u "$3/first.sums" "$3/second.sums"
}

# The menu entry and the metainfo as they are installed: each valid on its own, and together
# (the metainfo's launchable is the entry, whose icon is installed).
CheckMenuEntry() {
    UnpackDeb
    entry="$scratch/root/usr/share/applications/$app.desktop"
    report=$(desktop-file-validate "$entry" 2>&1) || Fail "desktop-file-validate: $report"
    [ -z "$report" ] || Fail "desktop-file-validate: $report"
    grep -qx 'Exec=korvintasel' "$entry" || Fail "the menu entry does not start the launcher"
    grep -qx 'StartupWMClass=OpenGL' "$entry" || Fail "the menu entry names another window class"
    appstreamcli validate --no-net --strict "$scratch/root/usr/share/metainfo/$app.metainfo.xml" ||
        Fail "appstreamcli validate reports issues"
    appstreamcli validate-tree --no-net --strict "$scratch/root" ||
        Fail "appstreamcli validate-tree reports issues"
    grep -q "<release version=\"$version\"" "$scratch/root/usr/share/metainfo/$app.metainfo.xml" ||
        Fail "the metainfo's release is not $version"
}

# The launcher, started in a folder without images, must draw what the build tree's viewer draws
# in the repository root, and end with 0 on Escape.
CheckLauncher() {
    UnpackDeb
    mkdir "$scratch/elsewhere"
    rm -rf "$out/reference" "$out/packaged"
    python3 "$e2e" --viewer "$viewer" --workdir "$source" --close-request "$close_request" \
        --images "$source/img" --out "$out/reference" windowed-escape ||
        Fail "the build tree's viewer did not pass windowed-escape in the repository root"
    python3 "$e2e" --viewer "$scratch/root/usr/bin/korvintasel" --workdir "$scratch/elsewhere" \
        --same-as "$out/reference/e2e-screens" --close-request "$close_request" \
        --images "$source/img" --out "$out/packaged" windowed-escape ||
        Fail "the packaged launcher did not pass windowed-escape like the build tree's viewer"
}

# Without its data folder the launcher says which folder is missing and ends with 1, without
# starting the viewer (which, with no display, would end with 1 too, but say so in its own words).
CheckLauncherWithoutData() {
    UnpackDeb
    rm -rf "$scratch/root/usr/share/korvintasel"
    status=0
    env -u DISPLAY "$scratch/root/usr/bin/korvintasel" >"$scratch/said" 2>&1 || status=$?
    [ "$status" -eq 1 ] || Fail "the launcher without its data folder ended with $status, not 1"
    data="$(readlink -f "$scratch")/root/usr/bin/../share/korvintasel"
    expected="korvintasel: the data folder $data is missing"
    [ "$(cat "$scratch/said")" = "$expected" ] ||
        Fail "the launcher without its data folder said '$(cat "$scratch/said")', not '$expected'"
}

# Killed while fullscreen on Xorg's dummy driver, the packaged viewer leaves the display mode to
# the helper that it finds beside itself in the private folder, which puts the mode back.
CheckLauncherGuardian() {
    UnpackDeb
    mkdir "$scratch/elsewhere"
    python3 "$e2e" --viewer "$scratch/root/usr/bin/korvintasel" --workdir "$scratch/elsewhere" \
        --close-request "$close_request" --images "$source/img" --out "$out/guardian" \
        mode-switch-sigkill
    case $? in
    0) ;;
    77) Skip "Xorg with the dummy driver cannot be started here" ;;
    *) Fail "the packaged viewer's display mode did not come back after SIGKILL" ;;
    esac
}

# The zip's one folder: the program, its pictures, the licence and the read-me.
CheckZipFiles() {
    UnpackZip
    folder="korvintasel-$version-win64"
    {
        printf '%s\n' "$folder/korvintasel.exe" "$folder/LICENSE" "$folder/README.txt" \
            "$folder/img/"
        for image in "$source"/img/*.bmp; do
            echo "$folder/img/${image##*/}"
        done
    } | sort >"$scratch/expected"
    unzip -Z1 "$zip" | sort >"$scratch/found"
    diff -u "$scratch/expected" "$scratch/found" || Fail "the zip holds other files"
    for image in "$source"/img/*.bmp; do
        cmp "$image" "$scratch/$folder/img/${image##*/}" || Fail "$image differs in the zip"
    done
    cmp "$source/LICENSE" "$scratch/$folder/LICENSE" || Fail "the zip's LICENSE differs"
    file "$scratch/$folder/korvintasel.exe" | grep -q 'PE32+ executable (GUI) x86-64' ||
        Fail "korvintasel.exe is not a 64-bit Windows GUI program"
}

# The program started by Wine in the unpacked folder finds its pictures there and draws the scene.
CheckZipWine() {
    UnpackZip
    command -v wine >/dev/null || Skip "Wine is not installed"
    folder="$scratch/korvintasel-$version-win64"
    KORVINTASEL_WINE_PREFIX=$wine_prefix python3 "$e2e" --binary win32 \
        --viewer "$folder/korvintasel.exe" --wine-runner "$run_exe" --workdir "$folder" \
        --close-request "$close_request" --images "$source/img" --out "$out/zip" windowed-escape ||
        Fail "the zip's program did not pass windowed-escape under Wine"
}

# make-icon must write the committed icons byte for byte, and an independent reader
# (ImageMagick) must see square icons with clear corners and an opaque middle.
CheckIcon() {
    "$make_icon" "$source/img" "$scratch" || Fail "make-icon failed"
    for size in $icon_sizes; do
        committed="$source/packaging/icons/korvintasel-$size.png"
        cmp "$scratch/korvintasel-$size.png" "$committed" || Fail "the $size px icon differs"
        seen=$(convert "$committed" -format '%w %h %[fx:p{0,0}.a] %[fx:p{w/2,h/2}.a]' info:) ||
            Fail "ImageMagick cannot read $committed"
        [ "$seen" = "$size $size 0 1" ] || Fail "$committed reads as '$seen', not '$size $size 0 1'"
    done
}

case $check in
deb-files) CheckDebFiles ;;
lintian) CheckLintian ;;
menu-entry) CheckMenuEntry ;;
launcher) CheckLauncher ;;
launcher-without-data) CheckLauncherWithoutData ;;
launcher-guardian) CheckLauncherGuardian ;;
reproducible) CheckReproducible ;;
zip-files) CheckZipFiles ;;
zip-wine) CheckZipWine ;;
icon) CheckIcon ;;
*)
    echo "package_test.sh: unknown check $check" >&2
    exit 2 ;;
esac
echo passed
