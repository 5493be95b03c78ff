#!/usr/bin/env bash
# Installs the Debian packages the build needs when they are missing.
# "base" is what `make test`, `make run` and `make play` need (SDL2 for the
# window back end, Xvfb for the window test); "fuzz" adds clang, "bench"
# adds Lua 5.4 (the script machine's reference), pugixml (the XML
# reader's), meshoptimizer (the geometry code's) and Mesa's llvmpipe with
# EGL and GLES (the rasteriser's); "format" is clang-format alone
# (`make format-check`).
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config libgtest-dev libbenchmark-dev libfreetype-dev fonts-dejavu-core
  libsdl2-dev xvfb)
if [ "${1:-base}" = format ]; then
  packages=(clang-format)
fi
if [ "${1:-base}" = fuzz ]; then
  packages+=(clang)
fi
if [ "${1:-base}" = bench ]; then
  packages+=(liblua5.4-dev libpugixml-dev libmeshoptimizer-dev
    libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${missing[*]} (run as root, or install them with apt-get)" >&2
  exit 1
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
