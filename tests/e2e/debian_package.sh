#!/usr/bin/env bash
# The Debian package made by scripts/package: its metadata, what it installs and where,
# its maintainer scripts, and lintian with no error. The package checked is the third
# argument (the build's TRESOLINE_DEB, set by scripts/test after scripts/package).
set -euo pipefail
# Matches use grep -c, which reads all its input: a grep -q that stops at the first match
# would kill the writer with SIGPIPE, and pipefail would count that as a failure.
source_dir="$1"
version="$2"
deb="$3"
if [ ! -f "$deb" ]; then
  echo "no package at $deb: run scripts/package first"
  exit 1
fi
echo "package: $deb"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
errors=0
fail() { echo "FAIL: $*"; errors=$((errors + 1)); }

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tresoline ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version-1" ] || fail "Version: $(field Version), not $version-1"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
field Description | grep -c 'comptabilité' >/dev/null || fail "Description is not the French one"
depends=$(field Depends)
# Linked libraries come from dpkg-shlibdeps, with versions; run-time plugins are named.
for d in 'libqt6core6 (>=' 'libqt6widgets6 (>=' 'libqt6sql6 (>=' 'libcurl4 (>=' 'libc6 (>=' \
         libqt6sql6-sqlite libqt6sql6-psql qt6-qpa-plugins qt6-translations-l10n adduser; do
  case "$depends" in *"$d"*) ;; *) fail "Depends lacks $d: $depends" ;; esac
done

dpkg-deb -c "$deb" >"$work/contents"
for f in ./usr/bin/tresoline ./usr/bin/tresoline-init ./usr/share/applications/tresoline.desktop \
         ./usr/share/icons/hicolor/scalable/apps/tresoline.svg ./usr/share/man/man1/tresoline.1.gz \
         ./usr/share/man/man1/tresoline-init.1.gz ./usr/share/doc/tresoline/copyright \
         ./usr/share/doc/tresoline/changelog.Debian.gz ./usr/share/tresoline/dossier-donnees \
         ./usr/share/doc/tresoline/examples/tresoline-synchro.service \
         ./usr/share/doc/tresoline/examples/tresoline-synchro.timer \
         ./usr/share/doc/tresoline/examples/tresoline.env.example; do
  grep -q " $f\$" "$work/contents" || fail "not in the package: $f"
done
# Development tools stay out; the shared folder is made by postinst, not shipped.
grep -Eq 'bridge-sim|scramble|/var/' "$work/contents" && fail "unexpected files: $(grep -E 'bridge-sim|scramble|/var/' "$work/contents")"
awk '{print $2}' "$work/contents" | grep -cv '^root/root$' >/dev/null && fail "files not owned by root"

dpkg-deb -x "$deb" "$work/root"
[ "$(cat "$work/root/usr/share/tresoline/dossier-donnees")" = /var/lib/tresoline ] ||
  fail "shared folder: $(cat "$work/root/usr/share/tresoline/dossier-donnees")"
desktop="$work/root/usr/share/applications/tresoline.desktop"
grep -qx 'Exec=tresoline' "$desktop" || fail "desktop entry does not start tresoline"
grep -q '^Comment=.*relevés' "$desktop" || fail "desktop entry comment is not French"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate"
fi
for page in tresoline tresoline-init; do
  zcat "$work/root/usr/share/man/man1/$page.1.gz" | grep -c '^\.SH CODES DE SORTIE' >/dev/null || fail "$page(1): no exit codes"
  zcat "$work/root/usr/share/man/man1/$page.1.gz" | grep -c '^\.SH ENVIRONNEMENT' >/dev/null || fail "$page(1): no environment"
done
for exe in tresoline tresoline-init; do
  file "$work/root/usr/bin/$exe" | grep -c ', stripped' >/dev/null || fail "$exe is not stripped"
done

dpkg-deb -e "$deb" "$work/control"
for s in postinst postrm; do
  [ -x "$work/control/$s" ] || fail "no executable $s"
done
grep -q 'addgroup --system --quiet tresoline' "$work/control/postinst" || fail "postinst makes no tresoline group"
grep -q 'chmod 2770 /var/lib/tresoline' "$work/control/postinst" || fail "postinst makes no shared folder"
sh -n "$work/control/postinst" && sh -n "$work/control/postrm" || fail "maintainer script syntax"

# lintian refuses nothing it calls an error (warnings are printed for the reader).
if lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1; then
  cat "$work/lintian"
else
  cat "$work/lintian"
  fail "lintian reports errors"
fi

[ "$errors" -eq 0 ] || exit 1
echo "ok"
