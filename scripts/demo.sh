#!/usr/bin/env bash
# The demo: installs what is missing, builds (Release), starts a private
# CUPS scheduler on a loopback port with demo queues of supported and
# unsupported models, runs lumetray against it for a few seconds (under Xvfb
# when there is no display), stops it with SIGINT and shows its log.
#
#   LUME_DEMO_SECONDS  how long lumetray runs (default 6)
#   LUME_DEMO_WAIT     when set and the demo runs in a terminal, lumetray
#                      runs until Ctrl-C instead
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

say() { printf '\n== %s\n' "$*"; }

say "Installing missing packages"
bash scripts/install-deps.sh

say "Building (Release) into build-demo"
BUILD=$ROOT/build-demo
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DLUME_SANITIZE=OFF -DLUME_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)"

# --- private CUPS scheduler ----------------------------------------------
WORK=$(mktemp -d /tmp/lume-demo.XXXXXX)
chmod 0755 "$WORK"
CUPSD_PID=
XVFB_PID=
TRAY_PID=

cleanup() {
  set +e
  if [ -n "$TRAY_PID" ] && kill -0 "$TRAY_PID" 2>/dev/null; then
    kill -INT "$TRAY_PID"
    sleep 1
    kill -KILL "$TRAY_PID" 2>/dev/null
  fi
  if [ -n "$XVFB_PID" ]; then
    wait "$XVFB_PID" 2>/dev/null
  fi
  if [ -n "$CUPSD_PID" ] && kill -0 "$CUPSD_PID" 2>/dev/null; then
    kill -TERM "$CUPSD_PID"
    wait "$CUPSD_PID" 2>/dev/null
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
export CUPS_SERVER=127.0.0.1:$PORT

mkdir -p "$WORK"/{etc,etc/ppd,cache,state,spool/tmp,log,serverbin/backend}
for d in daemon cgi-bin monitor notifier driver; do
  ln -s "/usr/lib/cups/$d" "$WORK/serverbin/$d"
done
# Filters as a folder of links, so a demo step can add its own filter.
mkdir "$WORK/serverbin/filter"
for f in /usr/lib/cups/filter/*; do
  ln -s "$f" "$WORK/serverbin/filter/"
done

# One stub back end for every scheme the demo queues use: it lists nothing
# when asked for devices and sleeps on a job, so a queue can stay busy.
cat > "$WORK/serverbin/backend/stub" <<'EOF'
#!/bin/sh
[ $# -eq 0 ] && exit 0
echo "INFO: demo back end holding job $1" >&2
sleep 30
exit 0
EOF
chmod 0755 "$WORK/serverbin/backend/stub"
for scheme in usb socket ipp; do
  ln "$WORK/serverbin/backend/stub" "$WORK/serverbin/backend/$scheme"
done

cat > "$WORK/etc/cups-files.conf" <<EOF
User lp
Group lp
SystemGroup root
ServerRoot $WORK/etc
ServerBin $WORK/serverbin
CacheDir $WORK/cache
StateDir $WORK/state
RequestRoot $WORK/spool
TempDir $WORK/spool/tmp
AccessLog $WORK/log/access_log
ErrorLog $WORK/log/error_log
PageLog $WORK/log/page_log
Printcap $WORK/etc/printcap
FileDevice Yes
EOF

cat > "$WORK/etc/cupsd.conf" <<EOF
Listen 127.0.0.1:$PORT
LogLevel warn
Browsing No
BrowseLocalProtocols none
DefaultShared No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  <Limit All>
    Order deny,allow
    Allow all
  </Limit>
</Policy>
EOF

say "Starting a private cupsd on $CUPS_SERVER"
setsid /usr/sbin/cupsd -f -c "$WORK/etc/cupsd.conf" -s "$WORK/etc/cups-files.conf" &
CUPSD_PID=$!
for _ in $(seq 1 100); do
  if lpstat -r 2>/dev/null | grep -q "is running"; then break; fi
  if ! kill -0 "$CUPSD_PID" 2>/dev/null; then break; fi
  sleep 0.1
done
if ! lpstat -r 2>/dev/null | grep -q "is running"; then
  echo "cupsd did not start:" >&2
  cat "$WORK/log/error_log" >&2 2>/dev/null || true
  exit 1
fi

# A small PPD whose *NickName is the queue's make and model.
make_ppd() {
  cat > "$WORK/$1.ppd" <<EOF
*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "DEMO.PPD"
*Manufacturer: "${2%% *}"
*Product: "(${2#* })"
*ModelName: "$2"
*ShortNickName: "$2"
*NickName: "$2"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*OpenUI *PageSize: PickOne
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageSize
*DefaultImageableArea: A4
*ImageableArea A4/A4: "0 0 595 842"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
EOF
}

say "Creating demo queues"
add_queue() {  # name, make and model, device URI
  make_ppd "$1" "$2"
  local out
  if ! out=$(lpadmin -p "$1" -E -v "$3" -P "$WORK/$1.ppd" 2>&1) \
     || ! lpstat -v "$1" >/dev/null 2>&1; then
    printf '%s\n' "$out" >&2
    echo "demo: cannot create queue $1 ($2, $3); scheduler log:" >&2
    cat "$WORK/log/error_log" >&2 2>/dev/null || true
    exit 1
  fi
  # lpadmin warns that PPD files are deprecated; nothing else is expected.
  printf '%s\n' "$out" | grep -v -i -e "deprecated" -e '^$' || true
}
add_queue Demo_LP2200 "Marlix LP2200" "usb://Marlix/LP2200?serial=DEMO0001"
add_queue Demo_LM6500NW "Marlix LM6500NW" "socket://127.0.0.1:9100"
add_queue Demo_LP3300DW "Marlix LP3300DW" "ipp://127.0.0.1:631/ipp/print"
add_queue Demo_Other "Acme Laser 100" "socket://127.0.0.1:9101"
lpadmin -d Demo_LP2200
printf '%-15s %-18s %s\n' QUEUE "MAKE AND MODEL" "DEVICE URI"
for q in Demo_LP2200 Demo_LM6500NW Demo_LP3300DW Demo_Other; do
  model=$(lpoptions -p "$q" | sed -n "s/.*printer-make-and-model='\{0,1\}\([^']*\)'\{0,1\} .*/\1/p")
  uri=$(lpstat -v "$q" | sed 's/^device for [^:]*: //')
  printf '%-15s %-18s %s\n' "$q" "$model" "$uri"
done
lpstat -d
echo "(Acme Laser 100 is not a supported model; lumetray leaves that queue out.)"

# --- lumetray --------------------------------------------------------------
say "Running lumetray against $CUPS_SERVER"
MARK=$WORK/start.mark
touch "$MARK"
# Its own session, so a Ctrl-C at the terminal reaches only this script,
# which then stops lumetray with SIGINT (and Xvfb stays up meanwhile).
TRAY_CMD=(sh -c 'echo $$ > "$0"; exec "$1"' "$WORK/tray.pid" "$BUILD/app/lumetray")
if [ -n "${DISPLAY:-}" ]; then
  setsid "${TRAY_CMD[@]}" >"$WORK/tray.out" 2>"$WORK/tray.err" &
  echo "display: $DISPLAY"
else
  setsid xvfb-run -a "${TRAY_CMD[@]}" >"$WORK/tray.out" 2>"$WORK/tray.err" &
  echo "display: Xvfb (xvfb-run -a)"
fi
XVFB_PID=$!
for _ in $(seq 1 100); do
  [ -s "$WORK/tray.pid" ] && break
  sleep 0.1
done
TRAY_PID=$(cat "$WORK/tray.pid")

if [ -t 0 ] && [ -n "${LUME_DEMO_WAIT:-}" ]; then
  echo "lumetray runs (pid $TRAY_PID); press Ctrl-C to stop it"
  STOP=0
  trap 'STOP=1' INT
  while [ "$STOP" = 0 ] && kill -0 "$TRAY_PID" 2>/dev/null; do
    sleep 1 || true
  done
  trap - INT
else
  SECONDS_TO_RUN=${LUME_DEMO_SECONDS:-6}
  echo "lumetray runs (pid $TRAY_PID) for $SECONDS_TO_RUN seconds"
  sleep "$SECONDS_TO_RUN"
fi

say "Stopping lumetray with SIGINT"
kill -INT "$TRAY_PID" 2>/dev/null || true
set +e
wait "$XVFB_PID"
TRAY_STATUS=$?
set -e
TRAY_PID=
XVFB_PID=
echo "exit status: $TRAY_STATUS"

say "What lumetray printed"
echo "-- standard output:"
cat "$WORK/tray.out"; echo
echo "-- standard error:"
grep -v "XDG_RUNTIME_DIR" "$WORK/tray.err" || true

LOG=$(find /tmp -maxdepth 1 -name 'Marlix WEX_*.log' -newer "$MARK" -print 2>/dev/null | sort | tail -n 1)
say "Its log: ${LOG:-(none)}"
if [ -n "$LOG" ]; then
  cat "$LOG"
fi

# --- filter demo -------------------------------------------------------------
# Runs while the private cupsd is still up and gets the build, the work
# folder and the scheduler.
say "Filter demo"
LUME_DEMO_BUILD=$BUILD LUME_DEMO_WORK=$WORK LUME_DEMO_SERVERBIN=$WORK/serverbin \
  CUPS_SERVER=$CUPS_SERVER bash scripts/demo_filter.sh "$BUILD"

say "Stopping cupsd (pid $CUPSD_PID) and removing $WORK"
