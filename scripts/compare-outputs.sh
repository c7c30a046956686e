#!/usr/bin/env bash
# compare-outputs.sh BUILD_A BUILD_B [FOLDER...]
#
# Runs the skyvane-convert of two builds over the same inputs (tests/data, samples/, bench/data and
# any further FOLDERs of .nc files) for every output the converter makes and compares them file by
# file with cmp: the grey JPEG, --band-from-file, --format png, --format geotiff (greys and
# --values), --true-colour (for the scans whose bands are there), --enhance bd and clouds, the
# --value-at lines, and --animate, whose MP4s are decoded frame by frame by ffmpeg to raw pixels.
# What each run printed is compared too. BUILD_A and BUILD_B are each a build folder (holding
# convert/skyvane-convert) or a folder holding skyvane-convert itself.
#
# Prints one line per difference and a count; exits 0 when everything is the same, 1 when anything
# differs, 2 when it cannot run.
set -u

usage() { echo "usage: $0 BUILD_A BUILD_B [FOLDER...]" >&2; exit 2; }
[ $# -ge 2 ] || usage

root=$(cd "$(dirname "$0")/.." && pwd)

converter_of() {
    local place=$1
    for candidate in "$place/convert/skyvane-convert" "$place/skyvane-convert"; do
        if [ -x "$candidate" ]; then (cd "$(dirname "$candidate")" && echo "$PWD/$(basename "$candidate")"); return 0; fi
    done
    echo "$0: no skyvane-convert in $place (nor in $place/convert)" >&2
    return 1
}
convert_a=$(converter_of "$1") || exit 2
convert_b=$(converter_of "$2") || exit 2
shift 2
command -v ffmpeg >/dev/null || { echo "$0: ffmpeg is needed to decode the animations" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/skyvane-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The inputs are copied once, so both builds see the same paths in what they print.
mkdir -p "$work/in"
for folder in "$root/tests/data" "$root/samples" "$root/bench/data" "$@"; do
    [ -d "$folder" ] || continue
    for file in "$folder"/*.nc; do [ -f "$file" ] && cp -n "$file" "$work/in/"; done
done
inputs=("$work/in"/*.nc)
[ -f "${inputs[0]}" ] || { echo "$0: no input files" >&2; exit 2; }
echo "inputs: ${#inputs[@]} files; A: $convert_a; B: $convert_b"

# A sequence of frames for the animation, where a build holds make-sequence.
for place in "$convert_a" "$convert_b"; do
    maker=$(dirname "$(dirname "$place")")/tests/make-sequence
    if [ -x "$maker" ]; then
        mkdir -p "$work/frames"
        "$maker" "$root/tests/data/OR_ABI-L1b-RadM1-M6C13_G17_s20193002000275_e20193002000344_c20193002000386.nc" \
            "$work/frames" 3 >/dev/null 2>&1 || rm -rf "$work/frames"
        break
    fi
done

# One run of one mode by both builds: NAME and the converter's arguments after the program.
# Outputs go into $work/{A,B}/NAME; what the run printed into its .out and .err beside them.
run_both() {
    local name=$1
    shift
    for side in A B; do
        local converter=$convert_a
        [ $side = B ] && converter=$convert_b
        local out="$work/$side/$name"
        mkdir -p "$out"
        # The arguments name the output folder as @OUT@.
        local arguments=()
        for argument in "$@"; do arguments+=("${argument//@OUT@/$out}"); done
        (cd "$out" && "$converter" "${arguments[@]}" >"$out.out" 2>"$out.err")
        echo "exit $?" >>"$out.out"
        # The folders' names differ between the sides: printed text is compared with them taken out.
        # and so are the times a conversion took.
        sed -i -E -e "s|$out|OUT|g" -e 's/, [0-9]+\.[0-9]+ s ->/, T s ->/g' "$out.out" "$out.err"
    done
}

run_both grey -o @OUT@ "${inputs[@]}"
run_both band-from-file --band-from-file -o @OUT@ "${inputs[@]}"
run_both png --format png -o @OUT@ "${inputs[@]}"
run_both geotiff --format geotiff -o @OUT@ "${inputs[@]}"
run_both values --format geotiff --values -o @OUT@ "${inputs[@]}"
run_both true-colour --true-colour -o @OUT@ "${inputs[@]}"
run_both true-colour-full --true-colour --full-resolution -o @OUT@ "${inputs[@]}"
run_both enhance-bd --enhance bd -o @OUT@ "${inputs[@]}"
run_both enhance-clouds --enhance clouds -o @OUT@ "${inputs[@]}"
# Points on the mesoscale sectors, on the CONUS sector, and at each satellite's sub-point.
for point in 36.5,-121.2 35.0,-120.0 33.0,-95.0 0.0,-137.2 0.0,-75.2 60.0,10.0; do
    run_both "value-at-$point" --value-at "$point" "${inputs[@]}"
done
at=0
for input in "${inputs[@]}"; do
    at=$((at + 1))
    run_both "animate-$at" --animate @OUT@/one.mp4 "$input"
done
run_both animate-zoom --animate @OUT@/zoom.mp4 --zoom 1:2 --fps 5 --quality 60 "${inputs[0]}"
if [ -d "$work/frames" ]; then
    run_both animate-frames --animate @OUT@/frames.mp4 "$work/frames"/*.nc
fi

# Each MP4 decoded to raw frames, one file a frame, compared as any other output.
for mp4 in "$work"/A/*/*.mp4 "$work"/B/*/*.mp4; do
    [ -f "$mp4" ] || continue
    ffmpeg -v error -i "$mp4" -f image2 -pix_fmt rgb24 -c:v rawvideo "${mp4%.mp4}.frame-%04d.rgb" ||
        echo "could not decode ${mp4#$work/}" >>"$work/decode-errors"
    rm -f "$mp4"
done

differences=0
compared=0
report() { echo "$1"; differences=$((differences + 1)); }
[ -f "$work/decode-errors" ] && while read -r line; do report "$line"; done <"$work/decode-errors"
cd "$work/A" || exit 2
while IFS= read -r -d '' file; do
    compared=$((compared + 1))
    if [ ! -e "$work/B/$file" ]; then
        report "only in A: $file"
    elif ! cmp -s "$file" "$work/B/$file"; then
        report "differs: $file ($(cmp "$file" "$work/B/$file" 2>&1 | head -1 | sed 's|.*differ: ||'))"
        # Printed text: the lines that differ, so a failure of one side is seen.
        case $file in *.out|*.err) diff "$file" "$work/B/$file" | grep '^[<>]' | head -4 | cut -c1-300 ;; esac
    fi
done < <(find . -type f -print0 | sort -z)
cd "$work/B" || exit 2
while IFS= read -r -d '' file; do
    [ -e "$work/A/$file" ] || report "only in B: $file"
done < <(find . -type f -print0 | sort -z)
pictures=$(cd "$work/A" && find . -type f ! -name '*.out' ! -name '*.err' | wc -l)
echo "compared $compared files ($pictures outputs and frames, the rest printed text): $differences differ"
[ $differences -eq 0 ]
