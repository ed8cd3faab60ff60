#!/usr/bin/env bash
# The install tree: `cmake --install` into a throw-away prefix, then the Debian package built
# from the same build folder, unpacked with dpkg -x into a throw-away root, then the uninstall
# script the install wrote, run after the package was built. Usage:
#   install_tree_test.sh BUILD_DIR
set -euo pipefail
BUILD=$(cd "$1" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
ID=com.vorlane.kelpa-dashboard
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { local what=$1; shift; if "$@"; then echo "ok: $what"; else fail "$what"; fi; }

# Width and height of a PNG, from its IHDR chunk.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{print $3*256+$4 "x" $7*256+$8}'; }

# check_tree ROOT PREFIX: the files below ROOT, installed for PREFIX.
check_tree() {
  local root=$1 prefix=$2 libdir
  libdir=$(cd "$root$prefix" && ls -d lib/kelpa-dashboard lib/*/kelpa-dashboard 2>/dev/null | head -n1)
  local app="$root$prefix/$libdir"
  check "the program in a folder of its own ($libdir)" test -x "$app/kelpa-dashboard"
  check "kelpa-invoke beside it" test -x "$app/kelpa-invoke"
  check "the install marker names the identifier, version and launcher" \
    test "$(cat "$app/.kelpa-install")" = "$(printf 'identifier=%s\nversion=0.1.8\nlauncher=%s' "$ID" "$prefix/bin/kelpa-dashboard")"
  check "bin/kelpa-dashboard is a relative link to the program" \
    test "$(readlink "$root$prefix/bin/kelpa-dashboard")" = "../$libdir/kelpa-dashboard"
  check "bin/kelpa is a relative link to kelpa-invoke" \
    test "$(readlink "$root$prefix/bin/kelpa")" = "../$libdir/kelpa-invoke"
  check "the launcher starts the program" test "$(readlink -f "$root$prefix/bin/kelpa-dashboard")" = "$(readlink -f "$app/kelpa-dashboard")"
  local entry="$root$prefix/share/applications/$ID.desktop"
  check "the desktop entry is named by the identifier" test -f "$entry"
  local line
  for line in "Name=KELPA Dashboard" "Exec=$prefix/bin/kelpa-dashboard" "Icon=$ID" \
              "StartupWMClass=kelpa-dashboard" "Categories=Development;"; do
    check "desktop entry: $line" grep -qxF "$line" "$entry"
  done
  if command -v desktop-file-validate >/dev/null; then
    check "desktop-file-validate accepts the entry" desktop-file-validate "$entry"
  fi
  local size
  for size in 32 64 128 256; do
    local icon="$root$prefix/share/icons/hicolor/${size}x${size}/apps/$ID.png"
    check "icon ${size}x${size}" test "$(png_size "$icon" 2>/dev/null)" = "${size}x${size}"
  done
  local metainfo="$root$prefix/share/metainfo/$ID.metainfo.xml"
  check "AppStream metainfo" grep -q "<id>$ID</id>" "$metainfo"
  if command -v appstreamcli >/dev/null; then
    check "appstreamcli validate accepts the metainfo" appstreamcli validate --no-net "$metainfo"
  fi
}

# Every file and folder below a folder, one a line, sorted.
tree_of() { (cd "$1" && find . -mindepth 1 | LC_ALL=C sort); }

has_debug_info() { readelf -S "$1" 2>/dev/null | grep -q '\.debug_info'; }

echo "# cmake --install into a throw-away prefix"
cmake --install "$BUILD" --prefix "$WORK/prefix" >"$WORK/install.log"
check_tree "" "$WORK/prefix"
uninstall="$WORK/prefix/lib/kelpa-dashboard/uninstall.sh"
check "the install wrote its uninstall script into the program's folder" test -x "$uninstall"
for program in kelpa-dashboard kelpa-invoke; do
  check "$program is installed stripped" eval '! has_debug_info "$WORK/prefix/lib/kelpa-dashboard/$program"'
done

echo "# the Debian package, unpacked into a throw-away root"
if ! command -v dpkg-deb >/dev/null || ! command -v dpkg-shlibdeps >/dev/null; then
  echo "skipped: dpkg-deb or dpkg-shlibdeps (package dpkg-dev) is missing"
else
  (cd "$BUILD" && cpack -G DEB -B "$WORK/package" >"$WORK/cpack.log") || { cat "$WORK/cpack.log"; fail "cpack -G DEB"; }
  deb=$(ls "$WORK"/package/*.deb | head -n1)
  dpkg -x "$deb" "$WORK/root"
  check_tree "$WORK/root" /usr
  dpkg-deb -I "$deb" >"$WORK/info"
  depends=$(sed -n 's/^ Depends: //p' "$WORK/info")
  echo "Depends: $depends"
  for lib in libwebkit2gtk-4.1-0 libgtk-3-0 libsqlite3-0 libsodium23 libarchive13 libcurl4 fonts-noto-color-emoji; do
    check "the package depends on $lib" grep -q "\b$lib\b" <<<"$depends"
  done
  check "the package recommends dbus-x11" grep -qx ' Recommends: dbus-x11' "$WORK/info"
  contact=$(sed -n 's/^KELPA_PACKAGE_CONTACT:STRING=//p' "$BUILD/CMakeCache.txt")
  check "the maintainer is the contact setting ($contact)" grep -qxF " Maintainer: $contact" "$WORK/info"
  check "the contact has an e-mail address" grep -qE '<[^@ ]+@[^> ]+>$' <<<"$contact"
  check "the package leaves removal to the package manager: no uninstall script" \
    eval '! dpkg-deb -c "$deb" | grep -q uninstall'
  check "the package's programs are stripped" eval '! has_debug_info "$WORK/root/usr/lib/kelpa-dashboard/kelpa-dashboard"'
fi

echo "# the uninstall script, after the package was built from the same build folder"
"$uninstall" >"$WORK/uninstall.log" || fail "uninstall.sh exited with $?"
check "nothing of the program is left in the prefix" test -z "$(tree_of "$WORK/prefix")"
tree_of "$WORK/prefix" | head -n 20

echo "# installed twice into a prefix that holds other programs' files, then uninstalled"
other="$WORK/other"
mkdir -p "$other/bin" "$other/share/applications" "$other/share/icons/hicolor/32x32/apps"
touch "$other/bin/other-tool" "$other/share/applications/other.desktop" \
  "$other/share/icons/hicolor/32x32/apps/other.png"
before=$(tree_of "$other")
cmake --install "$BUILD" --prefix "$other" >"$WORK/install-other.log"
cmake --install "$BUILD" --prefix "$other" >>"$WORK/install-other.log"
check_tree "" "$other"
cp "$other/lib/kelpa-dashboard/uninstall.sh" "$WORK/moved-uninstall.sh"
check "a copy of the script outside the program's folder removes nothing" \
  eval '! "$WORK/moved-uninstall.sh" 2>/dev/null && test -x "$other/lib/kelpa-dashboard/kelpa-dashboard"'
"$other/lib/kelpa-dashboard/uninstall.sh" >"$WORK/uninstall-other.log" || fail "uninstall.sh exited with $?"
after=$(tree_of "$other")
check "exactly the other programs' files and folders are left" test "$before" = "$after"
diff <(echo "$before") <(echo "$after") || true

if ((failures)); then echo "$failures failed"; exit 1; fi
echo "install tree: all checks passed"
