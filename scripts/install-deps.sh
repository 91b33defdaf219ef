#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the demo need.
# Idempotent: packages already present are skipped; apt-get update runs once.
# Must run as root: it installs packages and stops a system snmpd.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps.sh: must run as root (it installs Debian packages with apt-get" >&2
  echo "and stops a running system snmpd); run it as root or with sudo." >&2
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
  xvfb xauth x11-utils trayer fonts-wqy-microhei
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

# The tests run private snmpd agents on loopback port 161. A system snmpd
# that the package started binds 127.0.0.1 and [::1] there, and the tests'
# agents could not bind; so stop the service (only when it is running).
# It is not disabled: the next boot starts it again.
if [ -f /run/snmpd.pid ] && kill -0 "$(cat /run/snmpd.pid)" 2>/dev/null; then
  echo "stopping the system snmpd service (tests use port 161 on loopback)"
  service snmpd stop >/dev/null 2>&1 || invoke-rc.d snmpd stop >/dev/null 2>&1 || true
  # Without an init system the service tools may fail: end it by its pid.
  if [ -f /run/snmpd.pid ] && kill -0 "$(cat /run/snmpd.pid)" 2>/dev/null; then
    kill "$(cat /run/snmpd.pid)" 2>/dev/null || true
  fi
fi
