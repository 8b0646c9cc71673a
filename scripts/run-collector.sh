#!/usr/bin/env bash
# Builds quillet-collector into build/collector/ and starts it on SQLite
# (build/collector/quillet-stats.db), listening on 127.0.0.1:8080. The token of the dashboard and the
# exports is the first line of build/collector/token, made on the first run. Arguments are passed on
# to the collector and override these (for example --listen 127.0.0.1:9000). Ctrl-C stops it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset collector >/dev/null
cmake --build --preset collector
token=build/collector/token
if [ ! -s "$token" ]; then
  (umask 077 && openssl rand -hex 16 >"$token")
fi
echo "dashboard: http://127.0.0.1:8080/?token=<the line in $token> (unless --listen says otherwise)"
exec build/collector/quillet-collector --listen 127.0.0.1:8080 --db sqlite:build/collector/quillet-stats.db \
  --token-file "$token" "$@"
