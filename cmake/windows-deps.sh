#!/usr/bin/env bash
# Builds the voice engine's libraries (opus, speexdsp, libsndfile) static for
# 32-bit Windows from Debian's source packages:
#
#   cmake/windows-deps.sh DIR [JOBS]
#
# DIR/apt      a private apt setup: its own source list (deb-src lines made
#              from the machine's deb lines), package lists and cache, so
#              the machine's apt setup is left as it is; apt checks the
#              downloaded files against the signed archive index
# DIR/src      the unpacked sources (patches of the Debian package applied)
# DIR/prefix   include/, lib/*.a, lib/pkgconfig/*.pc
#
# Does nothing when DIR/prefix was completed with the same packages and
# flags before. Needs dpkg-dev (apt-get source, dpkg-source) and the
# mingw-w64 posix compilers.
set -euo pipefail

DIR=${1:?usage: windows-deps.sh DIR [JOBS]}
JOBS=${2:-4}
mkdir -p "$DIR"
DIR=$(cd "$DIR" && pwd)
PREFIX=$DIR/prefix
HOST=i686-w64-mingw32
PACKAGES="opus speexdsp libsndfile"
# SSE2 maths: what Windows 8 and later require anyway; it makes Opus output
# the same as on x86-64 Linux. _FORTIFY_SOURCE would call __memcpy_chk,
# which mingw's msvcrt does not have. Windows promises a thread only a
# 4-byte aligned stack, gcc assumes 16: -mincoming-stack-boundary=2 makes
# a function that needs more align it itself, as the DLLs are built
# (libsndfile runs on the host's thread when it selects a WAV device).
CFLAGS_WIN="-O2 -g0 -msse2 -mfpmath=sse -mincoming-stack-boundary=2 -D_FORTIFY_SOURCE=0"
SCRIPT_SUM=$(sha256sum "${BASH_SOURCE[0]}" | cut -c1-16)
STAMP=$PREFIX/.complete

say() { printf 'windows-deps: %s\n' "$*" >&2; }

# Done before with this very script (its hash names flags and packages)?
if [ -f "$STAMP" ] && [ "$(cat "$STAMP")" = "$SCRIPT_SUM" ] \
   && [ -f "$PREFIX/lib/libopus.a" ] && [ -f "$PREFIX/lib/libspeexdsp.a" ] \
   && [ -f "$PREFIX/lib/libsndfile.a" ]; then
  exit 0
fi
for tool in apt-get dpkg-source $HOST-gcc-posix $HOST-g++-posix make cmake; do
  command -v "$tool" >/dev/null || { say "missing $tool (scripts/test installs it: dpkg-dev, g++-mingw-w64-i686)"; exit 1; }
done
started=$(date +%s)

# --- private apt setup ------------------------------------------------------
APT=$DIR/apt
mkdir -p "$APT/sources.list.d" "$APT/lists/partial" "$APT/cache/archives/partial"
: >"$APT/sources.list"
# One-line sources: every "deb" line again as "deb-src".
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  sed -n -E 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' "$f" >>"$APT/sources.list"
done
# deb822 sources: every stanza whose Types include deb, as deb-src.
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  awk 'BEGIN { RS = ""; ORS = "\n\n" }
       {
         if ($0 ~ /(^|\n)Enabled:[[:space:]]*no/) next
         if ($0 !~ /(^|\n)Types:[^\n]*(^|[[:space:]])deb([[:space:]]|\n|$)/) next
         sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src")
         sub(/^\n/, "")
         print
       }' "$f" >"$APT/sources.list.d/$(basename "$f")"
done
if ! grep -qs . "$APT/sources.list" "$APT"/sources.list.d/*.sources; then
  say "no Debian deb lines found in /etc/apt/sources.list{,.d}"
  exit 1
fi
apt_private() {
  apt-get -q \
    -o Dir::Etc::SourceList="$APT/sources.list" \
    -o Dir::Etc::SourceParts="$APT/sources.list.d" \
    -o Dir::State::Lists="$APT/lists" \
    -o Dir::Cache="$APT/cache" \
    -o Debug::NoLocking=1 \
    -o APT::Sandbox::User="$(id -un)" \
    "$@"
}

SRC=$DIR/src
mkdir -p "$SRC/download"
say "fetching the source packages: $PACKAGES"
apt_private update >"$DIR/apt-update.log" 2>&1 || { cat "$DIR/apt-update.log" >&2; exit 1; }
(cd "$SRC/download" && apt_private source --download-only $PACKAGES) >"$DIR/apt-source.log" 2>&1 \
  || { cat "$DIR/apt-source.log" >&2; exit 1; }

# Unpacks package $1 (its .dsc in download/) into src/$1 and prints the folder.
unpack() {
  local dsc
  dsc=$(ls "$SRC/download/$1"_*.dsc | sort -V | tail -n 1)
  rm -rf "$SRC/$1"
  dpkg-source -x "$dsc" "$SRC/$1" >"$SRC/$1.unpack.log" 2>&1 || { cat "$SRC/$1.unpack.log" >&2; return 1; }
  echo "$SRC/$1"
}

rm -rf "$PREFIX"
mkdir -p "$PREFIX"
export CC=$HOST-gcc-posix CXX=$HOST-g++-posix AR=$HOST-ar RANLIB=$HOST-ranlib
export PKG_CONFIG_LIBDIR=$PREFIX/lib/pkgconfig

# autotools packages: the release tarballs carry configure; their files keep
# the time stamps of the tarball, so make does not ask for automake.
autotools_build() {
  local src=$1; shift
  local build=$src/build-win
  mkdir -p "$build"
  (cd "$build" && "$src/configure" --host=$HOST --prefix="$PREFIX" \
      --enable-static --disable-shared CFLAGS="$CFLAGS_WIN" "$@" >configure.log 2>&1) \
    || { tail -n 40 "$build/configure.log" >&2; return 1; }
  make -C "$build" -j "$JOBS" >"$build/make.log" 2>&1 \
    && make -C "$build" install >>"$build/make.log" 2>&1 \
    || { tail -n 40 "$build/make.log" >&2; return 1; }
}

# opus: autotools, not its CMake build (which compiles every file with the
# AVX flags); run-time CPU detection picks the SSE4.1/AVX paths itself.
say "building opus"
src=$(unpack opus)
autotools_build "$src" --disable-doc --disable-extra-programs

say "building speexdsp"
src=$(unpack speexdsp)
autotools_build "$src" --disable-examples

# libsndfile: CMake, WAV and the other built-in formats only (no external
# codec libraries, no MPEG).
say "building libsndfile"
src=$(unpack libsndfile)
cmake -S "$src" -B "$src/build-win" -G "Unix Makefiles" \
  -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=i686 \
  -DCMAKE_C_COMPILER=$CC -DCMAKE_CXX_COMPILER=$CXX -DCMAKE_RC_COMPILER=$HOST-windres \
  -DCMAKE_FIND_ROOT_PATH="/usr/$HOST;$PREFIX" \
  -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY \
  -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="$CFLAGS_WIN" \
  -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_INSTALL_LIBDIR=lib \
  -DBUILD_SHARED_LIBS=OFF -DENABLE_EXTERNAL_LIBS=OFF -DENABLE_MPEG=OFF \
  -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DENABLE_CPACK=OFF \
  -DINSTALL_MANPAGES=OFF -DINSTALL_PKGCONFIG_MODULE=ON \
  >"$src/configure.log" 2>&1 || { tail -n 40 "$src/configure.log" >&2; exit 1; }
cmake --build "$src/build-win" -j "$JOBS" >"$src/make.log" 2>&1 \
  && cmake --install "$src/build-win" >>"$src/make.log" 2>&1 \
  || { tail -n 40 "$src/make.log" >&2; exit 1; }

echo "$SCRIPT_SUM" >"$STAMP"
say "done in $(( $(date +%s) - started )) s: $PREFIX"
