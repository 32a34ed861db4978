#!/usr/bin/env bash
# Installs the Debian packages kelpo needs to build, test and benchmark.
# Runs apt-get only for packages that are missing; uses sudo when not root.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libncurses-dev libcli11-dev libyaml-cpp-dev nlohmann-json3-dev
  libcurl4-openssl-dev libssl-dev libfmt-dev libboost-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev libbenchmark-dev libicu-dev
  tmux locales
  man-db groff-base zsh dpkg-dev file
  libchafa-dev libglib2.0-dev libjpeg62-turbo-dev libpng-dev libwebp-dev libgif-dev
)
# Fuzzing toolchain and Node.js (fixture generator, reference benchmark) only when asked.
if [[ "${KELPO_WITH_FUZZ:-0}" == 1 ]]; then
  packages+=(clang-16 libclang-rt-16-dev)
fi
# A Node.js installed outside Debian's packages (with its own npm) is used as it is.
if [[ "${KELPO_WITH_NODE:-0}" == 1 ]] && ! { command -v node && command -v npm; } >/dev/null; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo_cmd=()
if [[ "$(id -u)" != 0 ]]; then
  sudo_cmd=(sudo)
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
