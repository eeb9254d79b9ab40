#!/usr/bin/env bash
# The installed tree as an outside user meets it: installed into a
# temporary prefix and moved elsewhere, every installed library and tool
# finds every name it calls in the installed libraries alone (they carry no
# test control: a name only the build tree's libraries have shows here), a
# C program built against each
# pkg-config file runs, and the main job prints its built-in document from
# the moved tree alone, its job stream read back by the installed viewer, as
# does the raster library's demonstration.
#   install_test.sh BUILD C_COMPILER HERE
set -euo pipefail
build=$1 cc=$2 here=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/first" >/dev/null
mv "$tmp/first" "$tmp/moved"
prefix=$tmp/moved
libdir=$(cd "$prefix" && ls -d lib* | head -n 1)
# ldd -r binds every name as the loader would and names each it cannot.
unbound=$(for f in "$prefix/$libdir"/*.so* "$prefix"/bin/*; do
  LD_LIBRARY_PATH= ldd -r "$f" 2>&1 | sed -n "s|^\(undefined symbol: [^ ]*\).*|$f: \1|p"
done)
if [ -n "$unbound" ]; then
  echo "installed files call names the installed libraries lack:" >&2
  echo "$unbound" >&2
  exit 1
fi
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
for pc in vordm vornet; do
  # shellcheck disable=SC2046
  "$cc" -Wall -Werror -o "$tmp/$pc" "$here/${pc}_client.c" $(pkg-config --cflags --libs "$pc")
  "$tmp/$pc"
done
printer=$prefix/$libdir/vor/printer
export VOR_STORE_DB=$tmp/store.db
cd "$tmp"
"$prefix/bin/vor-addprinter" Colour "$printer" "$printer/VC5200.DDD"
"$prefix/bin/vor-gfxplay" --driver "$printer/libvorgfx.so" --printer Colour --output "$tmp/job.prn" 2> "$tmp/calls.log" ||
  { tail -n 5 "$tmp/calls.log" >&2; exit 1; }
mkdir "$tmp/pages"
"$prefix/bin/vor-jobview" "$tmp/job.prn" "$tmp/pages" >/dev/null
ls "$tmp/pages"/*.png >/dev/null
if grep -q "$build" "$tmp/calls.log"; then
  echo "the installed job reached into the build tree" >&2
  exit 1
fi
# The raster library's own demonstration, from the libraries beside it.
"$prefix/bin/vor-printdemo" | grep -q "job stream: valid"
echo "install: the moved tree printed $(ls "$tmp/pages"/*.png | wc -l) page images"
