#!/usr/bin/env bash
# Installs corvanta QX into a prefix from a copy of the source tree, removes the copy (and the
# build in it), and uses what was installed: qx-mkdb makes a database from the schema it
# carries. The two Debian packages built from the same copy: the workstation's and the
# server's, their files, their control data (the server's without any graphical library), the
# rule for /tmp/firebird, and their programs run from the unpacked packages.
# usage: test_install.sh SOURCE_TREE
set -euo pipefail
src=$(cd "$1" && pwd)
work=$(mktemp -d /var/tmp/qx-install-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "-- $*"; }

copy=$work/fonte
mkdir "$copy"
tar -C "$src" --exclude='./build*' --exclude='./.git' -cf - . | tar -C "$copy" -xf -
# The same sources compiled before from another copy are found in ccache.
export CCACHE_BASEDIR=$copy CCACHE_NOHASHDIR=true

step "build from the copy"
cmake -S "$copy" -B "$copy/build" -DCMAKE_BUILD_TYPE=Release -DQX_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$copy/build" -j"$(nproc)" >/dev/null
prefix=$work/prefixo
step "install into $prefix"
cmake --install "$copy/build" --prefix "$prefix" >/dev/null
step "package"
(cd "$copy/build" && cpack -G DEB >/dev/null)
mv "$copy"/build/*.deb "$work/"
deb=$(ls "$work"/corvanta-qx_*.deb)
server_deb=$(ls "$work"/corvanta-qx-servidor_*.deb)
rm -rf "$copy"

step "what the prefix holds"
for f in bin/corvanta-qx bin/qx-mkdb bin/qx-backup bin/qx-extrair sbin/corvanta-qx-server sbin/corvanta-qx-estacao share/corvanta-qx/schema.sql \
         share/applications/corvanta-qx.desktop share/icons/hicolor/scalable/apps/corvanta-qx.svg \
         lib/tmpfiles.d/corvanta-qx.conf share/doc/corvanta-qx/guia-do-escritorio.md; do
  [ -e "$prefix/$f" ] || fail "$f not installed"
done
grep -qx "Exec=$prefix/bin/corvanta-qx" "$prefix/share/applications/corvanta-qx.desktop" ||
  fail "the desktop entry does not start the installed program: $(grep Exec "$prefix/share/applications/corvanta-qx.desktop")"
for b in corvanta-qx qx-mkdb qx-backup qx-extrair; do
  if readelf -d "$prefix/bin/$b" | grep -E 'RPATH|RUNPATH' | grep -q "$work"; then fail "$b looks for libraries in the removed tree"; fi
  if grep -q "$copy" "$prefix/bin/$b"; then fail "$b names the removed tree"; fi
  if ldd "$prefix/bin/$b" | grep -q 'not found'; then fail "$b misses libraries: $(ldd "$prefix/bin/$b" | grep 'not found')"; fi
done

step "qx-mkdb as installed makes a database"
export FIREBIRD_LOCK=$work/lock
set +e
(cd "$work" && "$prefix/bin/qx-mkdb" --help >/dev/null 2>"$work/help.txt"); rc=$?
set -e
[ "$rc" -eq 2 ] || fail "qx-mkdb --help ended with $rc"
grep -q '^uso: qx-mkdb' "$work/help.txt" || fail "qx-mkdb --help: $(cat "$work/help.txt")"
[ ! -e "$work/--help" ] || fail "qx-mkdb --help made a file"
mkdir "$work/bd"
"$prefix/bin/qx-mkdb" "$work/bd/BD.GDB" 4 >/dev/null
count() { isql-fb -q -user SYSDBA "$1" <<<"select count(*) from $2;" | awk 'NF { v = $1 } END { print v }'; }
[ "$(count "$work/bd/BD.GDB" CARROS)" = 4 ] || fail "the new database does not hold the 4 demo vehicles"
[ "$(count "$work/bd/BD.GDB" GERAIS)" = 1 ] || fail "the new database has no counter row"

step "the workstation's package"
dpkg-deb -f "$deb" Package | grep -qx corvanta-qx || fail "package name"
depends=$(dpkg-deb -f "$deb" Depends)
for d in libfbclient2 firebird3.0-server-core firebird3.0-utils libqt6widgets6 libzip4; do
  grep -q "$d" <<<"$depends" || fail "Depends lacks $d: $depends"
done
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' | sort >"$work/files.txt"
for f in /usr/bin/corvanta-qx /usr/sbin/corvanta-qx-estacao \
         /usr/share/applications/corvanta-qx.desktop /usr/share/icons/hicolor/scalable/apps/corvanta-qx.svg \
         /usr/lib/tmpfiles.d/corvanta-qx.conf; do
  grep -qx "$f" "$work/files.txt" || fail "$f not in the package"
done
if grep -Eq '^/(opt|tmp|home|root|var/tmp)' "$work/files.txt"; then fail "the package carries files outside /usr: $(grep -E '^/(opt|tmp|home|root|var/tmp)' "$work/files.txt")"; fi
dpkg-deb -e "$deb" "$work/control"
[ -x "$work/control/postinst" ] || fail "no postinst"
sh -n "$work/control/postinst" || fail "postinst does not parse"
grep -q '/opt/corvanta-qx' "$work/control/postinst" || fail "postinst does not make /opt/corvanta-qx"
grep -q 'systemd-tmpfiles --create corvanta-qx.conf' "$work/control/postinst" || fail "postinst does not apply the rule"

step "the server's package"
dpkg-deb -f "$server_deb" Package | grep -qx corvanta-qx-servidor || fail "server package name"
server_depends=$(dpkg-deb -f "$server_deb" Depends)
echo "   Depends: $server_depends"
for d in libfbclient2 libzip4 libqt6core6 firebird3.0-server-core firebird3.0-utils; do
  grep -q "$d" <<<"$server_depends" || fail "the server's Depends lacks $d: $server_depends"
done
# A machine without a screen: nothing graphical, whether Qt's or X11's.
if grep -Eiq 'qt6gui|qt6widgets|qt6printsupport|qpa|libx11|libxcb|libgl|libegl|gtk|mesa|fonts-' <<<"$server_depends"; then
  fail "the server's package pulls graphical libraries: $server_depends"
fi
for f in "$deb" "$server_deb"; do
  dpkg-deb -f "$f" Description | grep -q ';' && fail "$(basename "$f"): Description with a stray ;: $(dpkg-deb -f "$f" Description)"
done
dpkg-deb -c "$server_deb" | awk '{ print $6 }' | sed 's|^\./|/|' | sort >"$work/server-files.txt"
for f in /usr/bin/qx-mkdb /usr/bin/qx-backup /usr/bin/qx-extrair /usr/sbin/corvanta-qx-server /usr/share/corvanta-qx/schema.sql; do
  grep -qx "$f" "$work/server-files.txt" || fail "$f not in the server's package"
done
# Both may be installed on one machine: no file in both.
common=$(comm -12 <(grep -v '/$' "$work/files.txt") <(grep -v '/$' "$work/server-files.txt"))
[ -z "$common" ] || fail "files in both packages: $common"

dpkg-deb -x "$deb" "$work/pacote"
dpkg-deb -x "$server_deb" "$work/servidor"
grep -qx 'Exec=/usr/bin/corvanta-qx' "$work/pacote/usr/share/applications/corvanta-qx.desktop" || fail "package's desktop entry"
"$work/servidor/usr/bin/qx-mkdb" "$work/bd/PACOTE.GDB" 2 >/dev/null
[ "$(count "$work/bd/PACOTE.GDB" CARROS)" = 2 ] || fail "the packaged qx-mkdb"
bash -n "$work/pacote/usr/sbin/corvanta-qx-estacao" || fail "corvanta-qx-estacao does not parse"
"$work/servidor/usr/sbin/corvanta-qx-server" --help | grep -q -- '--estado' || fail "corvanta-qx-server --help"

step "the /tmp/firebird rule, applied to a root of its own"
mkdir -p "$work/raiz/etc" "$work/raiz/tmp"
getent passwd root firebird >"$work/raiz/etc/passwd" || fail "no account firebird on this machine"
getent group root firebird >"$work/raiz/etc/group"
systemd-tmpfiles --root="$work/raiz" --create "$work/pacote/usr/lib/tmpfiles.d/corvanta-qx.conf"
[ "$(stat -c '%a %U %G' "$work/raiz/tmp/firebird")" = "2770 firebird firebird" ] ||
  fail "/tmp/firebird made as $(stat -c '%a %U %G' "$work/raiz/tmp/firebird")"
echo "PASS"
