# SPDX-FileCopyrightText: the mumblecrates authors
# SPDX-License-Identifier: MIT
# The click-to-sound distribution of bench/run-all.sh: for each player, the
# share of trials whose first sample reached the sink within x milliseconds.
# usage: gnuplot -e "datafile='latency-cdf.dat'; outfile='latency.png'; xmax=40" latency-plot.gp
# xmax: the right edge in ms; slower trials of a peer run off the plot there.
# datafile: one block per player (ours first, then paplay, aplay, play),
# blocks separated by two blank lines, each row "latency_ms fraction".

set terminal pngcairo size 900,560 font "DejaVu Sans,11"
set output outfile
set title "Click (ours) or launch (peers) to the first sample on the sink\n(trials slower than the right edge run off it)"
set xlabel "milliseconds"
set ylabel "share of trials"
set yrange [0:1.02]
set xrange [0:xmax]
set grid
set key below
plot datafile index 0 using 1:2 with steps lw 3 lc rgb "#c0392b" title columnheader(1), \
     datafile index 1 using 1:2 with steps lw 3 lc rgb "#2471a3" title columnheader(1), \
     datafile index 2 using 1:2 with steps lw 1 dt 2 lc rgb "#7f8c8d" title columnheader(1), \
     datafile index 3 using 1:2 with steps lw 1 dt 3 lc rgb "#27ae60" title columnheader(1)
