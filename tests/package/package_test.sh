#!/bin/sh
# Checks the packages that scripts/package makes, one check a run, as a person gets them: the
# .deb unpacked with dpkg-deb, its launcher started from elsewhere, the Windows zip unpacked, the
# Windows installer read back and installed, started, upgraded and removed under Wine.
# Usage: package_test.sh CHECK NAME=VALUE...
#   CHECK: deb-files, lintian, menu-entry, launcher, launcher-without-data, launcher-guardian,
#   reproducible, zip-files, zip-wine, zip-resources, msi-tables, msi-wine or icon
#   arch=ARCH deb=FILE dbgsym=FILE (its -dbgsym package) changes=FILE (the upload that holds
#   them) zip=FILE version=VERSION source=DIR (the repository) guardian=1|0 (whether the
#   display-mode helper is built) e2e=FILE (tests/e2e/e2e.py) viewer=FILE (the build tree's)
#   close_request=FILE run_exe=FILE wine_prefix=DIR make_icon=FILE out=DIR (screenshots, logs,
#   the second build) msi=FILE win32_build=DIR (the cross-build that scripts/package made it
#   from) desktops=FILE (tests/e2e/desktops.py) start_shortcut=FILE
# Exit codes: 0 passed, 1 failed, 77 skipped (the Windows checks where MinGW-w64 or Wine is not
# installed, the installer's where msitools or Wine is not; the helper's check where Xorg cannot
# be started). A package that is missing fails.
# shellcheck disable=SC2154 # the settings are assigned by the eval below
set -u
check=$1
shift
for setting; do
    case ${setting%%=*} in
    arch | deb | dbgsym | changes | zip | version | source | guardian | e2e | viewer | \
        close_request | run_exe | wine_prefix | make_icon | out | msi | win32_build | desktops | \
        start_shortcut)
        eval "${setting%%=*}=\${setting#*=}" ;;
    *)
        echo "package_test.sh: unknown setting $setting" >&2
        exit 2 ;;
    esac
done

app=org.korvintasel.Korvintasel
icon_sizes="48 128 256"
windows_icon_sizes="16 32 48 256"
# Every release of the installer keeps this code, by which a newer one finds an older one.
upgrade_code='{3C569CB5-4946-455E-A2DE-E43F49FA95D7}'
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
        printf '%s\n' "$folder/" "$folder/korvintasel.exe" "$folder/LICENSE.txt" \
            "$folder/README.txt" "$folder/img/"
        for image in "$source"/img/*.bmp; do
            echo "$folder/img/${image##*/}"
        done
    } | sort >"$scratch/expected"
    unzip -Z1 "$zip" | sort >"$scratch/found"
    diff -u "$scratch/expected" "$scratch/found" || Fail "the zip holds other files"
    for image in "$source"/img/*.bmp; do
        cmp "$image" "$scratch/$folder/img/${image##*/}" || Fail "$image differs in the zip"
    done
    tr -d '\r' <"$scratch/$folder/LICENSE.txt" | cmp "$source/LICENSE" - ||
        Fail "the zip's LICENSE.txt is not LICENSE"
    file "$scratch/$folder/korvintasel.exe" | grep -q 'PE32+ executable (GUI) x86-64' ||
        Fail "korvintasel.exe is not a 64-bit Windows GUI program"
    CheckZipRebuilt
}

# Every entry of the zip is dated at the release, the latest changelog entry's time in UTC, and
# a second build of the same cross-build gives the same file byte for byte; where it does not,
# the listings show where they differ.
CheckZipRebuilt() {
    release=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Timestamp)
    expected=$(TZ=UTC date -d "@$release" +%Y%m%d.%H%M%S)
    zipinfo -T "$zip" | awk -v expected="$expected" '$1 ~ /^[-d]/ && $7 != expected' |
        grep . && Fail "these entries of the zip are not dated at the release, $expected"
    "$source/scripts/build-zip" "$win32_build" "$scratch/again.zip" >/dev/null ||
        Fail "scripts/build-zip cannot build the zip again"
    cmp -s "$zip" "$scratch/again.zip" && return 0
    for package in "$zip" "$scratch/again.zip"; do
        unzip -Z -v "$package" | sed 1d >"$package.listing"
    done
    diff -u "$zip.listing" "$scratch/again.zip.listing"
    Fail "a second build of the zip is another file"
}

# What the zip's program tells Windows of itself, read by icoutils' wrestool: its manifest,
# well-formed XML whose settings stand in the namespaces Windows reads them in (what Wine makes of
# them, the Win32 backend's checks show), and its version, whose copyright is the licence's.
CheckZipResources() {
    UnpackZip
    exe="$scratch/korvintasel-$version-win64/korvintasel.exe"
    for tool in wrestool xmllint; do
        command -v $tool >/dev/null || Fail "$tool is not installed (scripts/install-deps win32)"
    done
    manifest="$scratch/manifest.xml"
    wrestool -x --raw --type=24 --name=1 "$exe" >"$manifest"
    [ -s "$manifest" ] || Fail "korvintasel.exe carries no manifest (resource 1 of type 24)"
    xmllint --noout "$manifest" || Fail "the manifest is not well-formed XML"
    v1=urn:schemas-microsoft-com:asm.v1
    v3=urn:schemas-microsoft-com:asm.v3
    settings="//$(In $v3 windowsSettings)"
    level="//$(In $v3 requestedExecutionLevel)"
    ManifestSays version 1.0 "string(/$(In $v1 assembly)/@manifestVersion)"
    ManifestSays "Windows versions" 4 \
        "count(//$(In urn:schemas-microsoft-com:compatibility.v1 supportedOS))"
    ManifestSays "DPI awareness" "PerMonitorV2, PerMonitor" \
        "string($settings/$(In http://schemas.microsoft.com/SMI/2016/WindowsSettings dpiAwareness))"
    ManifestSays "DPI awareness before Windows 10" true/pm \
        "string($settings/$(In http://schemas.microsoft.com/SMI/2005/WindowsSettings dpiAware))"
    ManifestSays "common controls" 6.0.0.0 "string(//$(In $v1 dependentAssembly)/$(In $v1 \
        assemblyIdentity)[@name='Microsoft.Windows.Common-Controls']/@version)"
    ManifestSays "run level" "asInvoker false" "concat($level/@level, ' ', $level/@uiAccess)"
    ProgramVersion "$exe" >"$scratch/version"
    notice=$(grep -m 1 '^Copyright ' "$source/LICENSE")
    grep -qxF "LegalCopyright=$notice" "$scratch/version" ||
        Fail "the program's copyright is not the licence's: $(grep Copyright "$scratch/version")"
}

# An element of a namespace, as an XPath step.
In() {
    echo "*[namespace-uri()='$1' and local-name()='$2']"
}

ManifestSays() {
    seen=$(xmllint --xpath "$3" "$manifest")
    [ "$seen" = "$2" ] || Fail "the manifest's $1 is '$seen', not '$2'"
}

# The program's version resource, as NAME=VALUE lines.
ProgramVersion() {
    wrestool -x --raw --type=16 "$1" | python3 "$(dirname "$0")/version_info.py" ||
        Fail "the version resource of $1 cannot be read"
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

# The installer is missing only where wixl, the cross compiler or Wine could not be installed;
# anywhere else its absence is a failure.
FindMsi() {
    if [ ! -f "$msi" ]; then
        for tool in wixl msiinfo x86_64-w64-mingw32-g++ wine; do
            command -v $tool >/dev/null ||
                Skip "$tool is not installed, so scripts/package made no installer"
        done
        Fail "no installer at $msi (scripts/package makes it)"
    fi
    command -v msiinfo >/dev/null || Skip "msitools is not installed"
}

# A table's rows, without the three lines of its header.
MsiRows() {
    msiinfo export "$1" "$2" | tr -d '\r' | sed 1,3d
}

# The installer's own properties, one NAME=VALUE a line.
MsiProperty() {
    MsiRows "$msi" Property | awk -F '\t' -v name="$1" '$1 == name { print $2 }'
}

# Where each file of the File table goes: its component's folder, up to the root, then its name
# (the long one of a "short|long" pair).
MsiFilePaths() {
    {
        MsiRows "$1" Directory | sed 's/^/D\t/'
        MsiRows "$1" Component | sed 's/^/C\t/'
        MsiRows "$1" File | sed 's/^/F\t/'
    } | awk -F '\t' '
        function long(name) { sub(/.*\|/, "", name); return name }
        function path(folder) {
            if (parent[folder] == "") return folder
            return path(parent[folder]) (name[folder] == "." ? "" : "/" name[folder])
        }
        $1 == "D" { parent[$2] = $3; name[$2] = long($4) }
        $1 == "C" { folder[$2] = $4 }
        $1 == "F" { print path(folder[$3]) "/" long($4) }' | sort
}

ExpectedMsiFiles() {
    for file in korvintasel.exe LICENSE.txt README.txt; do
        echo "TARGETDIR/Korvintasel/$file"
    done
    for image in "$source"/img/*.bmp; do
        echo "TARGETDIR/Korvintasel/img/${image##*/}"
    done
}

# The tables as Windows Installer reads them: the files and where they go, the Start-menu
# shortcut and its working folder, the icon, the upgrade rule, a per-machine install, nothing
# else written (no registry values, services, custom actions or other folders); the files the
# zip's; and a second build of the same tree the same file.
CheckMsiTables() {
    FindMsi
    ExpectedMsiFiles | sort >"$scratch/expected"
    MsiFilePaths "$msi" >"$scratch/found"
    diff -u "$scratch/expected" "$scratch/found" || Fail "the installer holds other files"
    [ -f "$zip" ] || Fail "no zip at $zip to compare the installer's files with"
    unzip -q "$zip" -d "$scratch/zip" || Fail "unzip cannot unpack $zip"
    msiextract -C "$scratch/msi" "$msi" >/dev/null || Fail "msiextract cannot unpack $msi"
    diff -r "$scratch/zip/korvintasel-$version-win64" "$scratch/msi/Korvintasel" ||
        Fail "the installer's files are not the zip's"
    # Shortcut, Directory_, Name, Component_, Target, Arguments, Description, Hotkey, Icon_,
    # IconIndex, ShowCmd, WkDir and four columns of resources, left empty.
    MsiTableIs Shortcut \
        "the shortcut is not the program's in the Start menu, started in its folder" \
        StartMenuShortcut ProgramMenuFolder 'KORVINTA|Korvintasel' StartMenu \
        '[#korvintasel.exe]' '' 'A 3D scene viewer' '' korvintasel.ico 0 '' INSTALLFOLDER \
        '' '' '' ''
    # The shortcut's component is in the Start menu's folder, and its key the one registry value,
    # the machine's (2, HKEY_LOCAL_MACHINE) as the install is.
    MsiRows "$msi" Component | awk -F '\t' '$1 == "StartMenu" && $3 == "ProgramMenuFolder" &&
        $6 == "StartMenuShortcutInstalled" { found = 1 } END { exit !found }' ||
        Fail "the shortcut's component is not in the Start menu with its registry value as key"
    MsiTableIs Registry "the installer writes other registry values" StartMenuShortcutInstalled 2 \
        'Software\Korvintasel' StartMenuShortcut '#1' StartMenu
    { msiinfo extract "$msi" Icon.korvintasel.ico >"$scratch/icon" &&
        cmp "$scratch/icon" "$source/packaging/icons/korvintasel.ico"; } ||
        Fail "the installer's icon is not packaging/icons/korvintasel.ico"
    MsiRows "$msi" Component | awk -F '\t' 'int($4 / 256) % 2 != 1' | grep . &&
        Fail "a component is not a 64-bit one that goes with the product"
    CheckMsiProperties
    CheckMsiUpgradeRule
    CheckMsiShortNames
    CheckMsiProgramVersion
    CheckMsiInstallLocation
    for table in RemoveRegistry CreateFolder RemoveFile ServiceInstall Environment IniFile; do
        rows=$(MsiRows "$msi" $table 2>/dev/null)
        [ -z "$rows" ] || Fail "the installer's $table table writes more: $rows"
    done
    CheckMsiRebuilt
}

# Every name Windows Installer takes as a Filename (the files', the folders' and the shortcut's)
# is an 8.3 name, or a long one beside a short 8.3 one (SHORT|long), which it uses where the
# volume has no long names; the short names of one folder are not alike.
CheckMsiShortNames() {
    {
        MsiRows "$msi" File | awk -F '\t' '{ print "F\t" $2 "\t" $3 }'
        MsiRows "$msi" Directory | awk -F '\t' '$3 != "." && $3 != "SourceDir" {
            print "D\t" $2 "\t" $3 }'
        MsiRows "$msi" Shortcut | awk -F '\t' '{ print "S\t" $2 "\t" $3 }'
    } >"$scratch/names"
    short='[^][\?|><:/*"+,;= .]'
    while IFS="$(printf '\t')" read -r _ place name; do
        echo "${name%%|*}" | grep -Eqx "$short{1,8}(\.$short{1,3})?" ||
            Fail "the name '$name' in $place has no short 8.3 name"
    done <"$scratch/names"
    # The files and folders below a folder, by their component or folder ID's place there.
    MsiRows "$msi" Component | awk -F '\t' '{ print $1 "\t" $3 }' >"$scratch/components"
    awk -F '\t' 'NR == FNR { folder[$1] = $2; next }
        { place = ($1 == "F") ? folder[$2] : $2; sub(/\|.*/, "", $3)
          print place "\t" toupper($3) }' \
        "$scratch/components" "$scratch/names" | sort | uniq -d >"$scratch/alike"
    [ ! -s "$scratch/alike" ] || Fail "short names alike in one folder: $(cat "$scratch/alike")"
}

# The program's row in the File table carries its version and language, as its resources give
# them, so that Windows Installer's versioning rules apply to it; as a versioned file it has no
# hash.
CheckMsiProgramVersion() {
    [ -f "$zip" ] || Fail "no zip at $zip to read the program's version from"
    ProgramVersion "$scratch/zip/korvintasel-$version-win64/korvintasel.exe" >"$scratch/version"
    file_version=$(sed -n 's/^FILEVERSION=//p' "$scratch/version")
    language=$(sed -n 's/^Translation=\([0-9a-f]*\) .*/\1/p' "$scratch/version")
    expected="$file_version $((0x$language))"
    seen=$(MsiRows "$msi" File | awk -F '\t' '$1 == "korvintasel.exe" { print $5 " " $6 }')
    [ "$seen" = "$expected" ] ||
        Fail "the program's version and language in the File table are '$seen', not '$expected'"
    MsiRows "$msi" MsiFileHash | awk -F '\t' '$1 == "korvintasel.exe"' | grep . &&
        Fail "the program has a hash"
    return 0
}

# Installed apps show the folder: ARPINSTALLLOCATION is set to it by the one custom action, once
# costing has resolved the folder and before the product is registered.
CheckMsiInstallLocation() {
    MsiTableIs CustomAction "the installer has other custom actions" \
        SetInstallLocation 51 ARPINSTALLLOCATION '[INSTALLFOLDER]' ''
    MsiRows "$msi" InstallExecuteSequence | awk -F '\t' '{ at[$1] = $3 }
        END { exit !(at["CostFinalize"] < at["SetInstallLocation"] &&
                     at["SetInstallLocation"] < at["InstallValidate"]) }' ||
        Fail "the install folder is not set between CostFinalize and InstallValidate"
}

# A table that holds one row, whose fields are given in order.
MsiTableIs() {
    table=$1
    what=$2
    shift 2
    tab=$(printf '\t')
    separator=
    for field; do
        printf '%s%s' "$separator" "$field"
        separator=$tab
    done >"$scratch/expected"
    echo >>"$scratch/expected"
    MsiRows "$msi" "$table" >"$scratch/found"
    diff -u "$scratch/expected" "$scratch/found" || Fail "$what"
}

CheckMsiProperties() {
    for pair in ALLUSERS=1 ProductName=Korvintasel ProductVersion=$version \
        "Manufacturer=the Korvintasel developers" ARPPRODUCTICON=korvintasel.ico \
        "UpgradeCode=$upgrade_code"; do
        value=$(MsiProperty "${pair%%=*}")
        [ "$value" = "${pair#*=}" ] || Fail "the property ${pair%%=*} is '$value', not '${pair#*=}'"
    done
    msiinfo suminfo "$msi" | grep -qx 'Template: x64;1033' || Fail "the installer is not for x64"
    CheckMsiSummaryTimes
}

# The summary's creation and save times are the release's, the latest changelog entry's; a time
# read on another epoch than FILETIME's (1601) would show a date centuries off.
CheckMsiSummaryTimes() {
    release=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Timestamp)
    expected=$(TZ=UTC date -d "@$release" '+%a %b %e %H:%M:%S %Y')
    for field in Created "Last saved"; do
        seen=$(TZ=UTC msiinfo suminfo "$msi" | sed -n "s/^$field: //p")
        [ "$seen" = "$expected" ] || Fail "the summary's '$field' is '$seen', not '$expected'"
    done
}

# An older version found is removed before the files go in; a newer one found stops the install
# with a message; the same version is neither.
CheckMsiUpgradeRule() {
    {
        printf '%s\t\t%s\t\t1\t\tWIX_UPGRADE_DETECTED\n' "$upgrade_code" "$version"
        printf '%s\t%s\t\t\t2\t\tWIX_DOWNGRADE_DETECTED\n' "$upgrade_code" "$version"
    } | sort >"$scratch/expected"
    MsiRows "$msi" Upgrade | sort >"$scratch/found"
    diff -u "$scratch/expected" "$scratch/found" || Fail "the upgrade rule differs"
    MsiRows "$msi" LaunchCondition | grep -q '^NOT WIX_DOWNGRADE_DETECTED	' ||
        Fail "a newer version installed does not stop the install"
    MsiRows "$msi" InstallExecuteSequence | awk -F '\t' '
        { at[$1] = $3 }
        END { exit !(at["FindRelatedProducts"] < at["InstallValidate"] &&
                     at["InstallValidate"] < at["RemoveExistingProducts"] &&
                     at["RemoveExistingProducts"] < at["InstallInitialize"]) }' ||
        Fail "the older version is not removed between InstallValidate and InstallInitialize"
}

# A second build of the same tree must give the same file byte for byte (scripts/build-msi sets
# the package code and the dates that wixl would set anew); where it does not, the tables, the
# streams and the summary show where they differ.
CheckMsiRebuilt() {
    sleep 1
    "$source/scripts/build-msi" "$win32_build" "$scratch/again.msi" >/dev/null ||
        Fail "scripts/build-msi cannot build the installer again"
    cmp -s "$msi" "$scratch/again.msi" && return 0
    for package in "$msi" "$scratch/again.msi"; do
        folder="$scratch/dump-${package##*/}"
        mkdir -p "$folder"
        # A table with binary columns is exported with a folder of them, in the working folder.
        for table in $(msiinfo tables "$package"); do
            (cd "$folder" && msiinfo export "$package" "$table" >"$table.idt")
        done
        for stream in $(msiinfo streams "$package"); do
            msiinfo extract "$package" "$stream" >"$folder/$stream.stream"
        done
        msiinfo suminfo "$package" >"$folder/suminfo"
    done
    diff -r "$scratch/dump-${msi##*/}" "$scratch/dump-again.msi"
    Fail "a second build of the installer is another file"
}

# The Wine checks' clock: each step's time since the one before, as it ends.
StepTaken() {
    now=$(date +%s.%N)
    awk -v from="$step_began" -v to="$now" -v step="$1" \
        'BEGIN { printf "%-62s %5.1f s\n", step, to - from }'
    step_began=$now
}

# Wine in the check's own prefix and home, printing nothing, with its menu builder (which would
# write menu entries into the home) and its Mono and Gecko installers disabled, and no session
# bus started for it.
Wine() {
    WINEPREFIX="$prefix" HOME="$scratch/home" XDG_DATA_HOME="$scratch/home/.local/share" \
        XDG_CONFIG_HOME="$scratch/home/.config" WINEDEBUG=-all \
        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" \
        DBUS_SESSION_BUS_ADDRESS=disabled: "$@"
}

# Runs msiexec and waits for the prefix's processes to end, which writes its registry out.
Msiexec() {
    Wine wine msiexec "$@" >>"$scratch/msiexec.log" 2>&1
    status=$?
    Wine wineserver -w
    return $status
}

# What the prefix holds: its files (with their sizes) and folders, and its registry as one line
# a key and one a value, each value after its key (without the times at which Wine saved them),
# and every key above one, which Wine leaves out of its files where it holds only keys.
# Wine rewrites the values of its display devices each time a program starts on another display,
# so only their keys count there.
Snapshot() {
    (cd "$prefix" && find . -path ./dosdevices -prune -o -path ./drive_c/windows/Installer -prune \
        -o -type d -printf 'd %p\n' -o -printf '%y %s %p\n' | LC_ALL=C sort -k 3) >"$1.files"
    for hive in system user userdef; do
        awk '
            function Parents(key,   parts, count, above, i) {
                count = split(substr(key, 2, length(key) - 2), parts, /\\\\/)
                above = parts[1]
                for (i = 2; i <= count; i++) {
                    print "[" above "]"
                    above = above "\\\\" parts[i]
                }
            }
            /^\[/ { key = $0; sub(/\] [0-9]+$/, "]", key); Parents(key); print key
                    device = (key ~ /^\[System\\\\CurrentControlSet\\\\/); next }
            key == "" || /^#time=/ || /^$/ { next }
            { value = value $0 }
            /\\$/ { sub(/\\$/, "", value); next }
            { if (!device) print key "\t" value; value = "" }' "$prefix/$hive.reg" |
            LC_ALL=C sort -u >"$1.$hive.reg"
    done
}

ChangedSince() {
    changed=0
    for part in files system.reg user.reg userdef.reg; do
        diff "$1.$part" "$2.$part" >"$2.$part.diff" || { cat "$2.$part.diff"; changed=1; }
    done
    return $changed
}

# The uninstall entry of a product code, as NAME=VALUE lines ("" where there is none).
UninstallEntry() {
    # shellcheck disable=SC1003 # the backslashes are the registry file's own
    key='[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\'"$1]" awk '
        /^\[/ { inside = (index($0, ENVIRON["key"]) == 1) }
        inside && /^"/' "$prefix/system.reg"
}

EntryValue() {
    UninstallEntry "$1" | sed -n "s/^\"$2\"=\(str(2):\)\{0,1\}\"\(.*\)\"\$/\2/p"
}

# One uninstall entry for Korvintasel, the given version's, with its name, version, publisher and
# the command that removes it; the icon that installed apps show is the installer's, which
# Windows Installer keeps in its own folder and names in the product's registration.
CheckInstalled() {
    code=$(MsiRows "$1" Property | awk -F '\t' '$1 == "ProductCode" { print $2 }')
    entries=$(grep -c '^"DisplayName"="Korvintasel"$' "$prefix/system.reg")
    [ "$entries" = 2 ] || Fail "$entries entries and registrations name Korvintasel, not 2"
    [ "$(EntryValue "$code" DisplayName)" = Korvintasel ] || Fail "no uninstall entry for $code"
    [ "$(EntryValue "$code" DisplayVersion)" = "$2" ] || Fail "the entry's version is not $2"
    [ "$(EntryValue "$code" Publisher)" = "the Korvintasel developers" ] ||
        Fail "the entry names another publisher"
    [ "$(EntryValue "$code" UninstallString)" = "MsiExec.exe /X$code" ] ||
        Fail "the entry does not remove the product with msiexec"
    # shellcheck disable=SC1003 # the backslashes are the registry file's own
    [ "$(EntryValue "$code" InstallLocation)" = 'C:\\Program Files\\Korvintasel\\' ] ||
        Fail "the entry shows another folder: $(EntryValue "$code" InstallLocation)"
    # shellcheck disable=SC1003 # the backslashes are the registry file's own
    icon='C:\\windows\\Installer\\'"$code"'\\korvintasel.ico'
    grep -qxF "\"ProductIcon\"=\"$icon\"" "$prefix/system.reg" ||
        Fail "the product's registration names no icon"
    cmp -s "$prefix/drive_c/windows/Installer/$code/korvintasel.ico" \
        "$source/packaging/icons/korvintasel.ico" || Fail "the product's icon is not the program's"
    installed="$prefix/drive_c/Program Files/Korvintasel"
    diff -r "$scratch/msi/Korvintasel" "$installed" || Fail "the installed files are not the MSI's"
}

# The installer as a person runs it, in a Wine prefix made for this check alone: installed,
# started from the Start menu, installed again, upgraded, refused as a downgrade, removed.
CheckMsiWine() {
    FindMsi
    command -v wine >/dev/null || Skip "Wine is not installed"
    step_began=$(date +%s.%N)
    prefix="$scratch/prefix"
    trap 'Wine wineserver -k 2>/dev/null; rm -rf "$scratch"' EXIT
    trap 'exit 143' TERM
    trap 'exit 130' INT
    mkdir -p "$scratch/home"
    msiextract -C "$scratch/msi" "$msi" >/dev/null || Fail "msiextract cannot unpack $msi"
    # The prefix is made, then started once more, which settles what Wine's first start changes.
    { Wine wine wineboot -i && Wine wineserver -w && Wine wine cmd /c exit; } >/dev/null 2>&1 ||
        Fail "Wine cannot make a prefix"
    Wine wineserver -w
    Snapshot "$scratch/before"
    StepTaken "a new Wine prefix"

    Msiexec /i "$msi" /qn || Fail "msiexec /i $msi /qn ended with $status"
    CheckInstalled "$msi" "$version"
    Snapshot "$scratch/installed"
    ChangedSince "$scratch/before" "$scratch/installed" >/dev/null
    CheckWrittenOnlyWhereExpected
    StepTaken "a silent install, its files and uninstall entry"

    StartFromStartMenu
    StepTaken "started from the Start menu under openbox, ended with Escape"

    Msiexec /i "$msi" /qn || Fail "installing the same installer again ended with $status"
    CheckInstalled "$msi" "$version"
    StepTaken "the same installer again"

    newer=$(echo "$version" | awk -F . '{ print $1 "." $2 + 1 }')
    "$source/scripts/build-msi" "$win32_build" "$scratch/newer.msi" "$newer" >/dev/null ||
        Fail "scripts/build-msi cannot build version $newer"
    Msiexec /i "$scratch/newer.msi" /qn || Fail "the upgrade to $newer ended with $status"
    CheckInstalled "$scratch/newer.msi" "$newer"
    StepTaken "an upgrade to $newer in place"

    Msiexec /i "$msi" /qn && Fail "version $version installed over the newer $newer"
    CheckInstalled "$scratch/newer.msi" "$newer"
    StepTaken "version $version refused over $newer"

    Msiexec /x "$scratch/newer.msi" /qn || Fail "msiexec /x ended with $status"
    Snapshot "$scratch/removed"
    ChangedSince "$scratch/before" "$scratch/removed" >/dev/null
    CheckAsBefore
    CheckHomeUntouched
    StepTaken "a silent uninstall, the prefix as before"
}

# The install adds the program's folder, the shortcut and, in the registry, the value that marks
# the shortcut installed, the uninstall entry and Windows Installer's own registration of the
# product; nothing else. Wine puts the shortcut
# of a per-machine install into the user's Start menu, where Windows puts it into the one of all
# users, so either is taken.
CheckWrittenOnlyWhereExpected() {
    menu='Microsoft/Windows/Start Menu/Programs/Korvintasel\.lnk$'
    sed -n 's/^> [dfl] \([0-9]* \)\{0,1\}\.\///p' "$scratch/installed.files.diff" | grep -v \
        -e '^drive_c/Program Files/Korvintasel\(/.*\)\{0,1\}$' \
        -e "^drive_c/ProgramData/$menu" -e "^drive_c/users/[^/]*/AppData/Roaming/$menu" \
        -e '^system\.reg$' >"$scratch/elsewhere"
    [ ! -s "$scratch/elsewhere" ] || Fail "the install wrote elsewhere: $(cat "$scratch/elsewhere")"
    grep '^< ' "$scratch/installed.files.diff" | grep -v ' \./system\.reg$' &&
        Fail "the install removed or changed files"
    for hive in user userdef; do
        [ ! -s "$scratch/installed.$hive.reg.diff" ] || Fail "the install wrote into $hive.reg"
    done
    grep '^< ' "$scratch/installed.system.reg.diff" && Fail "the install changed registry values"
    sed -n 's/^> \[\([^]]*\)\].*/\1/p' "$scratch/installed.system.reg.diff" | grep -v \
        -e '^Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\{[-0-9A-F]*}$' \
        -e '^Software\\\\Classes\\\\Installer\(\\\\.*\)\{0,1\}$' \
        -e '^Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Installer\(\\\\.*\)\{0,1\}$' \
        -e '^Software\\\\Korvintasel$' >"$scratch/elsewhere"
    [ ! -s "$scratch/elsewhere" ] ||
        Fail "the install wrote into other registry keys: $(sort -u "$scratch/elsewhere")"
    shortcut=$(find "$prefix/drive_c" -name Korvintasel.lnk -path '*/Start Menu/Programs/*')
    [ -n "$shortcut" ] || Fail "no shortcut in the Start menu"
}

# After the removal the prefix is as before the install, but for Windows Installer's own keys
# that hold its registrations, which stay, empty, as on Windows.
CheckAsBefore() {
    grep -v -e '^[0-9,]*c[0-9,]*$' -e '^---$' -e ' \./system\.reg$' \
        "$scratch/removed.files.diff" && Fail "the removal left other files than before"
    for hive in user userdef; do
        [ ! -s "$scratch/removed.$hive.reg.diff" ] && continue
        cat "$scratch/removed.$hive.reg.diff"
        Fail "$hive.reg is not as before the install"
    done
    installer='Software\\Microsoft\\Windows\\CurrentVersion\\Installer'
    grep '^[<>] ' "$scratch/removed.system.reg.diff" | grep -v -x -F \
        -e '> [Software\\Classes\\Installer]' -e '> [Software\\Classes\\Installer\\Features]' \
        -e '> [Software\\Classes\\Installer\\Products]' \
        -e '> [Software\\Classes\\Installer\\UpgradeCodes]' -e "> [$installer\\\\UpgradeCodes]" \
        -e "> [$installer\\\\UserData]" -e "> [$installer\\\\UserData\\\\S-1-5-18]" \
        -e "> [$installer\\\\UserData\\\\S-1-5-18\\\\Components]" \
        -e "> [$installer\\\\UserData\\\\S-1-5-18\\\\Products]" &&
        Fail "the removal left other registry keys or values than before"
    return 0
}

# The program, started through the Start-menu shortcut from a folder without pictures, under
# openbox, draws the scene that the zip's program draws, and ends with 0 on Escape.
StartFromStartMenu() {
    Wine python3 "$desktops" --binary win32 --viewer "$shortcut" --wine-runner "$start_shortcut" \
        --close-request "$close_request" --images "$source/img" --out "$out/msi" \
        openbox.windowed-escape ||
        Fail "the program started from the Start menu did not pass openbox.windowed-escape"
}

# Wine's menu builder would write menu entries, icons and desktop folders into the home.
CheckHomeUntouched() {
    written=$(find "$scratch/home" \( -name '*.desktop' -o -name '*.menu' -o -name '*.directory' \
        -o -name '*.png' -o -name '*.xpm' \) -print)
    [ -z "$written" ] || Fail "Wine wrote menu entries into the home: $written"
}

# make-icon must write the committed icons byte for byte, and an independent reader
# (ImageMagick) must see square icons with clear corners and an opaque middle: the PNG files, and
# each image of the Windows .ico, whose sizes that PNG files have too must match them pixel for
# pixel.
CheckIcon() {
    "$make_icon" "$source/img" "$scratch" || Fail "make-icon failed"
    for size in $icon_sizes; do
        committed="$source/packaging/icons/korvintasel-$size.png"
        cmp "$scratch/korvintasel-$size.png" "$committed" || Fail "the $size px icon differs"
        CheckIconImage "$committed" "$size"
    done
    ico="$source/packaging/icons/korvintasel.ico"
    cmp "$scratch/korvintasel.ico" "$ico" || Fail "the Windows icon differs"
    index=0
    for size in $windows_icon_sizes; do
        CheckIconImage "${ico}[$index]" "$size"
        case " $icon_sizes " in
        *" $size "*)
            differ=$(compare -metric AE "${ico}[$index]" \
                "$source/packaging/icons/korvintasel-$size.png" null: 2>&1)
            [ "$differ" = 0 ] || Fail "the Windows icon's $size px image differs: $differ pixels"
            ;;
        esac
        index=$((index + 1))
    done
    [ "$(identify "$ico" | wc -l)" = $index ] || Fail "the Windows icon holds other images"
}

CheckIconImage() {
    seen=$(convert "$1" -format '%w %h %[fx:p{0,0}.a] %[fx:p{w/2,h/2}.a]' info:) ||
        Fail "ImageMagick cannot read $1"
    [ "$seen" = "$2 $2 0 1" ] || Fail "$1 reads as '$seen', not '$2 $2 0 1'"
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
zip-resources) CheckZipResources ;;
msi-tables) CheckMsiTables ;;
msi-wine) CheckMsiWine ;;
icon) CheckIcon ;;
*)
    echo "package_test.sh: unknown check $check" >&2
    exit 2 ;;
esac
echo passed
