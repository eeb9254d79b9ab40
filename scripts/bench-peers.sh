#!/usr/bin/env bash
# The driver against Ghostscript: the same pages made both ways, whole
# processes timed in turns.  Ghostscript renders a PostScript page written
# here to a 600-dpi CMYK raster of A4 (bitcmyk, 256 grey values) into
# /dev/null; vor-gfxplay prints the same page drawn through the rendering
# driver's calls on the main job's printer into a job stream.  Cases: an
# office page (a title in a sans face, 38 lines of body text in a serif
# face, three filled boxes, a line chart with a thick pen, a small gradient
# image scaled up), that page 50 times in one document, a full-page
# photograph (a JPEG of mate-backgrounds turned and scaled to A4 at 600 dpi,
# which both sides decode: the PostScript side with DCTDecode) and a blank
# page.  Each round runs
# every case once on each side; the figures are medians over the rounds:
# seconds, the ratio driver / Ghostscript, and each side's peak memory (the
# child's own, from wait4).
#
#   bash scripts/bench-peers.sh [--rounds N] [--cpu N|all] [--keep DIR]
#
# --rounds: at least 5 (the default); --cpu: the one core both sides run on
# (taskset; the default is the last core), or all for no pinning; --keep:
# leaves the pages and jobs in DIR.  Needs the optimised build
# (scripts/build.sh release) and Ghostscript and mate-backgrounds
# (scripts/packages.txt).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
rounds=5
cpu=$(( $(nproc) - 1 ))
keep=
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --cpu) cpu=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    *) echo "usage: bench-peers.sh [--rounds N] [--cpu N|all] [--keep DIR]" >&2; exit 2 ;;
  esac
done
if [ "$rounds" -lt 5 ]; then
  echo "bench-peers: a median needs at least 5 rounds" >&2
  exit 2
fi
bin=$top/build/release/tools
printer=$bin/gfxplay/printer
picture=/usr/share/backgrounds/mate/nature/Aqua.jpg
for need in "$bin/gfxplay/vor-gfxplay" "$bin/gfxplay/vor-addprinter" "$bin/runstats/vor-runstats" "$printer/VC5200.DDD"; do
  [ -e "$need" ] || { echo "bench-peers: $need is missing: build with scripts/build.sh release" >&2; exit 1; }
done
command -v gs >/dev/null || { echo "bench-peers: Ghostscript is not installed" >&2; exit 1; }
[ -r "$picture" ] || { echo "bench-peers: $picture is missing (mate-backgrounds)" >&2; exit 1; }

if [ -n "$keep" ]; then
  mkdir -p "$keep"
  work=$(cd "$keep" && pwd)
else
  work=$(mktemp -d /tmp/vor-bench-peers-XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi

# A JPEG's size from its frame header, which DCTDecode's image dictionary
# must be told.
jpeg_size() {
  od -An -v -tu1 -N 262144 "$1" | tr -s ' \n' '\n\n' | sed '/^$/d' | awk '
    { b[n++] = $1 }
    END {
      i = 2
      while (i + 8 < n && b[i] == 255) {
        m = b[i + 1]
        if (m >= 192 && m <= 194) { print b[i + 7] * 256 + b[i + 8], b[i + 5] * 256 + b[i + 6]; exit }
        i += 2 + b[i + 2] * 256 + b[i + 3]
      }
      exit 1
    }'
}

# The photograph: the picture turned to the page's upright and scaled to
# A4 at 600 dpi (4960 by 7016 pixels), written by Ghostscript's JPEG device.
photo=$work/photo.jpg
read -r pic_w pic_h < <(jpeg_size "$picture")
gs -q -dSAFER --permit-file-read="$picture" -dNOPAUSE -dBATCH -sDEVICE=jpeg -dJPEGQ=90 -r600 -g4960x7016 \
  -sOutputFile="$photo" -c "595.2 0 translate 90 rotate 841.92 595.2 scale /DeviceRGB setcolorspace
  << /ImageType 1 /Width $pic_w /Height $pic_h /BitsPerComponent 8 /Decode [0 1 0 1 0 1]
     /ImageMatrix [$pic_w 0 0 -$pic_h 0 $pic_h] /DataSource ($picture) (r) file /DCTDecode filter >> image
  showpage" >/dev/null
read -r photo_w photo_h < <(jpeg_size "$photo")
[ "$photo_w $photo_h" = "4960 7016" ] || { echo "bench-peers: the photograph was not made" >&2; exit 1; }

# The office page, drawn by both sides from one description.
peers=$top/tools/gfxplay/bench/peers
cp "$peers/gradient.png" "$work/gradient.png"
page=$(grep -v '^#' "$peers/office.txt")

# The driver's side: the built-in document's job choices (its lines before
# the document starts), then the document.
settings=$(sed '/^doc /,$d' "$top/tools/gfxplay/document/builtin.txt")
{ echo "$settings"; echo "doc office page"; echo "$page"; echo "enddoc"; } > "$work/office.txt"
{ echo "$settings"; echo "doc office pages"; for _ in $(seq 50); do echo "$page"; done; echo "enddoc"; } > "$work/office50.txt"
{ echo "$settings"; echo "doc photograph"; echo "page"; echo "stretch 0 0 4960 7016 CCCC $photo"; echo "endpage"
  echo "enddoc"; } > "$work/photo.txt"
{ echo "$settings"; echo "doc blank page"; echo "page"; echo "endpage"; echo "enddoc"; } > "$work/blank.txt"

# Ghostscript's side: the same page in device pixels, y downwards as on the
# driver's side (fonts made upright again by their matrices), translated
# from the player's commands that the office page uses; the gradient's
# samples are made by the formula gradient.png was drawn from.
ps_prologue() {
  cat <<'PS'
%!PS
/grad 12288 string def
0 1 63 { /y exch def 0 1 63 { /x exch def
  /i y 64 mul x add 3 mul def
  grad i x 4 mul put grad i 1 add y 4 mul put grad i 2 add 160 put } for } for
/device { 0 841.92 translate 0.12 -0.12 scale } def
/face { findfont exch /s exch def [s 0 0 s neg 0 0] makefont setfont } def
/rgb { 3 { 255 div 3 1 roll } repeat } def
/pen { rgb 4 array astore /pc exch def } def
/brush { rgb 3 array astore /bc exch def } def
/text { rgb 3 array astore /tc exch def } def
PS
}
office_ps() {
  echo "/office { device 1 setlinejoin 1 setlinecap"
  printf '%s\n' "$page" | awk '
    function ps(s) { gsub(/[\\()]/, "\\\\&", s); return "(" s ")" }
    $1 == "font" {
      f = $2 == "DejaVu_Sans" ? ($4 == "bold" ? "/Helvetica-Bold" : "/Helvetica") : ($4 == "bold" ? "/Times-Bold" : "/Times-Roman")
      print $3, f, "face"; next }
    $1 == "textcolor" { print $2, $3, $4, "text"; next }
    $1 == "text" { t = $0; sub(/^text +[0-9]+ +[0-9]+ /, "", t); print "tc aload pop setrgbcolor", $2, $3, "moveto", ps(t), "show"; next }
    $1 == "pen" { print $2, $3, $4, $5, "pen"; next }
    $1 == "brush" && $2 == "solid" { print $3, $4, $5, "brush"; next }
    $1 == "path" { print "newpath"; next }
    $1 == "rect" { print $2, $3, "moveto", $4, $3, "lineto", $4, $5, "lineto", $2, $5, "lineto closepath"; next }
    $1 == "move" { print $2, $3, "moveto"; next }
    $1 == "line" { for (i = 2; i < NF; i += 2) print $i, $(i + 1), "lineto"; next }
    $1 == "fill" { print "bc aload pop setrgbcolor eofill"; next }
    $1 == "stroke" { print "pc aload pop setrgbcolor setlinewidth stroke"; next }
    $1 == "stretch" && $7 == "gradient.png" {
      print "gsave", $2, $3, "translate", $4 - $2, $5 - $3, "scale 64 64 8 [64 0 0 64 0 0] grad false 3 colorimage grestore"
      next }
    $1 == "page" || $1 == "endpage" { next }
    { print "bench-peers: the PostScript side has no " $1 > "/dev/stderr"; exit 1 }'
  echo "showpage } def"
}
{ ps_prologue; office_ps; echo "office"; } > "$work/office.ps"
{ ps_prologue; office_ps; echo "50 { office } repeat"; } > "$work/office50.ps"
{ ps_prologue
  echo "device 0 0 translate 4960 7016 scale"
  echo "/DeviceRGB setcolorspace"
  echo "<< /ImageType 1 /Width $photo_w /Height $photo_h /BitsPerComponent 8 /Decode [0 1 0 1 0 1]"
  echo "   /ImageMatrix [$photo_w 0 0 $photo_h 0 0] /DataSource ($photo) (r) file /DCTDecode filter >> image"
  echo "showpage"; } > "$work/photo.ps"
{ ps_prologue; echo "showpage"; } > "$work/blank.ps"

# The printer on a settings store of the work folder.
export VOR_STORE_DB=$work/store.db
"$bin/gfxplay/vor-addprinter" Colour "$printer" "$printer/VC5200.DDD" >/dev/null

pin=()
[ "$cpu" = all ] || pin=(taskset -c "$cpu")
# One run of one side: appends "SECONDS PEAK_KB" to its case's figures.
run_gs() {
  local stats
  stats=$("${pin[@]}" "$bin/runstats/vor-runstats" gs -q -dSAFER --permit-file-read="$photo" -dNOPAUSE -dBATCH \
            -sDEVICE=bitcmyk -dGrayValues=256 -r600 -g4960x7016 -sOutputFile=/dev/null "$work/$1.ps" 2>&1 >/dev/null |
          grep '^runstats') || { echo "bench-peers: Ghostscript failed on $1" >&2; exit 1; }
  set -- "$1" $stats
  [ "$5" = 0 ] || { echo "bench-peers: Ghostscript failed on $1" >&2; exit 1; }
  echo "$3 $4" >> "$work/$1.gs"
}
run_vor() {
  local stats
  rm -f "$work/$1.prn"
  stats=$("${pin[@]}" "$bin/runstats/vor-runstats" "$bin/gfxplay/vor-gfxplay" --driver "$printer/libvorgfx.so" \
            --printer Colour --output "$work/$1.prn" "$work/$1.txt" 2>&1 >/dev/null | grep '^runstats') || true
  set -- "$1" $stats
  if [ "${5:-1}" != 0 ]; then
    echo "bench-peers: vor-gfxplay failed on $1:" >&2
    "$bin/gfxplay/vor-gfxplay" --driver "$printer/libvorgfx.so" --printer Colour --output /dev/stdout \
      "$work/$1.txt" 2>&1 >/dev/null | tail -n 3 >&2 || true
    exit 1
  fi
  echo "$3 $4" >> "$work/$1.vor"
}
cases="office office50 photo blank"
for c in $cases; do rm -f "$work/$c.gs" "$work/$c.vor"; done
for r in $(seq "$rounds"); do
  for c in $cases; do
    # The sides take turns, first one then the other, so that neither
    # always runs on a machine the other has just warmed.
    if [ $(( r % 2 )) -eq 1 ]; then run_gs "$c"; run_vor "$c"; else run_vor "$c"; run_gs "$c"; fi
  done
done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "== bench-peers: the driver (vor-gfxplay) against Ghostscript, 600 dpi A4, cpu $cpu, median of $rounds rounds"
printf '  %-22s %10s %10s %8s %10s %10s\n' case "gs s" "vor s" ratio "gs MB" "vor MB"
for c in $cases; do
  gs_s=$(cut -d' ' -f1 "$work/$c.gs" | median)
  vor_s=$(cut -d' ' -f1 "$work/$c.vor" | median)
  gs_kb=$(cut -d' ' -f2 "$work/$c.gs" | sort -g | tail -n1)
  vor_kb=$(cut -d' ' -f2 "$work/$c.vor" | sort -g | tail -n1)
  case $c in
    office) name="office page" ;;
    office50) name="50 office pages" ;;
    photo) name="full-page photograph" ;;
    blank) name="blank page" ;;
  esac
  awk -v n="$name" -v g="$gs_s" -v v="$vor_s" -v gk="$gs_kb" -v vk="$vor_kb" \
    'BEGIN { printf "  %-22s %10.3f %10.3f %7.2fx %10.1f %10.1f\n", n, g, v, v / g, gk / 1024, vk / 1024 }'
done
