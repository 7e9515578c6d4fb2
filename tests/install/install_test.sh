#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks what a desktop finds there: the programs,
# the menu entry, the icons, the metainfo and the man page, and that the validators accept them.
#   install_test.sh BUILD_DIR
set -uo pipefail
build=$1
source "$(dirname "$0")/testing.sh"
prefix=$scratch

cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL: cmake --install"; exit 1; }

app_id=example.corvane.Image
desktop=$prefix/share/applications/$app_id.desktop
metainfo=$prefix/share/metainfo/$app_id.metainfo.xml
man_page=$prefix/share/man/man1/corvane-compress.1.gz
sizes=(16 22 24 32 48 64 128 256)

expected=("$desktop" "$metainfo" "$man_page" "$prefix/share/icons/hicolor/scalable/apps/corvane-image.svg")
for size in "${sizes[@]}"; do
    expected+=("$prefix/share/icons/hicolor/${size}x${size}/apps/corvane-image.png")
done
for file in "${expected[@]}"; do
    [ -s "$file" ] || fail "missing or empty: ${file#"$prefix"/}"
done
for program in corvane-image corvane-compress; do
    [ -x "$prefix/bin/$program" ] || fail "not an installed program: bin/$program"
    # An installed program must not load libraries from the build tree.
    if readelf -d "$prefix/bin/$program" 2>/dev/null | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
        fail "bin/$program keeps the build tree in its run path"
    fi
done

# Each theme size holds a picture of that size (bytes 16..23 of a PNG are its width and height).
for size in "${sizes[@]}"; do
    png=$prefix/share/icons/hicolor/${size}x${size}/apps/corvane-image.png
    [ -f "$png" ] || continue
    read -r width height < <(od -An -tu1 -j16 -N8 "$png" |
        awk '{ print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }')
    [ "$width x $height" = "$size x $size" ] || fail "${size}x${size} icon is $width x $height"
done

desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$metainfo" >/dev/null || {
    appstreamcli validate --no-net "$metainfo"
    fail "appstreamcli validate"
}

# What the validators do not check: the entry starts the installed program on the files a file
# manager passes, for the picture types the program reads, and names an installed icon.
entry() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(entry Exec)" = "corvane-image %F" ] || fail "Exec is '$(entry Exec)'"
[ -x "$prefix/bin/$(entry TryExec)" ] || fail "TryExec names no installed program"
[ "$(entry Icon)" = corvane-image ] || fail "Icon is '$(entry Icon)'"
for type in image/jpeg image/bmp; do
    [[ ";$(entry MimeType)" == *";$type;"* ]] || fail "MimeType lacks $type"
done
[[ ";$(entry Categories)" == *";Graphics;"* ]] || fail "Categories lack Graphics"
# English names for every locale, Chinese ones for Chinese locales.
has_han() { LC_ALL=C.UTF-8 grep -qP '\p{Han}'; } # whatever locale the caller runs in
for key in Name GenericName Comment Keywords; do
    [ -n "$(entry "$key")" ] || fail "no $key"
    entry "$key" | has_han && fail "$key is not English: '$(entry "$key")'"
    entry "$key\[zh_CN\]" | has_han || fail "$key[zh_CN] is not Chinese: '$(entry "$key\[zh_CN\]")'"
done
grep -qF "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $app_id.desktop"

# The installed window starts and stays up (until the timeout ends it) on what it installed.
HOME=$scratch XDG_CONFIG_HOME=$scratch/config QT_QPA_PLATFORM=offscreen \
    timeout 3 "$prefix/bin/corvane-image" "$prefix/share/icons" >/dev/null 2>&1
status=$?
[ "$status" -eq 124 ] || fail "the installed corvane-image ended by itself with status $status"

# The man page carries every option of the installed program's --help (man escapes "-").
help=$(QT_QPA_PLATFORM=offscreen "$prefix/bin/corvane-compress" --help) || fail "corvane-compress --help"
options=$(grep -oE -- '--[a-z-]+' <<<"$help" | sort -u)
[ -n "$options" ] || fail "--help lists no options"
for option in $options; do
    zgrep -qF -- "${option//-/\\-}" "$man_page" || fail "man page lacks $option"
done

# The command line's entry point links nothing of Qt nor of the picture libraries, and answers
# the version, and the help in English, without loading the rest of the program (its module).
needed=$(readelf -d "$prefix/bin/corvane-compress" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
grep -qE '^lib(Qt6|jpeg|exiv2|heif|png|tiff|webp)' <<<"$needed" &&
    fail "bin/corvane-compress links $(tr '\n' ' ' <<<"$needed")"
for option in --version --help; do
    loaded=$(env -u LANGUAGE -u LC_MESSAGES LC_ALL=C.UTF-8 LANG=C.UTF-8 LD_DEBUG=files \
        "$prefix/bin/corvane-compress" "$option" 2>&1 >/dev/null)
    grep -qE 'file=[^ ]*(corvane-compress\.so|libQt6)' <<<"$loaded" &&
        fail "corvane-compress $option loads the program's module or Qt"
done

# The installed command line loads what only some pictures or runs need from its modules, and
# only for those: Qt's GUI module for a stamp, the converted formats' decoders for a PNG, exiv2
# for metadata to edit (not for EXIF that only carries over, its pixel sizes read in place). A
# bitmap without a stamp starts like a small program.
data=$(dirname "$0")/../data
jpeg_with_exif() { # a JPEG made from a bitmap, with an EXIF segment holding an orientation
    install -m 644 "$data/bmpsuite/g/rgb24.bmp" "$scratch/exif.bmp"
    "$prefix/bin/corvane-compress" -q --no-backup "$scratch/exif.bmp" || return 1
    { printf '\xff\xd8\xff\xe1\x00\x22Exif\x00\x00MM\x00\x2a\x00\x00\x00\x08\x00\x01'
      printf '\x01\x12\x00\x03\x00\x00\x00\x01\x00\x01\x00\x00\x00\x00\x00\x00'
      tail -c +3 "$scratch/exif.bmp"; } >"$1"
}
jpeg_with_exif "$scratch/exif.jpg" || fail "corvane-compress cannot make a JPEG from a bitmap"
# picture | options | what is loaded: Qt Gui, the formats' module, the metadata module
cases=(
    "$data/bmpsuite/g/rgb24.bmp||no no no"
    "$data/bmpsuite/g/rgb24.bmp|--stamp-text 水印|yes no no"
    "$data/pngsuite/basn2c08.png||no yes no"
    "$scratch/exif.jpg||no no no"
    "$scratch/exif.jpg|--strip-location|no no yes"
)
for case in "${cases[@]}"; do
    IFS='|' read -r picture options expected <<<"$case"
    file=$scratch/case-$(basename "$picture")
    install -m 644 "$picture" "$file"
    # shellcheck disable=SC2086 # the options are words
    loaded=$(LD_DEBUG=files "$prefix/bin/corvane-compress" -q --no-backup $options "$file" 2>&1 >/dev/null) ||
        fail "corvane-compress $options $(basename "$picture") failed: $(grep -v '^ *[0-9]*:' <<<"$loaded")"
    got=
    for library in 'libQt6Gui' '/corvane-formats\.so' '/corvane-metadata\.so'; do
        grep -qE "file=[^ ]*$library" <<<"$loaded" && got+="yes " || got+="no "
    done
    [ "${got% }" = "$expected" ] ||
        fail "corvane-compress $options $(basename "$picture"): loaded Qt Gui, formats, metadata: ${got% } (expected $expected)"
done

# libjpeg takes its large blocks through the program's own two functions (kept for the next
# picture, engine/jpegmemory.h), which the program's module exports for it: hidden there, libjpeg
# used its own and every photo's blocks were unmapped when it was done.
install -m 644 "$scratch/exif.jpg" "$scratch/blocks.jpg"
bindings=$(LD_DEBUG=bindings "$prefix/bin/corvane-compress" -q --no-backup "$scratch/blocks.jpg" 2>&1 >/dev/null)
for symbol in jpeg_get_large jpeg_free_large; do
    grep -qE "binding file [^ ]*libjpeg[^ ]* \[0\] to [^ ]*/corvane-compress\.so \[0\]: normal symbol .$symbol'" <<<"$bindings" ||
        fail "libjpeg's $symbol is not the program's: $(grep -F "$symbol" <<<"$bindings")"
done

# A module gone from the installation fails the pictures that need it, in the loader's words,
# and leaves them as they were.
install -m 644 "$data/pngsuite/basn2c08.png" "$scratch/lost.png"
modules=$(dirname "$(find "$prefix/lib" -name corvane-formats.so)")
mv "$modules/corvane-formats.so" "$scratch/"
message=$(env -u LANGUAGE LC_ALL=C "$prefix/bin/corvane-compress" -q --no-backup "$scratch/lost.png" 2>&1)
status=$?
mv "$scratch/corvane-formats.so" "$modules/"
[ "$status" -eq 1 ] || fail "without its formats' module corvane-compress ended with status $status"
grep -qF "corvane-formats.so: cannot open shared object file" <<<"$message" ||
    fail "without its formats' module corvane-compress said: $message"
cmp -s "$data/pngsuite/basn2c08.png" "$scratch/lost.png" && [ ! -e "$scratch/lost.jpg" ] ||
    fail "without its formats' module corvane-compress changed the picture"

finish "installed tree complete"
