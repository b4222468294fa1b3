#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The installation and the Debian packages: what `cmake --install` puts
# where, that an installation moved to another prefix still finds its help
# and icons, each package's files, control fields and maintainer scripts,
# what lintian says of them, and how systemd rates the builder's unit.
# Usage: package_test.sh <build dir> <version>
set -u
# man renders the Cyrillic pages only in a UTF-8 locale, which a bare
# system does not set.
export LC_ALL=C.UTF-8

build=$1
version=$2
source "$(dirname "${BASH_SOURCE[0]}")/e2e_common.sh"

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
  # An argument it does not know is refused before any window opens.
  out=$(HOME=$work/home XDG_DATA_HOME=$work/home/data "$1/bin/vaz" --bogus 2>&1 >/dev/null)
  [ $? -eq 2 ] || fail "$1/bin/vaz --bogus did not exit 2"
  case $out in
    *"неизвестный параметр --bogus"*) ;;
    *) fail "$1/bin/vaz --bogus: $out" ;;
  esac
}

# --- cmake --install, then the installation moved elsewhere ---

cmake --install "$build" --prefix "$work/opt/vaz" >"$work/install.log" 2>&1 ||
  fail "cmake --install: $(cat "$work/install.log")"
check_tree "$work/opt/vaz"
# check_scripts <deb>: the maintainer scripts of the builder's package, run
# on a scratch root as dpkg runs them (DPKG_ROOT), do what debhelper's
# systemd snippets do; purging takes the links that enabling an instance
# made, and only those.
check_scripts() {
  local control=$work/control
  dpkg-deb -e "$1" "$control"
  local script
  for script in postinst prerm postrm; do
    [ "$(stat -c %a "$control/$script" 2>/dev/null)" = 755 ] ||
      fail "maintainer script $script missing or not 0755"
  done
  local root=$work/root
  local wants=$root/etc/systemd/system/timers.target.wants
  mkdir -p "$wants" "$root/etc/systemd/system/multi-user.target.wants"
  ln -s /lib/systemd/system/vaz-exchange-build@.timer "$wants/vaz-exchange-build@srv-ftp-vaz.timer"
  ln -s /lib/systemd/system/other.timer "$wants/other.timer"
  ln -s /lib/systemd/system/vaz-exchange-build@.service \
    "$root/etc/systemd/system/multi-user.target.wants/vaz-exchange-build@srv-ftp-vaz.service"
  local step
  for step in "postinst configure" "prerm upgrade" "postinst configure $version" \
      "prerm remove" "postrm remove"; do
    DPKG_ROOT=$root sh "$control/${step%% *}" ${step#* } ||
      fail "${step} failed"
  done
  [ -L "$wants/vaz-exchange-build@srv-ftp-vaz.timer" ] ||
    fail "postrm remove took the keeper's timer link"
  DPKG_ROOT=$root sh "$control/postrm" purge || fail "postrm purge failed"
  [ -e "$wants/vaz-exchange-build@srv-ftp-vaz.timer" ] ||
    [ -L "$wants/vaz-exchange-build@srv-ftp-vaz.timer" ] &&
    fail "postrm purge left a dangling timers.target.wants link"
  [ -L "$root/etc/systemd/system/multi-user.target.wants/vaz-exchange-build@srv-ftp-vaz.service" ] &&
    fail "postrm purge left a dangling service link"
  [ -L "$wants/other.timer" ] || fail "postrm purge took another package's link"
}

# --- the Debian packages ---

# has_depend <depends> <package>: whether the Depends field names it.
has_depend() {
  case ", $1," in
    *", $2 "*|*", $2,"*) return 0 ;;
  esac
  return 1
}

# check_package <package> <files...>: its control fields and that it
# holds those files (and its copyright and changelog) and nothing outside
# /usr.
check_package() {
  local package=$1
  shift
  local deb=$work/package/${package}_${version}_$(dpkg --print-architecture).deb
  if [ ! -f "$deb" ]; then
    fail "no package $package: $(ls "$work/package")"
    return 1
  fi
  local field
  for field in Maintainer Description Section Priority; do
    [ -n "$(dpkg-deb -f "$deb" $field)" ] || fail "$package: no $field"
  done
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
    fail "$package: Version $(dpkg-deb -f "$deb" Version)"
  [ "$(dpkg-deb -f "$deb" Source)" = vaz ] ||
    fail "$package: Source $(dpkg-deb -f "$deb" Source)"
  dpkg-deb -c "$deb" | awk '{print $6}' >"$work/files"
  local file
  for file in "$@" ./usr/share/doc/$package/copyright \
      ./usr/share/doc/$package/changelog.gz; do
    grep -qxF "$file" "$work/files" || fail "$package lacks $file"
  done
  grep -v -e '^\./usr/' -e '^\./$' "$work/files" >"$work/stray" &&
    fail "$package has files outside /usr: $(cat "$work/stray")"
  dpkg-deb -x "$deb" "$work/unpacked"
}

if cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1; then
  check_package vaz ./usr/bin/vaz ./usr/share/applications/vaz.desktop \
    ./usr/share/vaz/help/zov_avor.htm ./usr/share/icons/hicolor/48x48/apps/vaz.png \
    ./usr/share/metainfo/org.example.vaz.metainfo.xml ./usr/share/man/man1/vaz.1.gz
  check_package vaz-console ./usr/bin/vaz-console ./usr/share/man/man1/vaz-console.1.gz
  check_package vaz-tools ./usr/bin/vaz-base ./usr/share/man/man1/vaz-base.1.gz
  check_package vaz-exchange-server ./usr/bin/vaz-exchange-build \
    ./usr/share/man/man1/vaz-exchange-build.1.gz \
    ./usr/lib/systemd/system/vaz-exchange-build@.service \
    ./usr/lib/systemd/system/vaz-exchange-build@.timer
  check_tree "$work/unpacked/usr"
  expect_help "$work/unpacked/usr"

  # Dependencies are read from the programs' libraries; a server keeper's
  # packages pull in no window system.
  arch=$(dpkg --print-architecture)
  depends() { dpkg-deb -f "$work/package/$1_${version}_$arch.deb" Depends; }
  for library in libqt6widgets6 libstdc++6; do
    has_depend "$(depends vaz)" $library || fail "vaz: Depends lacks $library: $(depends vaz)"
  done
  has_depend "$(depends vaz-console)" libedit2 ||
    fail "vaz-console: Depends lacks libedit2: $(depends vaz-console)"
  for package in vaz-console vaz-tools vaz-exchange-server; do
    case $(depends $package) in
      *libqt*|*libx11*|*libgl*|*fontconfig*)
        fail "$package depends on the window system: $(depends $package)" ;;
    esac
  done

  # The changelog is a Debian one for this version.
  first=$(zcat "$work/unpacked/usr/share/doc/vaz/changelog.gz" | head -1)
  [ "$first" = "vaz ($version) unstable; urgency=medium" ] ||
    fail "changelog begins: $first"

  # lintian: no error, no warning.
  lintian --fail-on error,warning --display-info --pedantic "$work"/package/*.deb >"$work/lintian" 2>/dev/null ||
    fail "lintian: $(cat "$work/lintian")"
  grep -E '^(E|W): ' "$work/lintian" >"$work/lintian.bad" &&
    fail "lintian: $(cat "$work/lintian.bad")"
  echo "lintian:"
  sed 's/^/  /' "$work/lintian"

  # The builder's unit is rated OK (2.0 or less) by systemd.
  unit=$work/unpacked/usr/lib/systemd/system/vaz-exchange-build@.service
  systemd-analyze security --offline=true --threshold=20 "$unit" >"$work/security" 2>&1 ||
    fail "systemd-analyze security: $(cat "$work/security")"
  grep 'Overall exposure' "$work/security" || fail "no exposure level: $(cat "$work/security")"

  check_scripts "$work/package/vaz-exchange-server_${version}_$arch.deb"
else
  fail "cpack: $(cat "$work/cpack.log")"
fi

[ $failures -eq 0 ] && echo "package: all checks passed"
exit $((failures > 0))
