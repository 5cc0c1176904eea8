#!/usr/bin/env bash
# Installs the build tree into a scratch prefix and builds the Debian package from it, then
# checks what a desktop and dpkg will see: the files in their standard places, the .desktop entry
# and the AppStream metainfo by their validators, the MIME definitions by update-mime-database,
# the package's control data, and the installed programs running.
# Usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "package_test: $*" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$scratch}

echo "-- cmake --install into a scratch prefix"
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
p=$scratch/prefix
for f in bin/dsptuner bin/dsptuner-cli bin/dsptuner-sim \
         share/applications/dsptuner.desktop \
         share/metainfo/org.dsptuner.dsptuner.metainfo.xml \
         share/mime/packages/dsptuner.xml \
         share/icons/hicolor/scalable/apps/dsptuner.svg \
         share/icons/hicolor/16x16/apps/dsptuner.png \
         share/icons/hicolor/256x256/apps/dsptuner.png \
         lib/udev/rules.d/70-dsptuner.rules \
         share/dsptuner/lang/zh.ini share/dsptuner/lang/en.ini \
         share/man/man1/dsptuner.1 share/man/man1/dsptuner-cli.1 share/man/man1/dsptuner-sim.1; do
    [ -s "$p/$f" ] || fail "missing after install: $f"
done
# Listings go to a file before grep reads them: under pipefail, grep -q leaving at its first match
# would kill the writer with SIGPIPE and fail the check at random.
file "$p/share/icons/hicolor/48x48/apps/dsptuner.png" >"$scratch/icon48"
grep -q '48 x 48' "$scratch/icon48" || fail "48x48 icon has another size"
"$p/bin/dsptuner" --version >"$scratch/version" || fail "installed dsptuner --version"
grep -q '^dsptuner ' "$scratch/version" || fail "installed dsptuner --version: $(cat "$scratch/version")"
"$p/bin/dsptuner-cli" --version >/dev/null || fail "installed dsptuner-cli --version"
"$p/bin/dsptuner-sim" --help >/dev/null || fail "installed dsptuner-sim --help"

echo "-- validators"
grep -q '<project_license>GPL-3.0-or-later</project_license>' \
    "$p/share/metainfo/org.dsptuner.dsptuner.metainfo.xml" || fail "metainfo lacks the licence"
desktop-file-validate "$p/share/applications/dsptuner.desktop"
appstreamcli validate --no-net "$p/share/metainfo/org.dsptuner.dsptuner.metainfo.xml" >/dev/null ||
    { appstreamcli validate --no-net "$p/share/metainfo/org.dsptuner.dsptuner.metainfo.xml"; fail "metainfo"; }
mkdir -p "$scratch/mime/packages"
cp "$p/share/mime/packages/dsptuner.xml" "$scratch/mime/packages/"
XDG_DATA_HOME=$scratch XDG_DATA_DIRS=$scratch update-mime-database "$scratch/mime" 2>&1 | { ! grep . ; } || fail "MIME definitions rejected"
grep -q 'application/x-dsptuner-mode:\*\.mode' "$scratch/mime/globs" || fail ".mode not registered"
grep -q 'application/x-dsptuner-remo:\*\.remo' "$scratch/mime/globs" || fail ".remo not registered"
for page in "$p"/share/man/man1/*.1; do
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' groff -k -man -Tutf8 -ww -z "$page" 2>&1 || true)
    [ -z "$warnings" ] || fail "manual page $(basename "$page"): $warnings"
done

echo "-- cpack -G DEB"
(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/pkg" >/dev/null) ||
    fail "cpack failed"
deb=$(ls "$scratch"/pkg/dsptuner_*.deb)
dpkg-deb --info "$deb" >"$scratch/info"
grep -q '^ Package: dsptuner$' "$scratch/info" || fail "package name"
grep -q '^ Depends:.*libqt6widgets6' "$scratch/info" || fail "Depends lacks Qt Widgets: $(grep Depends "$scratch/info")"
grep -q '^ Depends:.*libhidapi-hidraw0' "$scratch/info" || fail "Depends lacks hidapi"
dpkg-deb --ctrl-tarfile "$deb" >"$scratch/control.tar"
tar -tf "$scratch/control.tar" >"$scratch/control.list"
grep -q 'postinst' "$scratch/control.list" || fail "no postinst"
mkdir "$scratch/root"
dpkg -x "$deb" "$scratch/root"
for f in usr/bin/dsptuner usr/bin/dsptuner-cli usr/bin/dsptuner-sim \
         usr/share/applications/dsptuner.desktop usr/lib/udev/rules.d/70-dsptuner.rules \
         usr/share/metainfo/org.dsptuner.dsptuner.metainfo.xml usr/share/mime/packages/dsptuner.xml \
         usr/share/doc/dsptuner/copyright; do
    [ -e "$scratch/root/$f" ] || fail "missing in the package: $f"
done
"$scratch/root/usr/bin/dsptuner-cli" biquad peq -3 1000 1.41 >/dev/null || fail "packaged dsptuner-cli"
echo "package_test: passed"
