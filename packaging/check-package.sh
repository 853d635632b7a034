#!/usr/bin/env bash
# Unpacks the Debian package into a temporary folder, checks that it holds
# every file the install puts in place and that dpkg-shlibdeps found its
# dependencies, then runs the unpacked quillswap-cli.
# Usage: check-package.sh PACKAGE.deb
set -euo pipefail
deb=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() { echo "check-package: $*" >&2; exit 1; }

[ -f "$deb" ] || fail "$deb is missing"
dpkg-deb -x "$deb" "$root"
for file in usr/bin/quillswap usr/bin/quillswap-cli \
            usr/share/applications/quillswap.desktop \
            usr/share/metainfo/io.github.quillswap.Quillswap.metainfo.xml \
            usr/share/icons/hicolor/scalable/apps/quillswap.svg \
            usr/share/icons/hicolor/48x48/apps/quillswap.png \
            usr/share/icons/hicolor/128x128/apps/quillswap.png \
            usr/share/icons/hicolor/256x256/apps/quillswap.png \
            usr/share/man/man1/quillswap.1.gz usr/share/man/man1/quillswap-cli.1.gz \
            usr/share/bash-completion/completions/quillswap-cli \
            usr/share/doc/quillswap/copyright usr/share/doc/quillswap/changelog.gz \
            usr/share/doc/quillswap/README.md; do
  [ -f "$root/$file" ] || fail "$deb has no $file"
done
# Every picture and page the installed README links to is installed beside it.
doc=$root/usr/share/doc/quillswap
while read -r link; do
  case "$link" in http*://* | \#*) continue ;; esac
  [ -f "$doc/${link%%#*}" ] || fail "README.md links to $link, which the package lacks"
done < <(grep -o '](\([^)]*\))' "$doc/README.md" | sed 's/^](//; s/)$//')
[ "$(dpkg-deb -f "$deb" Package)" = quillswap ] || fail "package name"
# A CMake list in the description would come out with semicolons.
! dpkg-deb -f "$deb" Description | grep -q ";" || fail "description: $(dpkg-deb -f "$deb" Description)"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libpcre2-8 libqt6widgets6 libqt6network6 libuchardet libtomlplusplus libicu; do
  grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done
recommends=$(dpkg-deb -f "$deb" Recommends)
for package in fonts-noto-cjk fonts-ipafont-gothic qt6-translations-l10n; do
  grep -q "$package" <<<"$recommends" || fail "Recommends lacks $package: $recommends"
done

cli=$root/usr/bin/quillswap-cli
version=$("$cli" --version | head -n 1)
[ "$version" = "quillswap-cli $(dpkg-deb -f "$deb" Version)" ] || fail "--version says '$version'"
"$root/usr/bin/quillswap" --version >/dev/null || fail "quillswap --version failed"

state=$root/state data=$root/data
mkdir -p "$state/log" "$data"
printf 'colou?r' >"$state/log/log1.txt"
printf '[$&]' >"$state/log/log2.txt"
printf 'colour' >"$data/a.txt"
summary=$("$cli" --state "$state" --folder "$data" --mask '*.txt' --no-backup)
[ "$summary" = "1個のファイルを置換しました（うち変更あり 1 個）（フォルダ $data、マスク *.txt）" ] ||
    fail "the run said '$summary'"
[ "$(cat "$data/a.txt")" = "[colour]" ] || fail "the run wrote '$(cat "$data/a.txt")'"
echo "check-package: $deb is complete and runs"
