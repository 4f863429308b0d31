#!/usr/bin/env bash
# make-corpus.sh OUTDIR: the benchmark corpus, real files of Debian packages
# arranged as the contents of a game-resource archive would be:
#
#   text/      licences, man pages, upstream changelogs, a word list, Perl modules
#   sjis/      Japanese man pages in Shift-JIS (CP932); five under Japanese names
#              stored as Shift-JIS bytes, two of them with a 0x5C second byte
#   images/    24-bit BMP and 32-bit TGA made from PNG artwork, and PNGs as shipped
#   audio/     WAV files (shipped, decoded from Ogg Vorbis, spoken), and the Ogg files
#   binaries/  ELF programs and shared libraries
#
# and OUTDIR/MANIFEST.sha256 (every file, sorted by path) with OUTDIR/PACKAGES.txt
# (the version of every package drawn from).
#
# Files are chosen from the file lists of named packages only (dpkg-query -L),
# never from whole directories, and every list is sorted: the same machine
# image gives the same corpus whatever else is installed. Every mtime is set to
# 2000-01-01 UTC so that tars of the folders are reproducible. Missing
# packages are installed with apt-get when run as root; otherwise the one
# command to run is printed.
set -euo pipefail
export LC_ALL=C
umask 022

[[ $# -eq 1 ]] || { echo "usage: $0 OUTDIR" >&2; exit 2; }
OUT=$(realpath -m "$1")
STAGE=$OUT.partial
if [[ -d $OUT && -n $(ls -A "$OUT") && ! -f $OUT/MANIFEST.sha256 ]]; then
    echo "make-corpus.sh: $OUT holds files that are not a corpus; refusing to replace them" >&2
    exit 1
fi
ARCH=$(dpkg --print-architecture)

# ---- where the files come from ----------------------------------------------

MAN1_FROM=(alsa-utils apt bash bsdutils bzip2 coreutils debconf debianutils diffutils dpkg
           espeak-ng file findutils grep groff-base gzip imagemagick-6.q16 less login man-db
           manpages ncurses-bin passwd perl procps sed sox tar time util-linux xz-utils)
CHANGELOGS=(bash/changelog bash/NEWS coreutils/changelog coreutils/NEWS diffutils/changelog
            dpkg/changelog findutils/changelog grep/changelog groff-base/NEWS gzip/changelog
            imagemagick-6-common/changelog libc6/NEWS man-db/changelog sed/changelog
            sox/changelog tar/changelog)
LIBRARIES_FROM=(libbz2-1.0 libc6 liblzma5 libogg0 libpng16-16 libvorbis0a libzstd1 zlib1g)
DATA_FROM=(adwaita-icon-theme alsa-utils base-files desktop-base imagemagick-6-common
           manpages-ja perl-base sound-theme-freedesktop wamerican)
CONVERTERS=(espeak-ng imagemagick libsox-fmt-base sox)
PACKAGES=($(printf '%s\n' "${MAN1_FROM[@]}" "${LIBRARIES_FROM[@]}" "${DATA_FROM[@]}" \
                          "${CONVERTERS[@]}" | sort -u))

installed_version() {
    dpkg-query -W -f='${db:Status-Abbrev} ${Version}\n' "$1:$ARCH" "$1" 2>/dev/null |
        awk '$1 == "ii" { print $2; exit }' || true
}

install_missing() {
    local missing=() p
    for p in "${PACKAGES[@]}"; do [[ -n $(installed_version "$p") ]] || missing+=("$p"); done
    [[ ${#missing[@]} -eq 0 ]] && return
    if [[ $(id -u) -ne 0 ]]; then
        echo "make-corpus.sh: run as root, or first: apt-get install ${missing[*]}" >&2
        exit 1
    fi
    echo "== installing ${missing[*]}"
    apt-get -o DPkg::Lock::Timeout=600 update -qq || echo "make-corpus.sh: apt-get update failed; trying the cache" >&2
    # One package that the mirror lacks must not keep the others out.
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" ||
        for p in "${missing[@]}"; do
            DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "$p" ||
                echo "make-corpus.sh: $p could not be installed" >&2
        done
}

# files_of REGEX PACKAGE...: the regular files (not links) that the packages
# install and whose paths match REGEX, sorted by byte value.
files_of() {
    local pattern=$1 path
    shift
    for p in "$@"; do dpkg-query -L "$p:$ARCH" 2>/dev/null || dpkg-query -L "$p" 2>/dev/null || true; done |
        grep -E -- "$pattern" | sort -u |
        while IFS= read -r path; do if [[ -f $path && ! -L $path ]]; then printf '%s\n' "$path"; fi; done
}

is_elf() { [[ $(head -c 4 "$1" | od -An -tx1 | tr -d ' \n') == 7f454c46 ]]; }
cp932() { printf '%s' "$1" | iconv -f UTF-8 -t CP932; }

# ImageMagick 6 under its versioned name, so no other "convert" is taken.
MAGICK=$(command -v convert-im6.q16 || command -v convert || true)
to_bmp24() { "$MAGICK" "$1" -background black -alpha remove -alpha off -type TrueColor "BMP3:$2"; }
to_tga32() { "$MAGICK" "$1" -strip "$2"; }

check_converters() {
    local tool
    for tool in "$MAGICK" sox espeak-ng iconv; do
        [[ -n $tool ]] && command -v "$tool" >/dev/null ||
            { echo "make-corpus.sh: converter ${tool:-convert} missing" >&2; exit 1; }
    done
    "$MAGICK" -version | grep -q ImageMagick ||
        { echo "make-corpus.sh: $MAGICK is not ImageMagick" >&2; exit 1; }
}

# ---- the folders ------------------------------------------------------------

make_text() {
    local t=$STAGE/text f entry
    mkdir -p "$t"/{licenses,man1,doc,dict,perl}
    files_of '^/usr/share/common-licenses/' base-files | xargs -r -d '\n' cp -t "$t/licenses"
    files_of '^/usr/share/man/man1/.*\.gz$' "${MAN1_FROM[@]}" |
        while IFS= read -r f; do gzip -dc "$f" >"$t/man1/$(basename "$f" .gz)"; done
    for entry in "${CHANGELOGS[@]}"; do
        f=/usr/share/doc/$entry.gz
        if [[ -f $f ]]; then gzip -dc "$f" >"$t/doc/${entry%%/*}.${entry#*/}"
        else echo "   (not on this machine: $f)"; fi
    done
    files_of '^/usr/share/dict/' wamerican | xargs -r -d '\n' cp -t "$t/dict"
    files_of '/perl-base/.*\.pm$' perl-base |
        while IFS= read -r f; do install -D -m 644 "$f" "$t/perl/${f#*/perl-base/}"; done
}

make_sjis() {
    local s=$STAGE/sjis f section target
    files_of '^/usr/share/man/ja/man[0-9]/.*\.gz$' manpages-ja |
        while IFS= read -r f; do
            section=$(basename "$(dirname "$f")")
            target=$s/$section/$(basename "$f" .gz)
            mkdir -p "$s/$section"
            gzip -dc "$f" | iconv -f UTF-8 -t CP932//TRANSLIT >"$target" 2>/dev/null ||
                { echo "   (no CP932 form: $f)"; rm -f "$target"; }
        done
    # The second bytes of 表 (95 5C) and ソ (83 5C) are the ASCII backslash;
    # ﾌｧｲﾙ is half-width katakana, one byte a character.
    local folder=$s/$(cp932 日本語) page name
    mkdir "$folder" 2>/dev/null || { echo "   (file system refuses Shift-JIS names)"; return; }
    while read -r page name; do
        if [[ -f $s/$page ]]; then mv "$s/$page" "$folder/$(cp932 "$name")"; fi
    done <<'PAGES'
man1/ls.1 表示.txt
man1/sort.1 ソート.txt
man1/cp.1 複写.txt
man1/file.1 ﾌｧｲﾙ.txt
man1/date.1 日付.txt
PAGES
}

make_images() {
    local i=$STAGE/images icons=/usr/share/icons/Adwaita f rel theme
    mkdir -p "$i"/{backgrounds,sprites,tga,png}
    # Boot-menu backgrounds of the desktop themes, as a game's title screens.
    files_of '/desktop-base/[^/]+-theme/grub/grub-4x3\.png$|/emerald-theme/grub/grub-16x9\.png$' \
        desktop-base |
        while IFS= read -r f; do
            theme=$(basename "$(dirname "$(dirname "$f")")")
            rel=$(basename "$f" .png)
            to_bmp24 "$f" "$i/backgrounds/${theme%-theme}-${rel#grub-}.bmp"
        done
    # Colour icons as sprites: 48x48 as BMP without alpha, 24x24 and 256x256 as TGA with it.
    files_of "^$icons/(24x24|48x48|256x256)/.*\.png$" adwaita-icon-theme | grep -v symbolic |
        while IFS= read -r f; do
            rel=${f#"$icons"/}
            if [[ $rel == 48x48/* ]]; then
                target=$i/sprites/${rel#48x48/}
                mkdir -p "$(dirname "$target")"
                to_bmp24 "$f" "${target%.png}.bmp"
            else
                target=$i/tga/$rel
                mkdir -p "$(dirname "$target")"
                to_tga32 "$f" "${target%.png}.tga"
            fi
        done
    # Already compressed artwork as shipped.
    { files_of "^$icons/512x512/.*\.png$" adwaita-icon-theme | grep -v symbolic
      files_of '^/usr/share/desktop-base/.*\.png$' desktop-base; } |
        while IFS= read -r f; do install -D -m 644 "$f" "$i/png/${f#/usr/share/}"; done
}

make_audio() {
    local a=$STAGE/audio f n
    mkdir -p "$a"/{alsa,sfx,ogg,voice}
    files_of '^/usr/share/sounds/alsa/.*\.wav$' alsa-utils | xargs -r -d '\n' cp -t "$a/alsa"
    # Sound effects: the Ogg files as shipped, and decoded to 44.1 kHz 16-bit WAV.
    files_of '^/usr/share/sounds/.*\.oga$' sound-theme-freedesktop |
        while IFS= read -r f; do
            cp "$f" "$a/ogg/"
            sox "$f" "$a/sfx/$(basename "$f" .oga).wav"
        done
    # Voice lines: the first sixteen paragraphs of a licence, spoken one per file.
    for n in $(seq 1 16); do
        awk -v n="$n" 'BEGIN { RS = "" } NR == n' /usr/share/common-licenses/Artistic |
            espeak-ng -v en --stdin -w "$a/voice/artistic-$(printf '%02d' "$n").wav"
    done
}

make_binaries() {
    local b=$STAGE/binaries f
    mkdir -p "$b"/{bin,lib}
    files_of '^(/usr)?/s?bin/[^/]+$' coreutils |
        while IFS= read -r f; do if is_elf "$f"; then cp "$f" "$b/bin/"; fi; done
    files_of '^(/usr)?/lib/[^/]+-linux-gnu/[^/]+$' "${LIBRARIES_FROM[@]}" |
        while IFS= read -r f; do if is_elf "$f"; then cp "$f" "$b/lib/"; fi; done
}

finish() {
    find "$STAGE" -exec touch -h -d '2000-01-01 00:00:00 UTC' {} +
    (cd "$STAGE" && find text sjis images audio binaries -type f -print0 | sort -z |
        xargs -0 sha256sum) >"$STAGE/MANIFEST.sha256"
    local p
    for p in "${PACKAGES[@]}"; do
        printf '%s\t%s\n' "$p" "$(installed_version "$p" | grep . || echo 'NOT INSTALLED')"
    done >"$STAGE/PACKAGES.txt"
    rm -rf "$OUT"
    mv "$STAGE" "$OUT"
}

install_missing
check_converters
started=$SECONDS
rm -rf "$STAGE"
mkdir -p "$STAGE"
for folder in text sjis images audio binaries; do
    echo "== $folder"
    "make_$folder"
done
finish
echo "== corpus in $OUT ($((SECONDS - started)) s)"
for folder in text sjis images audio binaries; do
    printf '   %-9s %7s %6d files\n' "$folder" "$(du -sh --apparent-size "$OUT/$folder" | cut -f1)" \
        "$(find "$OUT/$folder" -type f | wc -l)"
done
! grep 'NOT INSTALLED' "$OUT/PACKAGES.txt" || echo "   (the packages above are missing: their files are too)"
