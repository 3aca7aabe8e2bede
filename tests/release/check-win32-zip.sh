#!/usr/bin/env bash
# Checks the Windows release as a developer unpacks it:
#   - the layout: both DLLs, both import libraries, the headers, the CMake
#     package, LICENSE, README.txt, the example with its build file;
#   - the DLLs are stripped, carry their version resource, and link to a
#     debug file of the symbols archive that has their debug information;
#   - the example host, compiled from the zip as Microsoft's compiler does
#     (clang --target=i686-pc-windows-msvc, lld-link, rtvoice.lib), runs a
#     call under Wine with the zip's DLLs beside it;
#   - the example's CMakeLists.txt builds it with mingw-w64 against the zip's
#     CMake package, and that program runs as well.
#
#   tests/release/check-win32-zip.sh ZIP SYMBOLS_ZIP WORK_DIR
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
ZIP=$(realpath "$1")
SYMBOLS=$(realpath "$2")
WORK=$3
SHIM=$ROOT/tests/release/msvc-shim
MINGW=i686-w64-mingw32

fail() { printf '\nFAILED: release zip: %s\n' "$*" >&2; exit 1; }
say() { printf '  win32 zip: %s\n' "$*"; }
tool() {  # the first of the names that exists
  local t
  for t in "$@"; do command -v "$t" >/dev/null && { printf '%s\n' "$t"; return 0; }; done
  fail "none of $* found"
}
CLANG=$(tool clang clang-14)
LLD_LINK=$(tool lld-link lld-link-14)
DLLTOOL=$(tool llvm-dlltool llvm-dlltool-14)
READOBJ=$(tool llvm-readobj llvm-readobj-14)

rm -rf "$WORK"
mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
(cd "$WORK" && unzip -q "$ZIP" && unzip -q "$SYMBOLS")
NAME=$(basename "$ZIP" .zip)
SDK=$WORK/$NAME
SYM=$WORK/$NAME-symbols
[ -d "$SDK" ] || fail "the zip has no top folder $NAME"

for f in bin/rtvoice.dll bin/voice_engine_core.dll lib/rtvoice.lib lib/librtvoice.dll.a \
         include/rtvoice/IVoiceEngine.h include/rtvoice/RtVoiceVersion.h include/webrtc/voe_host.h \
         lib/cmake/rtvoice/rtvoiceConfig.cmake lib/cmake/rtvoice/rtvoiceConfigVersion.cmake \
         LICENSE README.txt example/example_host.cpp example/CMakeLists.txt; do
  [ -s "$SDK/$f" ] || fail "no $f in the zip"
done
VERSION=${NAME#rtvoice-}
VERSION=${VERSION%-win32}
grep -q "#define RTVOICE_VERSION_STRING \"$VERSION\"" "$SDK/include/rtvoice/RtVoiceVersion.h" \
  || fail "RtVoiceVersion.h does not say $VERSION"

for dll in rtvoice voice_engine_core; do
  sections=$("$MINGW-objdump" -h "$SDK/bin/$dll.dll")
  if grep -q '\.debug_info' <<<"$sections"; then fail "bin/$dll.dll is not stripped"; fi
  grep -q '\.gnu_debuglink' <<<"$sections" || fail "bin/$dll.dll has no link to its debug file"
  "$MINGW-objcopy" --dump-section .gnu_debuglink="$WORK/$dll.link" "$SDK/bin/$dll.dll" "$WORK/$dll.scratch"
  link=$(tr '\0' '\n' <"$WORK/$dll.link" | head -n 1)
  [ "$link" = "$dll.dll.debug" ] || fail "bin/$dll.dll links to '$link', not $dll.dll.debug"
  [ -s "$SYM/$dll.dll.debug" ] || fail "no $dll.dll.debug in the symbols zip"
  grep -q '\.debug_info' <<<"$("$MINGW-objdump" -h "$SYM/$dll.dll.debug")" \
    || fail "$dll.dll.debug has no debug information"
  # The stripped DLL and its debug file are of the same build: same entry
  # point, code section at the same address with the same size.
  a=$("$MINGW-objdump" -p "$SDK/bin/$dll.dll" | awk '$1 == "AddressOfEntryPoint" { print $2 }')
  b=$("$MINGW-objdump" -p "$SYM/$dll.dll.debug" | awk '$1 == "AddressOfEntryPoint" { print $2 }')
  [ -n "$a" ] && [ "$a" = "$b" ] || fail "$dll.dll and $dll.dll.debug differ in their entry point ($a, $b)"
  a=$("$MINGW-objdump" -h "$SDK/bin/$dll.dll" | awk '$2 == ".text" { print $3, $4 }')
  b=$("$MINGW-objdump" -h "$SYM/$dll.dll.debug" | awk '$2 == ".text" { print $3, $4 }')
  [ -n "$a" ] && [ "$a" = "$b" ] || fail "$dll.dll and $dll.dll.debug differ in .text ($a, $b)"
  # The listing is read whole before it is searched: grep -q ends at the
  # first match, and a writer still going then dies of SIGPIPE, which
  # pipefail reports as this check failing.
  grep -q 'Type: VERSIONINFO' <<<"$("$READOBJ" --coff-resources "$SDK/bin/$dll.dll")" \
    || fail "bin/$dll.dll has no VERSIONINFO resource"
done
say "layout, stripped DLLs with version resource and debug links: ok"

# The example in MSVC mode. No Windows SDK or Microsoft C runtime on this
# machine: tests/release/msvc-shim stands in for <windows.h> and <stdio.h>
# (the few functions the example calls, from kernel32.dll and msvcrt.dll)
# and gives the program its entry; the example itself is compiled as shipped.
MSVC=$WORK/msvc
mkdir -p "$MSVC/run"
flags=(--target=i686-pc-windows-msvc -fms-compatibility -fms-extensions -ffreestanding -O2 -std=c++17
       -Wall -Wextra -Werror)
"$CLANG" "${flags[@]}" -isystem "$SHIM" -I"$SDK/include" -c "$SDK/example/example_host.cpp" -o "$MSVC/example_host.obj" \
  || fail "the example does not compile in MSVC mode"
"$CLANG" "${flags[@]}" -c "$SHIM/Entry.cpp" -o "$MSVC/entry.obj"
"$DLLTOOL" -m i386 -d "$SHIM/msvcrt.def" -l "$MSVC/msvcrt.lib"
"$DLLTOOL" -m i386 -k -d "$SHIM/kernel32.def" -l "$MSVC/kernel32.lib"
"$LLD_LINK" /nologo /entry:ExampleEntry /subsystem:console /nodefaultlib /out:"$MSVC/run/example_host.exe" \
  "$MSVC/example_host.obj" "$MSVC/entry.obj" "$SDK/lib/rtvoice.lib" "$MSVC/msvcrt.lib" "$MSVC/kernel32.lib" \
  || fail "the example does not link against the zip's rtvoice.lib"
cp "$SDK"/bin/*.dll "$MSVC/run/"

export RTVOICE_WINEPREFIX=${RTVOICE_WINEPREFIX:-$WORK/wineprefix}
run_example() {  # LOG PROGRAM
  local log=$1 exe=$2
  # msvcrt's text mode ends lines with CR LF.
  if ! sh "$ROOT/cmake/wine-run.sh" "$exe" >"$log.raw" 2>"$log.err"; then
    cat "$log.raw" "$log.err" >&2
    fail "$exe failed under Wine (log $log.raw)"
  fi
  tr -d '\r' <"$log.raw" >"$log"
  grep -q "^rtvoice $VERSION\$" "$log" || { cat "$log" >&2; fail "$exe did not print its version"; }
  grep -q 'DestroyIVoiceEngine: done, ok' "$log" || { cat "$log" >&2; fail "$exe did not end its call well"; }
  grep 'one second' "$log" | sed 's/^ */    /'
}
run_example "$MSVC/example_host.log" "$MSVC/run/example_host.exe"
say "example built in MSVC mode against rtvoice.lib ran a call under Wine"

# The example's own build file with the zip's CMake package (mingw-w64).
MINGW_BUILD=$WORK/mingw
cmake -S "$SDK/example" -B "$MINGW_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-mingw-i686.cmake" \
      -DCMAKE_EXE_LINKER_FLAGS="-static-libgcc -static-libstdc++ -static" \
      -Drtvoice_DIR="$SDK/lib/cmake/rtvoice" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >"$WORK/mingw.log" 2>&1 \
  && cmake --build "$MINGW_BUILD" >>"$WORK/mingw.log" 2>&1 \
  || { tail -n 30 "$WORK/mingw.log" >&2; fail "the example's CMakeLists.txt does not build against the zip"; }
run_example "$MINGW_BUILD/example_host.log" "$MINGW_BUILD/example_host.exe"
say "example built by its CMakeLists.txt (mingw-w64) ran a call under Wine"
