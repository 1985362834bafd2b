#!/usr/bin/env bash
# The Debian package of the build: made by cpack, unpacked into a scratch
# directory with dpkg -x; both programs run from there (--version, and a
# small file given on the command line), both manual pages read from there,
# and the package states the ncurses runtime among its dependencies.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
: "${BUILD_DIR:?}" "${TESTS_DIR:?}"
for tool in cpack dpkg-deb man; do
  command -v "$tool" >/dev/null || {
    echo "$tool is not installed"
    exit 77
  }
done
make_work_dir

version=$(sed -n 's/^project(taglines VERSION \([0-9.]*\).*/\1/p' \
  "$TESTS_DIR/../CMakeLists.txt")
cpack -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$work/out" \
  >cpack.log 2>&1
require "cpack's status" 0 "$?"
debs=("$work"/out/*.deb)
require "one package" 1 "${#debs[@]}"
deb=${debs[0]}
check "package name" "taglines_${version}_$(dpkg --print-architecture).deb" \
  "$(basename "$deb")"
check_that "depends on the ncurses runtime" \
  grep -qE '(^|, )libncursesw6( |,|$)' <(dpkg-deb -f "$deb" Depends)
dpkg -x "$deb" root
require "dpkg -x's status" 0 "$?"

printf 'b \r\nc\r\na\r\n' >tags.txt
for p in velmoran spaces; do
  bin=root/usr/bin/$p
  require_that "$p installed" test -x "$bin"
  check "$p --version" "$p (taglines) $version" "$("$bin" --version)"
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "root/usr/share/man/man1/$p.1" \
    >page.txt 2>warnings.txt
  check "$p.1 read from the package: warnings" "" "$(cat warnings.txt)"
  check_that "$p.1 read from the package: its name" \
    grep -q "^ *$p - " page.txt
done
root/usr/bin/velmoran tags.txt sorted.txt
check "velmoran from the package: status" 0 "$?"
check_file "velmoran from the package: sorted" \
  <(printf 'a\r\nb\r\nc\r\n') sorted.txt
root/usr/bin/spaces tags.txt trimmed.txt
check "spaces from the package: status" 0 "$?"
check_file "spaces from the package: trimmed" \
  <(printf 'b\r\nc\r\na\r\n') trimmed.txt

finish
