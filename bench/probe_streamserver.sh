#!/usr/bin/env bash
# Hostile-input probe of the stream server: random and mutated request heads, a
# folder swapped for a link while requests run, a flood of byte-at-a-time clients,
# clients leaving mid-body. Prints requests, crashes, hangs, fd and memory growth,
# bytes served from outside the root and the worst fresh-request latency under the
# flood (bench/probe_streamserver.py does the probing).
#
# Usage: bench/probe_streamserver.sh [HEADS, default 20000] [RACE REQUESTS, default 20000] [FLOOD SECONDS, default 15]
# Builds bench_streamserver into $ZM_BUILD_DIR (default build/); ZM_PROBE_SERVER names
# another build of it to probe instead (an older one, for comparison).
set -euo pipefail
cd "$(dirname "$0")/.."
heads=${1:-20000}
race=${2:-20000}
flood=${3:-15}
build=${ZM_BUILD_DIR:-build}
[ -n "${ZM_PROBE_SERVER:-}" ] || scripts/build --target bench_streamserver >/dev/null

work=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/root/KEY" "$work/outside"
head -c 1000 /dev/urandom > "$work/root/KEY/seg0.m4s"
head -c $((32 * 1024 * 1024)) /dev/urandom > "$work/root/KEY/big.m4s"
printf 'OUTSIDE-THE-ROOT-%s\n' "$RANDOM$RANDOM" > "$work/outside/secret.m4s"
ln -s "$work/outside/secret.m4s" "$work/root/KEY/escape.m4s"
ln -s ../../outside "$work/root/KEY/away"

# As many descriptors as the flood needs, for the server and the probe.
ulimit -n 8192 2>/dev/null || ulimit -n "$(ulimit -Hn)"
"${ZM_PROBE_SERVER:-$build/bench/bench_streamserver}" "$work/root" "$work/root/KEY/seg0.m4s" > "$work/url" &
server=$!
for _ in $(seq 50); do [ -s "$work/url" ] && break; sleep 0.1; done
python3 bench/probe_streamserver.py --pid "$server" --url "$(head -n1 "$work/url")" --root "$work/root" \
  --outside "$work/outside" --heads "$heads" --race "$race" --flood "$flood"
