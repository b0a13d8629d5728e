#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses it as an integrator
# would: builds a host program with nothing but the installed headers and
# pkg-config file and runs it against vexlink-sim, runs the installed
# vexlink-host (which must load the installed driver), and looks for the man
# pages and example settings.
# usage: install_test.sh BUILD_DIR SOURCE_DIR WORK_DIR [EXTRA_COMPILER_FLAGS...]
set -euo pipefail
build=$1 src=$2 work=$3
shift 3
rm -rf "$work"
mkdir -p "$work"
prefix="$work/prefix"
sim_pid=""
trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; true' EXIT

fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log"

pc=$(find "$prefix" -name vexlink.pc)
[ -n "$pc" ] || fail "no vexlink.pc installed"
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$pc")
libdir=$(pkg-config --variable=libdir vexlink)
[ -e "$libdir/libvexlink.so.2" ] || fail "pkg-config libdir $libdir holds no libvexlink.so.2"
[ "$(pkg-config --modversion vexlink)" = "2.23" ] || fail "pkg-config version"

# Built outside the source tree, from the installed headers only.
cd "$work"
cp "$src/tests/install/host_program.cpp" .
# shellcheck disable=SC2046
c++ -std=c++20 "$@" host_program.cpp -o host_program $(pkg-config --cflags --libs vexlink)

# The installed simulator, with the controller's line on a pseudo-terminal.
"$prefix/bin/vexlink-sim" --rs232-link "$work/cmm" --prologix-port 0 >"$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
  grep -q '^prologix:' "$work/sim.out" && break
  sleep 0.1
done
[ -e "$work/cmm" ] || fail "vexlink-sim did not come up: $(cat "$work/sim.out")"

export VEXLINK_CONFIG_DIR="$work/config-program"
LD_LIBRARY_PATH="$libdir" VEXLINK_COM1="$work/cmm" ./host_program >program.out 2>&1 ||
  fail "host program failed: $(cat program.out)"
grep -qx 'vexlink Mar 12 2007 release 2.23' program.out || fail "version line: $(cat program.out)"
grep -q '^position ' program.out || fail "no position: $(cat program.out)"
kill "$sim_pid"
wait "$sim_pid" 2>/dev/null || true
sim_pid=""

# The installed host loads the installed driver, not the build tree's.
"$prefix/bin/vexlink-host" --version >version.out || fail "--version: $(cat version.out)"
grep -q "^driver: vexlink Mar 12 2007 release 2.23 ($prefix/" version.out ||
  fail "the installed host loaded another driver: $(cat version.out)"
"$prefix/bin/vexlink-host" --config-dir "$work/config-host" --sim -e "init; position" \
  >host.out || fail "vexlink-host --sim: $(cat host.out)"
grep -q '"event":"store_point"' host.out || fail "no position from vexlink-host: $(cat host.out)"

# doctor points to the examples installed with it.
"$prefix/bin/vexlink-host" --config-dir "$work/config-doctor" doctor >doctor.out || true
grep -q "(examples in $(realpath "$prefix")/share/doc/vexlink/examples)" doctor.out ||
  fail "doctor names other examples: $(cat doctor.out)"

"$prefix/bin/vexlink-ippd" --help >ippd.out || fail "vexlink-ippd --help: $(cat ippd.out)"
"$prefix/bin/vexlink-comp" --version >comp.out || fail "vexlink-comp --version: $(cat comp.out)"

for f in share/man/man1/vexlink-host.1.gz share/man/man1/vexlink-sim.1.gz \
  share/man/man1/vexlink-ippd.1.gz share/man/man1/vexlink-comp.1.gz \
  lib/libvortab32.so lib/libvortab32_2.so \
  share/man/man7/vexlink.7.gz share/doc/vexlink/examples/gpib.conf \
  share/doc/vexlink/examples/registry-rs232.ini include/vexlink/driver/host_api/host_objects.h; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
echo "install test: ok ($prefix)"
