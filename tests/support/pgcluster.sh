#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for the catalogue tests:
#   pgcluster.sh start INFO_FILE   initialises and starts it on a free
#                                  loopback port, writes how to reach it
#   pgcluster.sh stop INFO_FILE    stops it and removes its folder
#   pgcluster.sh pause INFO_FILE   stops the server and keeps its data
#   pgcluster.sh resume INFO_FILE  starts it again on the same port
#   pgcluster.sh freeze INFO_FILE  stops its processes (SIGSTOP) where they are:
#                                  connections stay, nothing answers
#   pgcluster.sh thaw INFO_FILE    lets them go on (SIGCONT)
# PostgreSQL refuses to run as root, so as root it runs as "postgres".
set -euo pipefail

action=$1
info=$2

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$bindir" ]; then
  echo "pgcluster: PostgreSQL server programs not found" >&2
  exit 1
fi

as_server_user() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

# The server's process and its children, by process id.
cluster_pids() {
  local pidfile=$1/data/postmaster.pid server stat rest
  [ -f "$pidfile" ] || return 0
  server=$(head -n 1 "$pidfile")
  echo "$server"
  for stat in /proc/[0-9]*/stat; do
    read -r rest 2>/dev/null < "$stat" || continue
    # "pid (name) state ppid ...": the fields after the name.
    rest=${rest##*) }
    set -- $rest
    if [ "${2:-}" = "$server" ]; then basename "$(dirname "$stat")"; fi
  done
}

signal_cluster() {
  local pids
  pids=$(cluster_pids "$2")
  [ -z "$pids" ] || kill "-$1" $pids 2>/dev/null || true
}

stop_cluster() {
  [ -f "$info" ] || return 0
  local dir
  dir=$(sed -n 's/^DIR=//p' "$info")
  if [ -n "$dir" ] && [ -d "$dir/data" ]; then
    # A frozen server could not stop.
    signal_cluster CONT "$dir"
    as_server_user "$bindir/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
  fi
  case "$dir" in
    /tmp/catalogue-pg.*) rm -rf "$dir" ;;
  esac
  rm -f "$info"
}

info_value() {
  sed -n "s/^$1=//p" "$info"
}

server_options() {
  echo "-p $1 -k $2 -c listen_addresses=127.0.0.1 -c fsync=off"
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

random_word() {
  python3 -c 'import secrets; print(secrets.token_hex(12))'
}

case "$action" in
  start)
    stop_cluster  # a cluster left over from an interrupted run
    mkdir -p "$(dirname "$info")"
    dir=$(mktemp -d /tmp/catalogue-pg.XXXXXX)
    chmod 700 "$dir"
    [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"
    admin_password=$(random_word)
    # The program's login: its password holds ";", "=" and "}" so that a
    # connection text that does not enclose values breaks visibly.
    user_password="p;w=$(random_word)}x"
    printf '%s\n' "$admin_password" > "$dir/pw"
    [ "$(id -u)" -eq 0 ] && chown postgres: "$dir/pw"
    as_server_user "$bindir/initdb" -D "$dir/data" -U postgres --pwfile="$dir/pw" \
      -E UTF8 --locale=C --auth-local=trust --auth-host=scram-sha-256 >"$dir/initdb.log" 2>&1 || {
      cat "$dir/initdb.log" >&2; exit 1; }
    rm -f "$dir/pw"
    started=""
    for attempt in 1 2 3 4 5; do
      port=$(free_port)
      if as_server_user "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
           -o "$(server_options "$port" "$dir")" start >/dev/null; then
        started=yes
        break
      fi
    done
    if [ -z "$started" ]; then
      cat "$dir/server.log" >&2
      exit 1
    fi
    as_server_user "$bindir/psql" -h "$dir" -p "$port" -U postgres -d postgres -q -v ON_ERROR_STOP=1 \
      -c "CREATE ROLE velmora LOGIN CREATEDB PASSWORD '${user_password}'" >/dev/null
    umask 077
    {
      echo "DIR=$dir"
      echo "PORT=$port"
      echo "USER=velmora"
      echo "PASSWORD=$user_password"
    } > "$info"
    echo "pgcluster: PostgreSQL running on 127.0.0.1:$port"
    ;;
  stop)
    stop_cluster
    ;;
  pause)
    as_server_user "$bindir/pg_ctl" -D "$(info_value DIR)/data" -m fast -w stop >/dev/null
    ;;
  freeze)
    signal_cluster STOP "$(info_value DIR)"
    ;;
  thaw)
    signal_cluster CONT "$(info_value DIR)"
    ;;
  resume)
    dir=$(info_value DIR)
    as_server_user "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
      -o "$(server_options "$(info_value PORT)" "$dir")" start >/dev/null
    ;;
  *)
    echo "usage: pgcluster.sh start|stop|pause|resume|freeze|thaw INFO_FILE" >&2
    exit 2
    ;;
esac
