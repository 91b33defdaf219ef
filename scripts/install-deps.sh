#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the demo need.
# Idempotent: packages already present are skipped; apt-get update runs once.
# Must run as root: it installs packages.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps.sh: must run as root (it installs Debian packages with apt-get);" >&2
  echo "run it as root or with sudo." >&2
  exit 1
fi

PKGS=(
  build-essential cmake pkg-config git ca-certificates
  clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev
  qtbase5-dev qtbase5-dev-tools qttools5-dev-tools libqt5svg5
  libusb-1.0-0-dev
  libcups2-dev libcupsimage2-dev cups cups-client cups-daemon cups-bsd
  cups-filters ghostscript poppler-utils
  libsnmp-dev snmpd snmp
  libjbig-dev jbigkit-bin
  umockdev libumockdev-dev
  xvfb xauth x11-utils trayer fonts-wqy-microhei libx11-dev
  netpbm imagemagick python3
  tzdata
)

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
