#!/usr/bin/env bash
# Installs what building and testing Quillet need on Debian 12; does nothing when all is there.
set -euo pipefail

packages=(
  cmake ninja-build g++ python3 ca-certificates openssl gzip
  g++-mingw-w64-i686 libz-mingw-w64-dev rapidjson-dev nsis
  wine wine32:i386 xvfb xauth imagemagick
  libgtest-dev zlib1g-dev libssl-dev clang libclang-rt-14-dev
  libcpp-httplib-dev libsqlite3-dev libpq-dev
)
# The 64-bit target and its prefix, the forward proxy of the proxy cases, and the collector's
# PostgreSQL server and the browser its dashboard is checked in: taken without their
# recommendations, which would pull in a desktop's worth of packages.
lean_packages=(wine64 g++-mingw-w64-x86-64 tinyproxy postgresql chromium fonts-dejavu-core)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
lean_missing=()
for p in "${lean_packages[@]}"; do installed "$p" || lean_missing+=("$p"); done

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo_cmd[@]}" dpkg --add-architecture i386
  fi
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q "${missing[@]}"
fi
if [ ${#lean_missing[@]} -gt 0 ]; then
  echo "installing: ${lean_missing[*]}"
  [ ${#missing[@]} -gt 0 ] || "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${lean_missing[@]}"
fi

# WinHTTP tests address https://localhost; a minimal system may not resolve it.
if ! getent hosts localhost >/dev/null; then
  echo "127.0.0.1 localhost" | "${sudo_cmd[@]}" tee -a /etc/hosts >/dev/null
fi
