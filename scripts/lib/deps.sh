# The Debian packages that the builds and tests need, and their install on a
# fresh Debian 12 machine: as root directly, otherwise through sudo.
# Quick when everything is present: one dpkg-query, no apt.

# What building the libraries and voicecall needs: scripts/demo installs
# these and its own few, scripts/test everything below.
RTV_BUILD_PACKAGES=(
  build-essential cmake pkg-config
  libopus-dev libspeexdsp-dev libsndfile1-dev
  libpulse-dev  # the engine's sound devices on Linux
)
# What the 32-bit Windows build and running it under Wine add: the Windows
# opus, speexdsp and libsndfile come from Debian's source packages
# (cmake/windows-deps.sh: apt-get source, dpkg-source), rtvoice.lib from
# llvm-dlltool.
RTV_WINDOWS_BUILD_PACKAGES=(
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  wine wine32:i386
  dpkg-dev llvm
)
# What scripts/release adds: the archives, the split debug files (binutils),
# the Debian packages (dpkg-dev: dpkg-shlibdeps, dpkg-deb), the reference
# docs, and its check of the zip (an MSVC-mode host: clang, lld-link).
RTV_RELEASE_PACKAGES=(zip unzip binutils dpkg-dev doxygen clang lld llvm)
RTV_PACKAGES=(
  "${RTV_BUILD_PACKAGES[@]}"
  "${RTV_WINDOWS_BUILD_PACKAGES[@]}"
  "${RTV_RELEASE_PACKAGES[@]}"
  ninja-build
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev llvm-14
  gnuplot-nox espeak-ng sox
  python3
  # the quality benchmark's intelligibility measure and impairment relay
  # (bench/quality), and its test
  python3-numpy python3-scipy
  # a call on the wire (tests/wire, apps/wireaudio); the install runs with
  # DEBIAN_FRONTEND=noninteractive, so tshark's non-root capture question
  # keeps its default (no)
  tshark tcpdump libpcap-dev
  lld  # MSVC-mode host test: lld-link (llvm-nm comes with llvm)
  # a private pulseaudio server for the device tests
  pulseaudio pulseaudio-utils
  stress-ng  # tests/load/run-loaded.sh: the linux suite on a loaded machine
)
# What scripts/bench adds: the peer softphone it measures against. Not
# needed by the tests, so scripts/test does not install it.
RTV_BENCH_PACKAGES=(baresip)

# Prints the packages of RTV_PACKAGES that are not installed.
rtv_missing_packages() {
  local p status
  for p in "${RTV_PACKAGES[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    if [ "$status" != "install ok installed" ]; then
      printf '%s\n' "$p"
    fi
  done
}

# Prints those of the given packages that the apt sources have no candidate
# for. apt-cache's output is read in full before it is searched: a pipe into
# "grep -q" would end apt-cache with SIGPIPE at the first match, and under
# pipefail that reads as "no candidate".
rtv_unknown_packages() {
  local p policy
  for p in "$@"; do
    policy=$(apt-cache policy "$p" 2>/dev/null || true)
    if ! [[ $policy =~ Candidate:\ [^\(] ]]; then
      printf '%s\n' "$p"
    fi
  done
}

rtv_install_packages() {
  if ! command -v dpkg-query >/dev/null 2>&1; then
    rtv_note "not a Debian system: install by hand ${RTV_PACKAGES[*]}"
    return 0
  fi
  local missing
  missing=$(rtv_missing_packages)
  if [ -z "$missing" ]; then
    rtv_note "all ${#RTV_PACKAGES[@]} packages present"
    return 0
  fi
  rtv_note "missing: $(echo $missing)"

  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
      sudo=(sudo -n)
    else
      rtv_fail "packages missing and neither root nor password-less sudo: apt-get install $(echo $missing)"
      return 1
    fi
  fi

  export DEBIAN_FRONTEND=noninteractive
  # wine32 is an i386 package. Both lists are matched as strings, not piped
  # into grep, for the same SIGPIPE reason as above.
  local foreign
  foreign=$(dpkg --print-foreign-architectures 2>/dev/null || true)
  if [[ $'\n'$missing$'\n' == *$':i386\n'* ]] && [[ $'\n'$foreign$'\n' != *$'\ni386\n'* ]]; then
    "${sudo[@]}" dpkg --add-architecture i386 || { rtv_fail "dpkg --add-architecture i386"; return 1; }
  fi
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -q || { rtv_fail "apt-get update"; return 1; }
  local unknown
  unknown=$(rtv_unknown_packages $missing)
  if [ -n "$unknown" ]; then
    rtv_fail "no such package in the apt sources: $(echo $unknown)"
    return 1
  fi
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -q $missing
}
