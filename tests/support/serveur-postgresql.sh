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

stop() {
  if [ -f "$dir/data/postmaster.pid" ]; then
    "${as_user[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
}

case "$action" in
  start)
    stop
    rm -rf "$dir"
    mkdir -p "$dir"
    if [ ${#as_user[@]} -gt 0 ]; then
      chown "$user" "$dir"
    fi
    "${as_user[@]}" "$bin/initdb" -D "$dir/data" -U tresoline --auth=trust -E UTF8 --locale=C -N >"$dir/initdb.log"
    cat >>"$dir/data/postgresql.conf" <<CONF
listen_addresses = ''
unix_socket_directories = '$dir'
port = 5432
max_connections = 200
# A throwaway server: durability is not what the tests check.
fsync = off
synchronous_commit = off
full_page_writes = off
CONF
    "${as_user[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null
    echo "serveur-postgresql: host=$dir port=5432 user=tresoline"
    ;;
  stop)
    stop
    rm -rf "$dir"
    ;;
  *)
    echo "usage: $0 start|stop FOLDER" >&2
    exit 2
    ;;
esac
