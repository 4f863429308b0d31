# Sourced by bench/report.sh after the single-threaded timings: gca's decoder
# threads beside the parallel bzip2 decoders and zstd. Uses report.sh's
# helpers and its WORK, RAW, CORPUS, FOLDERS and GCA; writes the section to
# raw/parallel.md and the thread-scaling chart to OUT/scaling.png.
#
#   per folder   gca test at the default thread count (the cores the process
#                may use) beside lbzip2 -t -n CORES and pbzip2 -t -p CORES of
#                the folder's tar.bz2 (bzip2 -9)
#   scaling      per folder (many members each) gca test and gca extract at
#                1, 2, 4, 8 and all cores beside lbzip2 -t -n 1, and gca create
#                at the same counts beside lbzip2 -9 at one and at every core
#   whole corpus one archive of one tar member: gca test -j 8 against -j 1,
#                the default count against zstd -t of the tar at level 19, and
#                gca test at 1, 2, 4, 8 and all cores; gca create of the tar
#                beside lbzip2 -9 -n CORES
#
# Each comparison with a target adds a row to TARGETS (target, figure, met).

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

# Thread scaling on the folders: index i of SCALE_COUNTS is gca test -j N,
# COUNTS + i gca extract -j N, then lbzip2 -t -n 1; create: gca create -j N,
# then lbzip2 -9 -n 1 and -n CORES.
SCALE_COUNTS=(1 2 4 8)
[[ $CORES -gt 8 ]] && SCALE_COUNTS+=("$CORES")
NCOUNTS=${#SCALE_COUNTS[@]}
for f in "${FOLDERS[@]}"; do
    cmds=()
    for n in "${SCALE_COUNTS[@]}"; do cmds+=("$(q "$GCA") test -q -j $n $(q "$WORK/$f.gca")"); done
    for n in "${SCALE_COUNTS[@]}"; do
        cmds+=("$(q "$GCA") extract -q -j $n -o $(q "$WORK/out") $(q "$WORK/$f.gca")")
    done
    log "thread scaling of $f: test and extract"
    bench_cmds "scale-$f" --prepare "rm -rf $(q "$WORK/out")" "${cmds[@]}" \
        "lbzip2 -t -n 1 $(q "$WORK/$f.tar.bz2")"
    cmds=()
    for n in "${SCALE_COUNTS[@]}"; do
        cmds+=("$(q "$GCA") create -q --overwrite -j $n -C $(q "${SOURCE[$f]}") $(q "$WORK/$f-timed.gca") $f")
    done
    log "thread scaling of $f: create"
    RUNS=$LEVEL_RUNS bench_cmds "scale-create-$f" "${cmds[@]}" \
        "lbzip2 -9 -n 1 -c $(q "$WORK/$f.tar")" "lbzip2 -9 -n $CORES -c $(q "$WORK/$f.tar")"
done
rm -rf "$WORK/out" "$WORK"/*-timed.gca

log "the corpus as one tar member"
mkdir -p "$WORK/corpus-tar"
tar -C "$CORPUS" --sort=name --owner=0 --group=0 --numeric-owner -cf "$WORK/corpus-tar/corpus.tar" \
    "${FOLDERS[@]}"
"$GCA" create -q -C "$WORK/corpus-tar" "$WORK/corpus.gca" corpus.tar
zstd -19 -T0 -q -c "$WORK/corpus-tar/corpus.tar" >"$WORK/corpus.tar.zst"
CORPUS_TAR_BYTES=$(size_of "$WORK/corpus-tar/corpus.tar")
log "the corpus as one tar member: create"
RUNS=$LEVEL_RUNS bench_cmds "corpus-create" \
    "$(q "$GCA") create -q --overwrite -C $(q "$WORK/corpus-tar") $(q "$WORK/corpus-timed.gca") corpus.tar" \
    "lbzip2 -9 -n $CORES -c $(q "$WORK/corpus-tar/corpus.tar")"
rm -rf "$WORK/corpus-tar" "$WORK/corpus-timed.gca"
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
    echo "## Thread scaling on the folders"
    echo
    echo "Each folder's archive (many members, writer's defaults) at 1 to $CORES threads:" \
        "\`gca test -q -j N\`, \`gca extract -q -j N\` to tmpfs and \`gca create -q -j N\`" \
        "(MB/s of the folder's file bytes, and the speed-up over \`-j 1\`; create from" \
        "$LEVEL_RUNS rounds). Beside them \`lbzip2 -t -n 1\` of the folder's tar.bz2 and" \
        "\`lbzip2 -9\` of its tar on one and on $CORES threads (MB/s of the tar's bytes)."
    echo
    header="| folder | command |"
    rule="| --- | --- |"
    for n in "${SCALE_COUNTS[@]}"; do header+=" -j $n |"; rule+=" ---: |"; done
    echo "$header lbzip2 -n 1 | lbzip2 -n $CORES |"
    echo "$rule ---: | ---: |"
    for f in "${FOLDERS[@]}"; do
        ours=$(tree_bytes "$CORPUS/$f")
        tarb=$(size_of "$WORK/$f.tar")
        for kind in test extract create; do
            j=$RAW/scale-$f.json
            base=0
            [[ $kind == extract ]] && base=$NCOUNTS
            [[ $kind == create ]] && j=$RAW/scale-create-$f.json
            one=$(median_of "$j" "$base")
            row="| $f | $kind |"
            for i in "${!SCALE_COUNTS[@]}"; do
                t=$(median_of "$j" $((base + i)))
                row+=" $(calc "$ours / $t / 1e6" 1) ($(calc "$one / $t" 1)x) |"
            done
            if [[ $kind == test ]]; then
                row+=" $(calc "$tarb / $(median_of "$j" $((2 * NCOUNTS))) / 1e6" 1) | |"
            elif [[ $kind == create ]]; then
                row+=" $(calc "$tarb / $(median_of "$j" "$NCOUNTS") / 1e6" 1) |"
                row+=" $(calc "$tarb / $(median_of "$j" $((NCOUNTS + 1))) / 1e6" 1) |"
            else
                row+=" | |"
            fi
            echo "$row"
        done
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
# The targets these figures answer to. Speeds are MB/s of decoded output
# (the folder's file bytes for gca, the tar's for the peers).
speed() { calc "$1 / $2 / 1e6" 3; }
LAST=$((NCOUNTS - 1))
TOP=${SCALE_COUNTS[LAST]}
for f in "${FOLDERS[@]}"; do
    ours=$(tree_bytes "$CORPUS/$f")
    tarb=$(size_of "$WORK/$f.tar")
    j=$RAW/scale-$f.json
    r=$(calc "$(speed "$ours" "$(median_of "$j" 0)") / $(speed "$tarb" "$(median_of "$j" $((2 * NCOUNTS)))")")
    target "gca test -j 1 against lbzip2 -t -n 1, $f" "${r}x the speed" "$(verdict "$r" 1.3)"
done
j=$RAW/scale-text.json
for pair in "8 6" "$TOP 10"; do
    read -r n goal <<<"$pair"
    for i in "${!SCALE_COUNTS[@]}"; do [[ ${SCALE_COUNTS[i]} == "$n" ]] && k=$i; done
    r=$(calc "$(median_of "$j" 0) / $(median_of "$j" "$k")")
    target "gca test -j $n / -j 1 on the text folder (>= ${goal}x)" "${r}x" "$(verdict "$r" "$goal")"
done
for f in "${FOLDERS[@]}"; do
    ours=$(tree_bytes "$CORPUS/$f")
    tarb=$(size_of "$WORK/$f.tar")
    j=$RAW/parallel-$f.json
    fast=$(calc "$(speed "$ours" "$(jq -r '.results[0].min' "$j")") / $(speed "$tarb" "$(jq -r '.results[1].min' "$j")")")
    med=$(calc "$(speed "$ours" "$(median_of "$j" 0)") / $(speed "$tarb" "$(median_of "$j" 1)")")
    met=$(awk -v a="$fast" -v b="$med" 'BEGIN { print (a > 1 && b > 1) ? "yes" : "NO" }')
    target "gca test ($CORES threads) faster than lbzip2 -t -n $CORES, $f" \
        "${fast}x fastest against fastest, ${med}x median against median" "$met"
done
j=$RAW/corpus-member.json
r=$(calc "$(median_of "$j" 2) / $(median_of "$j" $((2 + LAST)))")
target "the corpus as one member: gca test -j $TOP / -j 1 (>= 12x)" "${r}x" "$(verdict "$r" 12)"
r=$(calc "$(median_of "$j" 1) / $(median_of "$j" 0)")
target "the corpus as one member: gca test against zstd -t" "${r}x the speed" "$(verdict "$r" 1)"
ours=$(tree_bytes "$CORPUS/text")
j=$RAW/scale-create-text.json
r=$(calc "$(speed "$ours" "$(median_of "$j" 0)") / $(speed "$(size_of "$WORK/text.tar")" "$(median_of "$j" "$NCOUNTS")")")
target "gca create -j 1 against lbzip2 -9 -n 1, text" "${r}x the speed" "$(verdict "$r" 1)"
for f in "${FOLDERS[@]}"; do
    ours=$(tree_bytes "$CORPUS/$f")
    j=$RAW/scale-create-$f.json
    r=$(calc "$(speed "$ours" "$(median_of "$j" "$LAST")") / $(speed "$(size_of "$WORK/$f.tar")" "$(median_of "$j" $((NCOUNTS + 1)))")")
    target "gca create -j $TOP faster than lbzip2 -9 -n $CORES, $f" "${r}x the speed" "$(verdict "$r" 1)"
done
j=$RAW/corpus-create.json
r=$(calc "$(median_of "$j" 1) / $(median_of "$j" 0)")
target "gca create ($CORES threads) faster than lbzip2 -9 -n $CORES, the corpus as one member" \
    "${r}x the speed" "$(verdict "$r" 1)"

gnuplot -e "scaling='$SCALE_DAT'; output='$OUT/scaling.png'; cores='$CORES'" "$HERE/scaling.gp"
