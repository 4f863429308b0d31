# Sourced by bench/report.sh after the single-threaded timings: gca's decoder
# threads beside the parallel bzip2 decoders and zstd. Uses report.sh's
# helpers and its WORK, RAW, CORPUS, FOLDERS and GCA; writes the section to
# raw/parallel.md and the thread-scaling chart to OUT/scaling.png.
#
#   per folder   gca test at the default thread count (the cores the process
#                may use) beside lbzip2 -t -n CORES and pbzip2 -t -p CORES of
#                the folder's tar.bz2 (bzip2 -9)
#   whole corpus one archive of one tar member: gca test -j 8 against -j 1,
#                the default count against zstd -t of the tar at level 19, and
#                gca test at 1, 2, 4, 8 and all cores

CORES=${CORES:-$(nproc)}
for tool in lbzip2 pbzip2; do
    command -v "$tool" >/dev/null || { echo "report.sh: $tool is missing" >&2; exit 2; }
done

for f in "${FOLDERS[@]}"; do
    log "parallel decoding of $f"
    bench_cmds "parallel-$f" \
        "$(q "$GCA") test -q $(q "$WORK/$f.gca")" \
        "lbzip2 -t -n $CORES $(q "$WORK/$f.tar.bz2")" \
        "pbzip2 -t -p$CORES $(q "$WORK/$f.tar.bz2")"
done

log "the corpus as one tar member"
mkdir -p "$WORK/corpus-tar"
tar -C "$CORPUS" --sort=name --owner=0 --group=0 --numeric-owner -cf "$WORK/corpus-tar/corpus.tar" \
    "${FOLDERS[@]}"
"$GCA" create -q -C "$WORK/corpus-tar" "$WORK/corpus.gca" corpus.tar
zstd -19 -T0 -q -c "$WORK/corpus-tar/corpus.tar" >"$WORK/corpus.tar.zst"
CORPUS_TAR_BYTES=$(size_of "$WORK/corpus-tar/corpus.tar")
rm -rf "$WORK/corpus-tar"
SCALE_COUNTS=(1 2 4 8)
[[ $CORES -gt 8 ]] && SCALE_COUNTS+=("$CORES")
scale_cmds=()
for n in "${SCALE_COUNTS[@]}"; do scale_cmds+=("$(q "$GCA") test -q -j $n $(q "$WORK/corpus.gca")"); done
bench_cmds "corpus-member" "$(q "$GCA") test -q $(q "$WORK/corpus.gca")" \
    "zstd -t -q $(q "$WORK/corpus.tar.zst")" "${scale_cmds[@]}"

# The section, and the chart's data: threads, MB/s, speed-up over one thread.
SCALE_DAT=$RAW/scaling.dat
PARALLEL_MD=$RAW/parallel.md
{
    echo "## Decoding on every core"
    echo
    echo "\`gca test -q\` at its default thread count ($CORES: the cores the process may use)" \
        "beside \`lbzip2 -t -n $CORES\` and \`pbzip2 -t -p$CORES\` of the folder's tar.bz2" \
        "(\`bzip2 -9\`, one stream: pbzip2 decodes such a file on one thread). MB/s as above."
    echo
    echo "| folder | gca test | lbzip2 -t | pbzip2 -t | gca / lbzip2 | faster than lbzip2 |"
    echo "| --- | ---: | ---: | ---: | ---: | --- |"
    for f in "${FOLDERS[@]}"; do
        j=$RAW/parallel-$f.json
        ours=$(tree_bytes "$CORPUS/$f")
        tarb=$(size_of "$WORK/$f.tar")
        g=$(calc "$ours / $(median_of "$j" 0) / 1e6" 1)
        l=$(calc "$tarb / $(median_of "$j" 1) / 1e6" 1)
        p=$(calc "$tarb / $(median_of "$j" 2) / 1e6" 1)
        r=$(calc "$g / $l")
        printf '| %s | %s | %s | %s | %s | %s |\n' "$f" "$g" "$l" "$p" "$r" "$(verdict "$r" 1)"
    done
    echo
    j=$RAW/corpus-member.json
    mbs() { calc "$CORPUS_TAR_BYTES / $1 / 1e6" 1; }
    def=$(median_of "$j" 0)
    zst=$(median_of "$j" 1)
    one=$(median_of "$j" 2)
    eight=$(median_of "$j" 5)
    echo "The whole corpus as one tar member ($(calc "$CORPUS_TAR_BYTES / 1e6" 1) MB, coded" \
        "with the writer's defaults: $(size_of "$WORK/corpus.gca") bytes), \`gca test -q\`;" \
        "\`zstd -t\` of the same tar compressed with \`zstd -19\` ($(size_of "$WORK/corpus.tar.zst")" \
        "bytes)."
    echo
    echo "| comparison | gca | peer | ratio | target |"
    echo "| --- | ---: | ---: | ---: | --- |"
    r8=$(calc "$one / $eight")
    printf '| -j 8 against -j 1, MB/s | %s | %s | %sx | >= 6x: %s |\n' "$(mbs "$eight")" \
        "$(mbs "$one")" "$r8" "$(verdict "$r8" 6)"
    rz=$(calc "$zst / $def")
    printf '| default (%s threads) against zstd -t, MB/s | %s | %s | %sx | >= 1x: %s |\n' \
        "$CORES" "$(mbs "$def")" "$(mbs "$zst")" "$rz" "$(verdict "$rz" 1)"
    echo
    echo "| threads | seconds | MB/s | speed-up |"
    echo "| ---: | ---: | ---: | ---: |"
    printf 'threads\tMB/s\tspeed-up\n' >"$SCALE_DAT"
    for i in "${!SCALE_COUNTS[@]}"; do
        t=$(median_of "$j" $((i + 2)))
        printf '| %s | %s | %s | %sx |\n' "${SCALE_COUNTS[i]}" "$(calc "$t" 3)" "$(mbs "$t")" \
            "$(calc "$one / $t")"
        printf '%s\t%s\t%s\n' "${SCALE_COUNTS[i]}" "$(mbs "$t")" "$(calc "$one / $t")" >>"$SCALE_DAT"
    done
    echo
    echo "Thread scaling: \`scaling.png\`."
    if [[ $PROFILE == 1 ]]; then
        echo
        echo "\`perf record\` of \`gca test -j 8\` on the corpus member, hottest functions" \
            "(self time, all threads):"
        echo
        echo '```'
        perf record -q -o "$RAW/perf-corpus.data" "$GCA" test -q -j 8 "$WORK/corpus.gca" \
            >/dev/null 2>&1 &&
            perf report -i "$RAW/perf-corpus.data" --stdio --no-children --fields overhead,sym \
                --percent-limit 1.5 -q 2>/dev/null | sed -e 's/[[:space:]]*$//' -e '/^$/d' |
            cut -c1-150 | head -12 || true  # head may close the pipe early
        rm -f "$RAW/perf-corpus.data"
        echo '```'
    fi
} >"$PARALLEL_MD"
gnuplot -e "scaling='$SCALE_DAT'; output='$OUT/scaling.png'; cores='$CORES'" "$HERE/scaling.gp"
