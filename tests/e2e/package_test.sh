#!/usr/bin/env bash
# The installation and the Debian package: what `cmake --install` puts
# where, that an installation moved to another prefix still finds its help
# and icons, and the package's file list and control fields.
# Usage: package_test.sh <build dir> <version>
set -u

build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# png_size <file>: "W H" from the PNG header.
png_size() {
  od -An -tu1 -j16 -N8 "$1" | awk '{print $3 * 256 + $4, $7 * 256 + $8}'
}

# check_tree <root of an installation, the prefix's contents>
check_tree() {
  local root=$1
  local programs=(vaz vaz-console vaz-base vaz-exchange-build)
  for program in "${programs[@]}"; do
    [ -x "$root/bin/$program" ] || fail "$root: no bin/$program"
    [ -s "$root/share/man/man1/$program.1.gz" ] || fail "$root: no man page for $program"
    if command -v man >/dev/null; then
      warnings=$(MANWIDTH=80 man --warnings -l "$root/share/man/man1/$program.1.gz" 2>&1 >/dev/null)
      [ -z "$warnings" ] || fail "man page of $program: $warnings"
    fi
  done
  [ -f "$root/share/vaz/help/zov_avor.htm" ] || fail "$root: no help page"
  local desktop=$root/share/applications/vaz.desktop
  [ -f "$desktop" ] || fail "$root: no desktop file"
  grep -qx 'Exec=vaz' "$desktop" || fail "desktop file does not start vaz"
  grep -qx 'Icon=vaz' "$desktop" || fail "desktop file does not name the icon vaz"
  desktop-file-validate "$desktop" >"$work/validate" 2>&1 ||
    fail "desktop file does not validate: $(cat "$work/validate")"
  for size in 16 22 24 32 48 64 128; do
    local icon=$root/share/icons/hicolor/${size}x${size}/apps/vaz.png
    if [ ! -f "$icon" ]; then
      fail "$root: no ${size}x${size} icon"
    elif [ "$(png_size "$icon")" != "$size $size" ]; then
      fail "${size}x${size} icon is $(png_size "$icon")"
    fi
  done
  local metainfo=$root/share/metainfo/org.example.vaz.metainfo.xml
  if [ ! -f "$metainfo" ]; then
    fail "$root: no metainfo"
  elif ! appstreamcli validate --no-net --pedantic "$metainfo" >"$work/validate" 2>&1; then
    fail "metainfo does not validate: $(cat "$work/validate")"
  fi
  for unit in vaz-exchange-build@.service vaz-exchange-build@.timer; do
    [ -f "$root/lib/systemd/system/$unit" ] || fail "$root: no $unit"
  done
}

# expect_help <installation>: vaz finds the help page inside it.
expect_help() {
  local out
  out=$(HOME=$work/home XDG_DATA_HOME=$work/home/data "$1/bin/vaz" --help)
  [ $? -eq 0 ] || fail "$1/bin/vaz --help failed"
  case $out in
    *"Справка: $1/share/vaz/help/zov_avor.htm"*) ;;
    *) fail "$1/bin/vaz does not find its help: $out" ;;
  esac
}

# --- cmake --install, then the installation moved elsewhere ---

cmake --install "$build" --prefix "$work/opt/vaz" >"$work/install.log" 2>&1 ||
  fail "cmake --install: $(cat "$work/install.log")"
check_tree "$work/opt/vaz"
expect_help "$work/opt/vaz"
mkdir -p "$work/elsewhere"
mv "$work/opt/vaz" "$work/elsewhere/vaz"
expect_help "$work/elsewhere/vaz"
[ "$("$work/elsewhere/vaz/bin/vaz" --version)" = "vaz $version" ] ||
  fail "vaz --version"

# --- the Debian package ---

if cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1; then
  deb=$(ls "$work"/package/*.deb)
  field() { dpkg-deb -f "$deb" "$1"; }
  [ "$(field Package)" = vaz ] || fail "Package: $(field Package)"
  [ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
  [ "$(field Architecture)" = "$(dpkg --print-architecture)" ] ||
    fail "Architecture: $(field Architecture)"
  [ -n "$(field Maintainer)" ] || fail "no Maintainer"
  [ -n "$(field Description)" ] || fail "no Description"
  depends=$(field Depends)
  # Read from the programs' libraries, not written by hand.
  for library in libqt6widgets6 libcurl4 libedit2 libstdc++6; do
    case $depends in
      *"$library "*|*"$library,"*|*"$library") ;;
      *) fail "Depends lacks $library: $depends" ;;
    esac
  done
  dpkg-deb -c "$deb" | awk '{print $6}' >"$work/files"
  for file in ./usr/bin/vaz ./usr/bin/vaz-console ./usr/bin/vaz-base \
      ./usr/bin/vaz-exchange-build ./usr/share/applications/vaz.desktop \
      ./usr/share/vaz/help/zov_avor.htm ./usr/share/icons/hicolor/48x48/apps/vaz.png \
      ./usr/share/metainfo/org.example.vaz.metainfo.xml \
      ./usr/share/man/man1/vaz-base.1.gz \
      ./usr/lib/systemd/system/vaz-exchange-build@.timer; do
    grep -qxF "$file" "$work/files" || fail "package lacks $file"
  done
  grep -v -e '^\./usr/' -e '^\./$' "$work/files" >"$work/stray" &&
    fail "package has files outside /usr: $(cat "$work/stray")"
  dpkg-deb -x "$deb" "$work/unpacked"
  check_tree "$work/unpacked/usr"
  expect_help "$work/unpacked/usr"
else
  fail "cpack: $(cat "$work/cpack.log")"
fi

[ $failures -eq 0 ] && echo "package: all checks passed"
exit $((failures > 0))
