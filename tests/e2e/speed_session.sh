#!/bin/sh
# Fast-forward and rewind as a user works them, run inside a virtual X
# server by the end-to-end test: F9 and F6 held down on the real window,
# the free BIOS's frame counter (FrameCount, $08-$09) read from the F10
# memory dump.
# The working directory holds bios/bioscv.rom and roms/cart.bin.
#   speed_session.sh QUILLON
# Prints one "NAME FRAMES SECONDS" line per reading (the counter, and the
# clock in seconds when F10 was pressed), then "emulator STATUS" once the
# emulator has ended after Escape.
quillon=$1
title='Quillon 16.04.24'

SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 \
    "$quillon" -m 1 >emulator.out 2>emulator.err &
pid=$!

fail() {
    echo "$1"
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    exit 1
}

window=$(timeout 10 xdotool search --sync --name "$title" | head -n 1)
[ -n "$window" ] || fail "no window titled $title"
xdotool windowfocus --sync "$window" || fail "cannot focus the window"

# F10 writes ram.bin; the counter is its bytes 8 and 9, low byte first.
readonly counter_offset=8
reading() {
    rm -f ram.bin
    now=$(date +%s.%N)
    xdotool key F10
    for _ in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
        [ -s ram.bin ] && break
        sleep 0.1
    done
    [ -s ram.bin ] || fail "no memory dump for $1"
    sleep 0.1
    echo "$1 $(od -An -tu2 -j "$counter_offset" -N2 ram.bin | tr -d ' ') $now"
}

sleep 1
reading start
xdotool keydown F9; sleep 2; xdotool keyup F9
reading fast
sleep 1
reading released
xdotool keydown F6; sleep 1; xdotool keyup F6
reading rewound

xdotool key Escape
wait "$pid"
echo "emulator $?"
