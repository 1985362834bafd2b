#!/usr/bin/env bash
# The Debian package of the build: made by cpack, unpacked into a scratch
# directory with dpkg -x; both programs run from there (--version, and a
# small file given on the command line), both manual pages read from there,
# and the package states the ncurses runtime among its dependencies. The
# package is laid out as Debian wants it: programs stripped, manual pages
# and changelog compressed by gzip -9n, a machine-readable copyright file,
# the changelog's latest entry of this version signed by the maintainer,
# and, where lintian is installed, no error or warning from it.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
: "${BUILD_DIR:?}" "${TESTS_DIR:?}"
for tool in cpack dpkg-deb man readelf; do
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

# A maintainer with a name and an address on a host of a domain.
maintainer=$(dpkg-deb -f "$deb" Maintainer)
check_that "maintainer [$maintainer]: a name and an address" \
  grep -qE '^[^<>@]*[^<>@ ] <[^<>@ ]+@[^<>@ ]+[.][a-z]+>$' <<<"$maintainer"
check_that "maintainer [$maintainer]: not on localhost" \
  ! grep -qiE '@(localhost|[^>]*[.]localdomain)>' <<<"$maintainer"

# gzip -9n: no file name and no time stamp in the header, the flag of the
# best compression, made on Unix.
doc=root/usr/share/doc/taglines
for gz in root/usr/share/man/man1/velmoran.1.gz \
  root/usr/share/man/man1/spaces.1.gz "$doc/changelog.gz"; do
  require_that "${gz#root} in the package" test -f "$gz"
  check "${gz#root}: header of gzip -9n" "1f8b0800000000000203" \
    "$(od -An -tx1 -N10 "$gz" | tr -d ' \n')"
  check_that "${gz#root}: gzip's test" gzip -tq "$gz"
done
check_that "no manual page uncompressed" \
  test -z "$(find root/usr/share/man -type f ! -name '*.gz')"

# The changelog's latest entry: this version, signed by the maintainer.
gzip -dc "$doc/changelog.gz" >changelog
check "changelog: the latest entry's version" "taglines ($version)" \
  "$(sed -n '1s/^\(taglines ([^)]*)\).*/\1/p' changelog)"
check "changelog: the latest entry's signature" "$maintainer" \
  "$(sed -n '/^ -- /{s/^ -- \(.*>\)  .*/\1/p;q}' changelog)"

require_that "copyright file in the package" test -f "$doc/copyright"
check "copyright: its format" \
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
  "$(head -n 1 "$doc/copyright")"
check_that "copyright: a paragraph of all files with their licence" \
  grep -qzP '(^|\n)Files: [*]\nCopyright: [^\n]+\nLicense: [^\n]+' \
  "$doc/copyright"

if command -v lintian >/dev/null; then
  lintian --fail-on error,warning "$deb" >lintian.txt 2>lintian.err
  check "lintian's status ($(cat lintian.txt lintian.err))" 0 "$?"
  check "lintian's errors and warnings" "" "$(grep -E '^[EW]: ' lintian.txt)"
else
  echo "lintian is not installed: the package is not checked by it"
fi

printf 'b \r\nc\r\na\r\n' >tags.txt
for p in velmoran spaces; do
  bin=root/usr/bin/$p
  require_that "$p installed" test -x "$bin"
  check_that "$p stripped" ! grep -q '[.]symtab' <(readelf -SW "$bin")
  check "$p --version" "$p (taglines) $version" "$("$bin" --version)"
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "root/usr/share/man/man1/$p.1.gz" \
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
