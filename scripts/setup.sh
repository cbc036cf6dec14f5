#!/usr/bin/env bash
# Installs the Debian packages tunara needs (only those missing) and builds it.
# Sourced by scripts/run and scripts/test; safe to run again and again.
set -euo pipefail

TUNARA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

TUNARA_PACKAGES=(
  g++ cmake make pkg-config ccache
  libcurl4-openssl-dev libssl-dev libboost-dev libboost-filesystem-dev
  libtag1-dev libkakasi2-dev kakasi-dic libicu-dev libpcre2-dev libxml2-dev nlohmann-json3-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev libnghttp2-dev
  libgoogle-perftools-dev google-perftools
  ffmpeg yt-dlp python3-mutagen ca-certificates openssl
)
# What the tests need beyond these to judge the manual page, the shell
# completions and the Debian package: man, zsh and fish to read what the
# build writes, cpack's helpers (dpkg-shlibdeps, file) and lintian.
TUNARA_TEST_PACKAGES=(man-db zsh fish dpkg-dev file lintian)
# What the fuzz build (scripts/fuzz) needs beyond these: clang with its
# sanitizer and libFuzzer runtimes. The tests install them; running tunara
# does not need them.
TUNARA_FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev)
TUNARA_FUZZ_CXX=clang++-14
# What the browser test (tests/browser) needs beyond these: Debian's
# Chromium with a font for its screenshots, and node with npm (Debian's,
# or one already on PATH), which installs the pinned playwright-core.
TUNARA_BROWSER_PACKAGES=(chromium fonts-dejavu-core)

# tunara_install_missing [PACKAGE...]: the packages named, else TUNARA_PACKAGES.
tunara_install_missing() {
  local wanted=("$@")
  if ((${#wanted[@]} == 0)); then
    wanted=("${TUNARA_PACKAGES[@]}")
  fi
  local missing=()
  local package
  for package in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$package")
    fi
  done
  if ((${#missing[@]} == 0)); then
    return 0
  fi
  echo "Installing missing packages: ${missing[*]}" >&2
  local sudo=()
  if [[ $(id -u) -ne 0 ]]; then
    sudo=(sudo)
  fi
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
}

# tunara_install_browser_test: the packages above and, into
# tests/browser/node_modules (ignored by git), the playwright-core version
# that tests/browser/package-lock.json pins. Offline once it is there.
tunara_install_browser_test() {
  local packages=("${TUNARA_BROWSER_PACKAGES[@]}")
  if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    packages+=(nodejs npm)
  fi
  tunara_install_missing "${packages[@]}"
  local folder="$TUNARA_ROOT/tests/browser"
  local pinned installed=""
  pinned="$(sed -n 's/.*"playwright-core": "\([^"]*\)".*/\1/p' "$folder/package.json")"
  if [[ -f "$folder/node_modules/playwright-core/package.json" ]]; then
    installed="$(sed -n 's/^  "version": "\([^"]*\)".*/\1/p' "$folder/node_modules/playwright-core/package.json")"
  fi
  if [[ "$installed" != "$pinned" ]]; then
    echo "Installing playwright-core $pinned for the browser test" >&2
    (cd "$folder" && npm ci --no-audit --no-fund --loglevel=error >&2)
  fi
}

# Parallel jobs: TUNARA_JOBS when set (a machine shared with others), else
# one per core.
tunara_jobs() {
  echo "${TUNARA_JOBS:-$(nproc 2>/dev/null || echo 2)}"
}

# tunara_build BUILD_DIR BUILD_TYPE [TARGET...]
tunara_build() {
  local dir="$1" type="$2"
  shift 2
  local jobs
  jobs="$(tunara_jobs)"
  cmake -S "$TUNARA_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE="$type" "${TUNARA_CMAKE_ARGS[@]}" >/dev/null
  if (($# > 0)); then
    local targets=()
    local target
    for target in "$@"; do targets+=(--target "$target"); done
    cmake --build "$dir" -j "$jobs" "${targets[@]}"
  else
    cmake --build "$dir" -j "$jobs"
  fi
}

# Whether clang and its libFuzzer runtime are there to build the fuzz programs.
tunara_fuzz_available() {
  command -v "$TUNARA_FUZZ_CXX" >/dev/null 2>&1 || return 1
  local runtime
  runtime="$("$TUNARA_FUZZ_CXX" -print-file-name="libclang_rt.fuzzer-$(uname -m).a" 2>/dev/null)"
  [[ -f "$runtime" ]]
}

# Compiler caching keyed on paths relative to the checkout, so that a fresh
# clone in another folder reuses what an earlier build compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$TUNARA_ROOT}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"

TUNARA_CMAKE_ARGS=(${TUNARA_CMAKE_ARGS[@]+"${TUNARA_CMAKE_ARGS[@]}"})
