# Sourced by scripts/test.sh: starts a throwaway PostgreSQL cluster on loopback for the
# leaderboard service's tests and exports KELVO_TEST_PG_URL (each test makes its own
# database in it). Without PostgreSQL installed the tests skip their PostgreSQL variant.
kelvo_pg_bin=/usr/lib/postgresql/15/bin
if [ -x "$kelvo_pg_bin/initdb" ]; then
  kelvo_pg_dir="$(mktemp -d /tmp/kelvo-pg.XXXXXX)"
  kelvo_pg_run=()
  if [ "$(id -u)" -eq 0 ]; then
    # PostgreSQL refuses to run as root.
    chown postgres "$kelvo_pg_dir"
    kelvo_pg_run=(runuser -u postgres --)
  fi
  kelvo_pg_stop() {
    "${kelvo_pg_run[@]}" "$kelvo_pg_bin/pg_ctl" -D "$kelvo_pg_dir/data" -m fast stop >/dev/null 2>&1 || true
    rm -rf "$kelvo_pg_dir"
  }
  if "${kelvo_pg_run[@]}" "$kelvo_pg_bin/initdb" -D "$kelvo_pg_dir/data" -A trust -U kelvo \
      >"$kelvo_pg_dir/initdb.log" 2>&1; then
    kelvo_pg_started=0
    for _ in 1 2 3 4 5; do
      kelvo_pg_port=$(( 20000 + RANDOM % 20000 ))
      # fsync off: a test cluster holds nothing worth a disk flush.
      if "${kelvo_pg_run[@]}" "$kelvo_pg_bin/pg_ctl" -D "$kelvo_pg_dir/data" -l "$kelvo_pg_dir/server.log" -w \
          -o "-k $kelvo_pg_dir -p $kelvo_pg_port -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c max_connections=400" \
          start >/dev/null 2>&1; then
        kelvo_pg_started=1
        break
      fi
    done
    if [ "$kelvo_pg_started" = 1 ]; then
      export KELVO_TEST_PG_URL="postgresql://kelvo@127.0.0.1:$kelvo_pg_port/postgres"
      echo "postgres: test cluster on 127.0.0.1:$kelvo_pg_port"
      kelvo_pg_prev_trap="$(trap -p EXIT | sed -e "s/^trap -- '//" -e "s/' EXIT\$//")"
      trap "kelvo_pg_stop; $kelvo_pg_prev_trap" EXIT
    else
      echo "postgres: could not start a test cluster (see $kelvo_pg_dir/server.log); PostgreSQL tests skip" >&2
    fi
  else
    echo "postgres: initdb failed (see $kelvo_pg_dir/initdb.log); PostgreSQL tests skip" >&2
  fi
else
  echo "postgres: not installed; PostgreSQL tests skip" >&2
fi
