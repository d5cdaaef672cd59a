#!/bin/sh
# Runs one of the checkers of the lint label over the repository's tracked files, each with the
# settings committed beside the sources (.clang-format, .clang-tidy, .shellcheckrc, .flake8,
# .editorconfig).
# Usage: lint.sh CHECKER SOURCE_DIR [BUILD_DIR]
#   CHECKER: clang-format, clang-tidy, clang-tidy-win32, shellcheck, flake8 or editorconfig
#   BUILD_DIR: the build whose compile_commands.json clang-tidy reads.
# Exit codes: 0 clean, 1 findings or a checker missing (scripts/install-deps test installs them
# all), 77 skipped (not a git checkout, so the tracked files are unknown; for the Windows
# sources, MinGW-w64 not installed), 2 wrong usage.
set -u
tool=$1
source=$2
build=${3:-}
here=$(cd "$(dirname "$0")" && pwd)

# Ends the run unless the checker NAME answers COMMAND (by default, unless it is on the PATH).
# Usage: Need NAME [COMMAND...]
Need() {
    name=$1
    shift
    if [ $# -eq 0 ]; then
        command -v "$name" >/dev/null 2>&1 && return 0
    else
        "$@" >/dev/null 2>&1 && return 0
    fi
    echo "lint: $name is not installed (scripts/install-deps test installs it)" >&2
    exit 1
}

# Prints the tracked files of the repository that are there, one a line.
TrackedFiles() {
    git ls-files | while read -r file; do
        [ ! -f "$file" ] || echo "$file"
    done
}

# Prints the tracked shell scripts: *.sh and the files whose first line runs sh or bash.
ShellScripts() {
    TrackedFiles | while read -r file; do
        case $file in
        *.sh) echo "$file" ;;
        *) head -n 1 "$file" | grep -qE '^#!.*[/ ](ba|da)?sh( |$)' && echo "$file" ;;
        esac
    done
}

# Prints the tracked Python files: *.py and the files whose first line runs python3.
PythonFiles() {
    TrackedFiles | while read -r file; do
        case $file in
        *.py) echo "$file" ;;
        *) head -n 1 "$file" | grep -qE '^#!.*python3?( |$)' && echo "$file" ;;
        esac
    done
}

Need git
cd "$source" || exit 1
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || {
    echo "skipped: $source is not a git checkout"
    exit 77
}
case $tool in
clang-format)
    Need clang-format-14
    TrackedFiles | grep -E '\.(c|cpp|h|h\.in)$' | xargs -d '\n' clang-format-14 --dry-run -Werror ||
        exit 1
    ;;
clang-tidy)
    Need run-clang-tidy-14
    Need clang-tidy-14
    [ -f "$build/compile_commands.json" ] || {
        echo "lint: no compile_commands.json in $build (CMAKE_EXPORT_COMPILE_COMMANDS)" >&2
        exit 1
    }
    # Four files at a time; run-clang-tidy fails when any file has a finding. Its colours, the
    # command of each file and the count of warnings in system headers (which the header filter
    # leaves out) are dropped from what it prints.
    log=$(mktemp)
    trap 'rm -f "$log"' EXIT
    status=0
    sources="^$(pwd)/(src|tests|tools)/"
    run-clang-tidy-14 -clang-tidy-binary "$(command -v clang-tidy-14)" -p "$build" -j 4 -quiet \
        -header-filter="$sources" "$sources" >"$log" 2>&1 || status=1
    sed "s/$(printf '\033')\\[[0-9;]*m//g" "$log" |
        grep -vE '^[0-9]+ warnings?( and [0-9]+ errors?)? generated\.$|^[^ ]*clang-tidy-14 '
    echo "clang-tidy: $(grep -c '^[^ ]*clang-tidy-14 ' "$log") files, exit status $status"
    exit "$status"
    ;;
clang-tidy-win32)
    # The Windows backend and its checks, which only the MinGW-w64 build compiles: clang-tidy as
    # that build's compiler, on MinGW-w64's headers and C++ library.
    Need clang-tidy-14
    for runtime in /usr/lib/gcc/x86_64-w64-mingw32/*-win32; do break; done
    if [ ! -d "$runtime" ] || [ ! -f /usr/x86_64-w64-mingw32/include/windows.h ]; then
        echo "skipped: MinGW-w64 is not installed (scripts/install-deps win32 installs it)"
        exit 77
    fi
    log=$(mktemp)
    trap 'rm -f "$log"' EXIT
    status=0
    TrackedFiles | grep -E '^(src/platform|tests/e2e)/win32/.*\.cpp$' |
        xargs -d '\n' -P 4 -I '{}' clang-tidy-14 --quiet --header-filter="^$(pwd)/src/" '{}' -- \
            --target=x86_64-w64-mingw32 -std=c++17 -DWIN32_LEAN_AND_MEAN -DNOMINMAX -Isrc \
            -isystem "$runtime/include/c++" -isystem "$runtime/include/c++/x86_64-w64-mingw32" \
            >"$log" 2>&1 || status=1
    grep -vE '^[0-9]+ warnings?( and [0-9]+ errors?)? generated\.$' "$log"
    echo "clang-tidy for Windows: exit status $status"
    exit "$status"
    ;;
shellcheck)
    Need shellcheck
    ShellScripts | xargs -d '\n' shellcheck --format=gcc || exit 1
    ;;
flake8)
    # Debian's flake8, with its pep8-naming plugin, whatever python3 comes first on the PATH.
    Need flake8 /usr/bin/python3 -m flake8 --version
    PythonFiles | xargs -d '\n' /usr/bin/python3 -m flake8 || exit 1
    ;;
editorconfig)
    Need python3-editorconfig /usr/bin/python3 -c "import editorconfig"
    TrackedFiles | xargs -d '\n' /usr/bin/python3 "$here/editorconfig_check.py" || exit 1
    ;;
*)
    echo "lint.sh: unknown checker $tool" >&2
    exit 2
    ;;
esac
