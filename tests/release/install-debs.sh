#!/usr/bin/env bash
# Installs a release's two Debian packages with apt (which brings their
# dependencies from the archive), builds the example host with pkg-config
# against the installed files alone and runs it. For a fresh Debian root
# (tests/install/fresh-debian.sh, after scripts/release made the packages):
# it changes the machine's /usr, so do not run it on a shared machine.
#
#   tests/release/install-debs.sh OUT_DIR     (as root; OUT_DIR of scripts/release)
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
OUT=$(cd "$1" && pwd)
fail() { printf '\nFAILED: installing the release debs: %s\n' "$*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "needs root"
shopt -s nullglob
debs=("$OUT"/librtvoice1_*.deb "$OUT"/librtvoice-dev_*.deb)
[ ${#debs[@]} -eq 2 ] || fail "expected one librtvoice1 and one librtvoice-dev package in $OUT, found ${#debs[@]}"

DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q "${debs[@]}" \
  || fail "apt-get install ${debs[*]}"
# Named with the machine's architecture: with Wine's i386 libraries present
# a bare name matches two packages.
arch=$(dpkg --print-architecture)
for p in librtvoice1 librtvoice-dev libopus0 libspeexdsp1 libsndfile1 libpulse0; do
  [ "$(dpkg-query -W -f='${Status}' "$p:$arch" 2>/dev/null)" = "install ok installed" ] || fail "$p is not installed"
done

X=$(mktemp -d)
trap 'rm -rf "$X"' EXIT
unset PKG_CONFIG_PATH PKG_CONFIG_LIBDIR
# shellcheck disable=SC2046
c++ -std=c++17 "$ROOT/apps/example_host/main.cpp" -o "$X/example_host" $(pkg-config --cflags --libs rtvoice) -pthread \
  || fail "the example does not build with pkg-config"
grep -qE '=> (/usr)?/lib/librtvoice\.so\.1 ' <<<"$(ldd "$X/example_host")" || { ldd "$X/example_host"; fail "the example does not use the installed /usr/lib/librtvoice.so.1"; }
"$X/example_host" >"$X/example.log" 2>&1 || { cat "$X/example.log" >&2; fail "the example failed"; }
printf '  release debs installed, example built with pkg-config: %s\n' "$(grep 'one second' "$X/example.log" | sed 's/^ *//')"
