#!/usr/bin/env bash
# What a distribution's tools check in the installed files and the Debian package.
#   check_install.sh desktop|appstream|deb BUILD_DIR SOURCE_DIR VERSION
# Exits 77 (skipped) when the checking tool is not installed.
set -euo pipefail
what=$1 build=$2 source=$3 version=$4
app_id=io.github.tarnwell.tarnwell
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
need() { command -v "$1" >/dev/null || { echo "skipped: $1 is not installed"; exit 77; }; }
# Stages an install of the build for PREFIX into DIR.
stage() { DESTDIR="$2" cmake --install "$build" --prefix "$1" >/dev/null; }

case $what in
desktop)
  need desktop-file-validate
  # The entry is written for the prefix installed to, and starts the program in the folder
  # that holds the help.
  for prefix in /usr /opt/tarnwell; do
    root=$work/$prefix
    stage "$prefix" "$root"
    entry=$root$prefix/share/applications/$app_id.desktop
    [ -f "$entry" ] || fail "no desktop entry for $prefix"
    out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
    [ -z "$out" ] || fail "desktop-file-validate has remarks: $out"
    exec_path=$(sed -n 's/^Exec=//p' "$entry")
    work_dir=$(sed -n 's/^Path=//p' "$entry")
    [ "$exec_path" = "$prefix/bin/tarnwell" ] || fail "Exec=$exec_path for $prefix"
    [ -x "$root$exec_path" ] || fail "Exec names no installed program: $exec_path"
    [ -f "$root$work_dir/help/index.htm" ] || fail "Path=$work_dir holds no help/index.htm"
    icon=$(sed -n 's/^Icon=//p' "$entry")
    for size in 32 64 128; do
      [ -f "$root$prefix/share/icons/hicolor/${size}x$size/apps/$icon.png" ] || fail "no $size px icon $icon"
    done
  done
  ;;
appstream)
  need appstreamcli
  stage /usr "$work/root"
  metainfo=$work/root/usr/share/metainfo/$app_id.metainfo.xml
  [ -f "$metainfo" ] || fail "no metainfo"
  appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli validate"
  # With the tree: the launchable names the installed desktop entry.
  appstreamcli validate-tree --no-net "$work/root" || fail "appstreamcli validate-tree"
  grep -q "<release version=\"$version\"" "$metainfo" || fail "no release entry for version $version"
  grep -q '<p xml:lang="ja">' "$metainfo" || fail "no Japanese description"
  # The screenshot is the repository's own file, served from TARNWELL_FILES_URL.
  shot=$(sed -n 's|.*<image[^>]*>[^<]*/\(res/desktop/[^<]*\.png\)</image>.*|\1|p' "$metainfo")
  [ -n "$shot" ] || fail "the screenshot is not a file of the repository"
  [ "$(head -c 8 "$source/$shot" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    fail "$shot is not a PNG"
  ;;
deb)
  need dpkg-deb
  need dpkg-shlibdeps
  (cd "$build" && cpack -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
  deb=$(ls "$work/pkg"/tarnwell_"$version"-*_*.deb)
  field() { dpkg-deb -f "$deb" "$1"; }
  [ "$(field Package)" = tarnwell ] || fail "Package: $(field Package)"
  depends=$(field Depends)
  # From dpkg-shlibdeps, and the Japanese font that nothing links to.
  for dep in 'libc6 (' 'libstdc++6 (' 'libqt6core6 (' 'libqt6gui6 (' 'libqt6widgets6 (' 'fonts-ipafont-gothic |'; do
    [[ "$depends" == *"$dep"* ]] || fail "Depends lacks $dep: $depends"
  done
  [[ "$(field Recommends)" == *xdg-utils* ]] || fail "Recommends lacks xdg-utils"
  [[ "$depends" != *tarnwell* ]] || fail "the package depends on its own libraries: $depends"

  dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/files"
  libdir=$(grep -m1 '/tarnwell/libplatform\.so$' "$work/files" | sed 's|/libplatform\.so$||') ||
    fail "no platform library"
  for f in /usr/bin/tarnwell "$libdir/libunlha32.so" \
           /usr/share/applications/$app_id.desktop /usr/share/metainfo/$app_id.metainfo.xml \
           /usr/share/man/man1/tarnwell.1.gz /usr/share/doc/tarnwell/copyright \
           /usr/share/doc/tarnwell/changelog.Debian.gz /usr/share/tarnwell/help/index.htm \
           /usr/share/icons/hicolor/64x64/apps/tarnwell.png /usr/share/lintian/overrides/tarnwell; do
    grep -qx "$f" "$work/files" || fail "the package lacks $f"
  done
  if grep -E '^/usr/local|/test_|/bench_|\.a$' "$work/files"; then fail "the package holds the above"; fi
  # No maintainer scripts: the private libraries need no ldconfig, dpkg's triggers do the rest.
  dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E 'postinst|postrm|preinst|prerm' && fail "maintainer scripts"

  dpkg-deb -x "$deb" "$work/x"
  # Run paths: relative to each file, and leading from the program to its libraries.
  for f in /usr/bin/tarnwell "$libdir/libplatform.so" "$libdir/libunlha32.so"; do
    runpath=$(readelf -d "$work/x$f" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
    [[ "$runpath" == '$ORIGIN'* && "$runpath" != *:* ]] || fail "$f has run path '$runpath'"
  done
  found() { realpath -m "$(ldd "$1" | awk '$1 == "libplatform.so" {print $3}')"; }
  [ "$(found "$work/x/usr/bin/tarnwell")" = "$work/x$libdir/libplatform.so" ] || fail "the program misses its library"
  [ "$(found "$work/x$libdir/libunlha32.so")" = "$work/x$libdir/libplatform.so" ] || fail "the archiver misses its library"
  if ldd "$work/x/usr/bin/tarnwell" "$work/x$libdir/libunlha32.so" | grep 'not found'; then fail "unresolved"; fi
  [ "$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$work/x/usr/bin/tarnwell" --version)" = "Tarnwell $version" ] ||
    fail "the packaged program does not answer --version"

  entry=$work/x/usr/share/applications/$app_id.desktop
  grep -qx 'Exec=/usr/bin/tarnwell' "$entry" && grep -qx 'Path=/usr/share/tarnwell' "$entry" ||
    fail "the packaged desktop entry does not start /usr/bin/tarnwell in /usr/share/tarnwell"

  man=$work/x/usr/share/man/man1/tarnwell.1.gz
  gzip -t "$man" || fail "the man page is no gzip file"
  zcat "$man" | grep -q "^\.TH TARNWELL 1 .*\"Tarnwell $version\"" || fail "the man page names no version $version"

  # Hardening, as the toolchain leaves it in each ELF file: a stack protector, full RELRO
  # (a read-only segment after relocation, bound at once) and, where there is a call to
  # fortify, the fortified C library calls.
  # (Each tool's output is read whole: grep -q ending a pipe early fails it under pipefail.)
  for f in /usr/bin/tarnwell "$libdir/libplatform.so" "$libdir/libunlha32.so"; do
    imports=$(readelf --dyn-syms --wide "$work/x$f" | awk '$7 == "UND" {sub(/@.*/, "", $8); print $8}')
    grep -qx '__stack_chk_fail' <<<"$imports" || fail "$f has no stack protector"
    case $f in
      # The archiver library's calls have nothing to fortify (its lintian override says why).
      */libunlha32.so) ;;
      *) grep -Eq '^__[a-z0-9_]+_chk$' <<<"$imports" || fail "$f calls no fortified function" ;;
    esac
    headers=$(readelf --program-headers --wide "$work/x$f")
    grep -q GNU_RELRO <<<"$headers" || fail "$f has no RELRO segment"
    dynamic=$(readelf --dynamic "$work/x$f")
    grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" || fail "$f is not bound at once"
  done

  if command -v lintian >/dev/null; then
    # No errors (an unofficial package draws warnings about its first upload) and none of the
    # hardening tags, which are only informational.
    lintian -I -E --pedantic --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 || true
    if grep '^E:' "$work/lintian"; then fail "lintian errors"; fi
    if grep -E '^[A-Z]: [^ ]+ hardening-' "$work/lintian"; then fail "lintian finds the hardening lacking"; fi
    if grep -E 'unused-override' "$work/lintian"; then fail "a lintian override no longer needed"; fi
  else
    echo "note: lintian is not installed; its checks were skipped"
  fi
  ;;
*) fail "unknown check $what" ;;
esac
echo "ok: $what"
