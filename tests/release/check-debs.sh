#!/usr/bin/env bash
# Checks the two Debian packages of a release without installing them:
# what each holds, that the runtime's dependencies name the libraries the
# voice engine is built on, that the shipped libraries are stripped, and
# that the example host builds with pkg-config against the unpacked
# development package and runs a call.
#
#   tests/release/check-debs.sh OUT_DIR VERSION
# (tests/release/install-debs.sh installs them for real, on a fresh root.)
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
OUT=$1
VERSION=$2
ARCH=$(dpkg --print-architecture)
RUNTIME=$OUT/librtvoice1_${VERSION}-1_$ARCH.deb
DEV=$OUT/librtvoice-dev_${VERSION}-1_$ARCH.deb
fail() { printf '\nFAILED: release debs: %s\n' "$*" >&2; exit 1; }
say() { printf '  debs: %s\n' "$*"; }
[ -s "$RUNTIME" ] && [ -s "$DEV" ] || fail "no $RUNTIME or $DEV"

depends=$(dpkg-deb -f "$RUNTIME" Depends)
for lib in libc6 libopus0 libspeexdsp1 libsndfile1 libpulse0; do
  [[ ", $depends," == *", $lib "* || ", $depends," == *", $lib,"* ]] || fail "librtvoice1 does not depend on $lib: $depends"
done
[ "$(dpkg-deb -f "$DEV" Depends)" = "librtvoice1 (= $VERSION-1)" ] || fail "librtvoice-dev does not depend on librtvoice1 (= $VERSION-1)"

X=$(mktemp -d)
trap 'rm -rf "$X"' EXIT
dpkg-deb -x "$RUNTIME" "$X"
runtime_files=$(cd "$X" && find . ! -type d | sort)
dpkg-deb -x "$DEV" "$X"
so_full=1.${VERSION#*.}
for lib in rtvoice voice_engine_core; do
  for f in "./usr/lib/lib$lib.so.1" "./usr/lib/lib$lib.so.$so_full"; do
    grep -qx "$f" <<<"$runtime_files" || fail "librtvoice1 has no ${f#.}"
  done
  [ "$(readlink "$X/usr/lib/lib$lib.so.1")" = "lib$lib.so.$so_full" ] || fail "lib$lib.so.1 is no link to lib$lib.so.$so_full"
  [ -L "$X/usr/lib/lib$lib.so" ] || fail "librtvoice-dev has no lib$lib.so link"
  if grep -q '\.debug_info' <<<"$(objdump -h "$X/usr/lib/lib$lib.so.$so_full")"; then
    fail "lib$lib.so.$so_full in librtvoice1 is not stripped"
  fi
done
if grep -q '\.h$\|\.pc$\|\.cmake$' <<<"$runtime_files"; then fail "librtvoice1 holds development files"; fi
for f in usr/include/rtvoice/IVoiceEngine.h usr/include/rtvoice/RtVoiceVersion.h usr/include/webrtc/voe_host.h \
         usr/lib/pkgconfig/rtvoice.pc usr/lib/cmake/rtvoice/rtvoiceConfig.cmake; do
  [ -f "$X/$f" ] || fail "librtvoice-dev has no /$f"
done
say "contents ok; librtvoice1 depends on $depends"

export PKG_CONFIG_LIBDIR=$X/usr/lib/pkgconfig
unset PKG_CONFIG_PATH
[ "$(pkg-config --modversion rtvoice)" = "$VERSION" ] || fail "rtvoice.pc gives version $(pkg-config --modversion rtvoice)"
# shellcheck disable=SC2046
c++ -std=c++17 "$ROOT/apps/example_host/main.cpp" -o "$X/example_host" $(pkg-config --cflags --libs rtvoice) \
    -Wl,-rpath,"$X/usr/lib" -pthread || fail "the example does not build with pkg-config against librtvoice-dev"
"$X/example_host" >"$X/example.log" 2>&1 || { cat "$X/example.log" >&2; fail "the example failed"; }
say "example built with pkg-config against the unpacked packages: $(grep 'one second' "$X/example.log" | sed 's/^ *//')"
