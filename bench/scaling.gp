# Thread scaling of gca test on one large member (bench/parallel.sh passes
# scaling, output and cores): MB/s and speed-up over one thread, against the
# ideal line.
set terminal pngcairo size 900,520 font "sans,10"
set output output
set termoption noenhanced
set datafile separator "\t"
set key top left
set grid
set title sprintf("gca test of one large member, by decoder threads (%s cores)", cores)
set xlabel "threads"
set ylabel "speed-up over one thread"
set y2label "MB/s"
set y2tics
set ytics nomirror
set logscale x 2
set xrange [0.8:*]
set yrange [0:*]
set y2range [0:*]
plot scaling using 1:3 skip 1 with linespoints lw 2 pt 7 title "speed-up", \
     '' using 1:1 skip 1 with lines dt 2 lc rgb "#888888" title "ideal", \
     '' using 1:2 skip 1 axes x1y2 with linespoints lw 1 pt 5 title "MB/s"
