#!/bin/sh
# Stub CUPS back end for the test scheduler. Installed once per scheme
# (usb, socket, ipp, ippusb, dnssd, lpd); the scheme is the file name.
# Without arguments it reports one device, as back ends do for discovery.
# With a job it keeps the job printing until the scheduler goes away or
# cancels it, so that its queue stays "processing".
scheme=${0##*/}
if [ $# -eq 0 ]; then
    case "$scheme" in
    usb|ippusb) class=direct; uri="$scheme://Marlix/LP2200?serial=STUB0001" ;;
    *) class=network; uri="$scheme://127.0.0.1/stub" ;;
    esac
    echo "$class $uri \"Marlix LP2200\" \"Marlix LP2200 ($scheme stub)\" \"MFG:Marlix;MDL:LP2200;CMD:KHPL;\" \"\""
    exit 0
fi
scheduler=$PPID
while [ -e "/proc/$scheduler" ]; do
    sleep 1
done
exit 0
