#!/bin/sh
# A short session with the demo cartridge as a user plays it, run inside a
# virtual X server by the end-to-end test. The working directory holds
# bios/bioscv.rom and roms/cart.bin, where quillon looks by default.
#   demo_session.sh QUILLON WINDOW_FRAMES
# Leaves in the working directory:
#   before-000.ppm  the title screen, untouched
#   after-000.ppm   after holding Right, then Up
#   fired-000.ppm   after a press of fire 1 (left CTRL)
#   burst-NNN.ppm   every frame shown while F5 was pressed five times
#   roms/cart-00N.png  the screenshots F5 saved
# and prints "emulator STATUS" once the emulator has ended after Escape.
quillon=$1
frames=$2
title='Quillon 16.04.24'

# The X11 driver's system libraries keep allocations to the end of the
# process; leak checking of our own code is done by the headless tests.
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

# The BIOS starts the cartridge a tenth of a second after reset.
sleep 1
"$frames" "$title" before 0 >/dev/null || fail "capture before failed"

# Player 1's joystick: right, then up (the arrow keys).
xdotool keydown Right; sleep 0.4; xdotool keyup Right
xdotool keydown Up; sleep 0.3; xdotool keyup Up
sleep 0.2
"$frames" "$title" after 0 >/dev/null || fail "capture after failed"

# Fire 1: a new ship colour, after a short white flash of the backdrop.
xdotool keydown Control_L; sleep 0.1; xdotool keyup Control_L
sleep 0.5
"$frames" "$title" fired 0 >/dev/null || fail "capture fired failed"

# Every frame shown while F5 saves screenshots of five different frames.
"$frames" "$title" burst 1500 >burst.count & capture=$!
sleep 0.3
xdotool key --delay 150 F5 F5 F5 F5 F5
wait "$capture" || fail "capture burst failed"

xdotool key Escape
wait "$pid"
echo "emulator $?"
