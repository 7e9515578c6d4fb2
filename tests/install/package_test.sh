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
# The libraries of the modules (the converted formats', exiv2) count as the programs' do.
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libjpeg62-turbo libexiv2-27 \
    libpng16-16 libwebp7 libtiff6 libheif1 qt6-qpa-plugins; do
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
    ./usr/share/man/man1/corvane-compress.1.gz ./usr/share/man/man1/corvane-image.1.gz \
    ./usr/share/doc/corvane-image/copyright ./usr/share/doc/corvane-image/changelog.Debian.gz; do
    grep -qxF "$file" <<<"$contents" || fail "the package lacks $file"
done
for module in compress stamp formats metadata; do
    grep -qE "^\./usr/lib/(.*/)?corvane-image/modules/corvane-$module\.so$" <<<"$contents" ||
        fail "the package lacks the module corvane-$module.so"
done

# The changelog's latest entry is the package's version; the copyright file is machine-readable.
dpkg-deb -x "$deb" "$out/root"
doc=$out/root/usr/share/doc/corvane-image
version=$(dpkg-deb -f "$deb" Version)
[[ "$(zcat "$doc/changelog.Debian.gz" | head -1)" == "corvane-image ($version) "* ]] ||
    fail "changelog.Debian.gz does not start with version $version"
head -1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright is not machine-readable"

# No error and no warning but those the package overrides (README: the waived tags).
lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$out/lintian.log" 2>&1 || {
    grep -E '^(E|W):' "$out/lintian.log"
    fail "lintian"
}

finish "package complete: $(basename "$deb")"
