#!/usr/bin/env bash
# The tests' throwaway PostgreSQL server: `start FOLDER` makes a cluster in FOLDER and
# starts it listening only on a Unix socket in FOLDER (port 5432 there), with a
# superuser "tresoline" trusted on that socket; `stop FOLDER` stops it and removes FOLDER.
# The server runs as an unprivileged user (initdb refuses root): under root, the
# "postgres" user of Debian's postgresql package, or TRESOLINE_TEST_PG_USER.
set -euo pipefail

action="${1:?start|stop}"
dir="${2:?folder}"

bin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)"
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
  echo "serveur-postgresql: PostgreSQL server programs not found (Debian package postgresql)" >&2
  exit 1
fi

as_user=()
if [ "$(id -u)" -eq 0 ]; then
  user="${TRESOLINE_TEST_PG_USER:-postgres}"
  if ! id "$user" >/dev/null 2>&1; then
    echo "serveur-postgresql: user $user missing (scripts/setup creates it)" >&2
    exit 1
  fi
  as_user=(runuser -u "$user" --)
fi

# Where the cluster really is: FOLDER itself, or a folder under /tmp that FOLDER links to
# when the server's user cannot reach FOLDER (a checkout under a private home).
reel() {
  if [ -L "$dir" ]; then readlink -f "$dir"; else echo "$dir"; fi
}

stop() {
  local r
  r="$(reel)"
  if [ -f "$r/data/postmaster.pid" ]; then
    "${as_user[@]}" "$bin/pg_ctl" -D "$r/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  if [ -L "$dir" ]; then
    rm -rf "$r"
  fi
  rm -rf "$dir"
}

case "$action" in
  start)
    stop
    mkdir -p "$(dirname "$dir")"
    real="$dir"
    if [ ${#as_user[@]} -gt 0 ] && ! "${as_user[@]}" test -x "$(dirname "$dir")"; then
      real="$(mktemp -d /tmp/tresoline-pg.XXXXXX)"
      chmod 755 "$real"
      ln -s "$real" "$dir"
    else
      mkdir -p "$dir"
    fi
    if [ ${#as_user[@]} -gt 0 ]; then
      chown "$user" "$real"
    fi
    "${as_user[@]}" "$bin/initdb" -D "$real/data" -U tresoline --auth=trust -E UTF8 --locale=C -N >"$real/initdb.log"
    cat >>"$real/data/postgresql.conf" <<CONF
listen_addresses = ''
unix_socket_directories = '$real'
port = 5432
max_connections = 200
# A throwaway server: durability is not what the tests check.
fsync = off
synchronous_commit = off
full_page_writes = off
CONF
    "${as_user[@]}" "$bin/pg_ctl" -D "$real/data" -l "$real/server.log" -w -t 60 start >/dev/null
    echo "serveur-postgresql: host=$dir port=5432 user=tresoline"
    ;;
  stop)
    stop
    ;;
  *)
    echo "usage: $0 start|stop FOLDER" >&2
    exit 2
    ;;
esac
