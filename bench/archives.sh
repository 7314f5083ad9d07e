#!/usr/bin/env bash
# Converting from an archive against inflating it and converting the plain
# image, the floor it is held to:
#   bench/archives.sh BUILD_FOLDER [RUNS [COUNT]]
# For a compressible image (the sample's tagged sectors) and an
# incompressible one (random sectors under a sound header), each zipped:
# the median over RUNS of `trackfold X.zip out` against `unzip -p X.zip >
# /dev/null` then `trackfold X.img out`, wall and CPU, and the peak memory of
# both conversions; then `trackinfo --dat` over COUNT zipped images against
# the same over the plain images plus their inflation.
set -euo pipefail
build=$(realpath "$1") runs=${2:-11} count=${3:-40}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Seconds of wall and of CPU (user + system) and peak KiB of one command.
measure() { /usr/bin/time -f '%e %U %S %M' -o time.out "$@" > /dev/null 2>&1; awk '{print $1, $2 + $3, $4}' time.out; }
median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

"$build/make-sample-image" tagged.img > /dev/null
{ head -c 232 tagged.img; head -c $((64931840 - 232)) /dev/urandom; } > random.img
for image in tagged random; do
  zip -q -X "$image.zip" "$image.img"
  "$build/trackfold" "$image.img" out.full > /dev/null
  : > archive.txt; : > floor.txt
  for ((i = 0; i < runs; i++)); do
    measure "$build/trackfold" "$image.zip" out.full >> archive.txt
    read -r uw uc _ < <(measure unzip -p "$image.zip")
    read -r pw pc pm < <(measure "$build/trackfold" "$image.img" out.full)
    echo "$uw $uc $pw $pc $pm" | awk '{print $1 + $3, $2 + $4, $5}' >> floor.txt
  done
  aw=$(awk '{print $1}' archive.txt | median) ac=$(awk '{print $2}' archive.txt | median)
  am=$(awk '{print $3}' archive.txt | median)
  fw=$(awk '{print $1}' floor.txt | median) fc=$(awk '{print $2}' floor.txt | median)
  fm=$(awk '{print $3}' floor.txt | median)
  printf '%-8s zip %6d bytes: from the zip wall %.3f s CPU %.3f s %d KiB; unzip -p + plain wall %.3f s CPU %.3f s, plain %d KiB; ratio wall %.2f CPU %.2f\n' \
    "$image" "$(stat -c %s "$image.zip")" "$aw" "$ac" "$am" "$fw" "$fc" "$fm" \
    "$(echo "$aw $fw" | awk '{print $1 / $2}')" "$(echo "$ac $fc" | awk '{print $1 / $2}')"
done

# A collection: COUNT zipped images checked against a list, and the same plain.
mkdir plain zipped
for ((i = 0; i < count; i++)); do
  cp tagged.img "plain/disk$i.img"
  (cd plain && zip -q -X "../zipped/disk$i.zip" "disk$i.img")
done
"$build/trackinfo" --write-dat both tagged.img > list.dat
read -r zw zc zm < <(measure "$build/trackinfo" --dat list.dat zipped/*.zip)
read -r pw pc pm < <(measure "$build/trackinfo" --dat list.dat plain/*.img)
uw=0 uc=0
for archive in zipped/*.zip; do
  read -r w c _ < <(measure unzip -p "$archive")
  uw=$(echo "$uw $w" | awk '{print $1 + $2}') uc=$(echo "$uc $c" | awk '{print $1 + $2}')
done
printf 'trackinfo --dat over %d images: zipped wall %.2f s CPU %.2f s %d KiB; plain wall %.2f s CPU %.2f s %d KiB, their inflation wall %.2f s CPU %.2f s; ratio wall %.2f CPU %.2f\n' \
  "$count" "$zw" "$zc" "$zm" "$pw" "$pc" "$pm" "$uw" "$uc" \
  "$(echo "$zw $pw $uw" | awk '{print $1 / ($2 + $3)}')" "$(echo "$zc $pc $uc" | awk '{print $1 / ($2 + $3)}')"
