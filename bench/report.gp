# Bar chart of the benchmark report (bench/report.sh passes the variables
# decode, sizes, output and runs): decoding speed per corpus folder on a log
# scale, and compressed size as a percentage of the input.
set terminal pngcairo size 1400,560 font "sans,10"
set output output
set termoption noenhanced
set datafile separator "\t"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set key outside bottom center horizontal
set grid ytics
set xtics nomirror
set multiplot layout 1,2

set title sprintf("Decoding, MB/s of output (median of %s runs, one thread)", runs)
set logscale y
set yrange [5:*]
set ylabel "MB/s"
plot decode using 2:xtic(1) title columnheader(2) lc rgb "#1f77b4", \
     '' using 3 title columnheader(3) lc rgb "#aec7e8", \
     '' using 4 title columnheader(4) lc rgb "#d62728", \
     '' using 5 title columnheader(5) lc rgb "#2ca02c", \
     '' using 6 title columnheader(6) lc rgb "#9467bd"

set title "Compressed size, % of input (lower is better)"
unset logscale y
set yrange [0:*]
set ylabel "%"
plot sizes using 2:xtic(1) title columnheader(2) lc rgb "#1f77b4", \
     '' using 3 title columnheader(3) lc rgb "#aec7e8", \
     '' using 4 title columnheader(4) lc rgb "#d62728", \
     '' using 5 title columnheader(5) lc rgb "#2ca02c", \
     '' using 6 title columnheader(6) lc rgb "#9467bd"

unset multiplot
