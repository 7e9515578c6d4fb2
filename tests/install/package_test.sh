#!/usr/bin/env bash
# Builds the Debian package from the build and checks its control data and contents: the
# library dependencies come from dpkg-shlibdeps, the run-time ones are named.
#   package_test.sh BUILD_DIR
set -uo pipefail
build=$1
source "$(dirname "$0")/testing.sh"
out=$scratch

(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log"; exit 1; }
debs=("$out"/corvane-image_*.deb)
[ -f "${debs[0]}" ] || { echo "FAIL: no package in $out"; exit 1; }
deb=${debs[0]}

depends=$(dpkg-deb -f "$deb" Depends)
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libjpeg62-turbo libexiv2-27 qt6-qpa-plugins; do
    [[ ", $depends," == *", $package"[\ ,]* ]] || fail "Depends lacks $package: $depends"
done
# Computed entries carry the versions the binaries were linked against.
grep -qE 'libqt6widgets6 \(>= [0-9]' <<<"$depends" || fail "Depends holds no computed version: $depends"
[ "$(dpkg-deb -f "$deb" Section)" = graphics ] || fail "Section is not graphics"

contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
for file in ./usr/bin/corvane-image ./usr/bin/corvane-compress \
    ./usr/share/applications/example.corvane.Image.desktop \
    ./usr/share/metainfo/example.corvane.Image.metainfo.xml \
    ./usr/share/icons/hicolor/48x48/apps/corvane-image.png \
    ./usr/share/man/man1/corvane-compress.1; do
    grep -qxF "$file" <<<"$contents" || fail "the package lacks $file"
done

finish "package complete: $(basename "$deb")"
