#!/usr/bin/env bash
# Installs every Debian package the project needs that is not installed yet, without prompting.
# As root it runs apt-get itself; otherwise it prints the exact command to run and fails.
# Usage: setup.sh [extra list...]: packages.txt, and each named list beside it as well (for
# example packages-sanitize.txt, for the steps that build with the sanitizers).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

lists=("$here/packages.txt")
for extra in "$@"; do
  lists+=("$here/$extra")
done
mapfile -t wanted < <(cat "${lists[@]}" | grep -v -E '^\s*(#|$)')
missing=()
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Install them with:"
  echo "sudo apt-get install -y ${missing[*]}"
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}"
