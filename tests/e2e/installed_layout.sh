#!/usr/bin/env bash
# `cmake --install` into a temporary prefix, then the installed programs: without
# TRESOLINE_HOME they keep their data in the installation's shared folder
# (<prefix>/var/lib/tresoline), never beside the executable; TRESOLINE_HOME still wins.
# The shared folder is made as the package makes it (group folder, set-group-id), and
# what the programs create in it stays with the group: folders 2770, files 0660.
set -euo pipefail
build="$1"
prefix=$(mktemp -d)
other=$(mktemp -d)
trap 'rm -rf "$prefix" "$other"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
shared="$prefix/var/lib/tresoline"
[ "$(cat "$prefix/share/tresoline/dossier-donnees")" = "$shared" ] ||
  fail "installation file names $(cat "$prefix/share/tresoline/dossier-donnees"), not $shared"
for f in bin/tresoline bin/tresoline-init share/applications/tresoline.desktop \
         share/icons/hicolor/scalable/apps/tresoline.svg share/man/man1/tresoline.1.gz \
         share/man/man1/tresoline-init.1.gz share/doc/tresoline/examples/tresoline-synchro.service; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done

mkdir -p "$shared"
chmod 2770 "$shared"
unset TRESOLINE_HOME DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb # a window would fail to open

"$prefix/bin/tresoline-init" --societe "Atelier Partage" --email compta@partage.test \
  --code ABCD1234 --bridge-user PARTAGE >/dev/null || fail "tresoline-init without --home"
set +e
"$prefix/bin/tresoline" --synchro >/dev/null 2>&1
set -e

db="$shared/datas/MORVANEBANK.db"
[ -f "$db" ] || fail "no database in the shared folder"
[ ! -e "$prefix/bin/datas" ] || fail "datas/ created beside the installed executable"
societe=$(python3 -c 'import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute(
  "select raison_sociale from T_IDENTIFICATION_SOCIETE order by societe_id limit 1").fetchone()[0])' "$db")
[ "$societe" = "Atelier Partage" ] || fail "tresoline-init prepared another database: '$societe'"
programme=$(python3 -c 'import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute(
  "select count(*) from T_LOG_OPERATIONS where operation = ?", ("PROGRAMME",)).fetchone()[0])' "$db")
[ "$programme" -ge 2 ] || fail "tresoline did not start on the shared database (tresoline-init's start only)"

for d in datas datas/releves datas/dossiers datas/commun; do
  m=$(stat -c %a "$shared/$d")
  [ "$m" = 2770 ] || fail "$d has mode $m, not 2770"
done
m=$(stat -c %a "$db")
[ "$m" = 660 ] || fail "database has mode $m, not 660"

TRESOLINE_HOME="$other" "$prefix/bin/tresoline" --synchro >/dev/null 2>&1 || true
[ -f "$other/datas/MORVANEBANK.db" ] || fail "TRESOLINE_HOME not used by the installed program"
echo "ok: $shared"
