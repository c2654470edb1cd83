#!/usr/bin/env bash
# Fetches the decoder test suites made by others from their public repositories, at the commits the suites'
# README names, into the layout the tests read: DEST (default ../shared/testdata beside this checkout, where the
# tests look unless CLIPMILL_TESTDATA names another folder). Needs git and a network; nothing is built.
#
# Each source's folders are copied whole, so a folder of which the shared copy kept a selection (Pillow's loose
# files, the size caps of imagetestsuite, files already in another suite) arrives with more files than that copy.
# manifest.tsv, the team's reading of every file (ImageMagick's verdict, the suite's, a header summary), is in no
# public repository: without it the fuzz runs start from these folders, and the tests driven by the manifest stay
# skipped until it is put beside them.
#
# Usage: scripts/fetch-testdata.sh [DEST]
set -euo pipefail

repo_root="$(cd "$(dirname "$0")/.." && pwd)"
dest="${1:-${CLIPMILL_TESTDATA:-$repo_root/../shared/testdata}}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# checkout NAME OWNER/REPO COMMIT PATH...: only PATH... of that commit, into $work/NAME.
checkout() {
  local name="$1" repo="$2" commit="$3"
  shift 3
  local dir="$work/$name"
  git init -q "$dir"
  git -C "$dir" remote add origin "https://github.com/$repo.git"
  git -C "$dir" sparse-checkout set --no-cone "$@"
  git -C "$dir" fetch -q --depth 1 --filter=blob:none origin "$commit"
  git -C "$dir" checkout -q FETCH_HEAD
}

# place NAME SOURCE TARGET: the folder SOURCE of checkout NAME becomes DEST/TARGET.
place() {
  local from="$work/$1/$2" to="$dest/$3"
  [[ -d "$from" ]] || { echo "fetch-testdata: $2 is not in $1" >&2; exit 1; }
  mkdir -p "$to"
  cp -R "$from/." "$to/"
}

mkdir -p "$dest"

checkout pngsuite lunapaint/pngsuite 8cd768dd0d0063195174d0d01cacbd5a7d1e5605 /png/ /README.md
place pngsuite png pngsuite
cp "$work/pngsuite/README.md" "$dest/pngsuite/README-lunapaint.md"

checkout bmpsuite schmouk/CppBMPLoader c6f32876b5513cad4e08af5c151aac4af52b723c /images/bmpsuite-2.8/
place bmpsuite images/bmpsuite-2.8 bmpsuite

checkout image image-rs/image 2c5368b8de2f76ae9d18bc0bcf2cd16c3164cefe /tests/images/bmp/images/ \
  /tests/bad/bmp/ /tests/images/tga/testsuite/ /tests/reference/tga/testsuite/ /tests/regression/tga/ \
  /tests/images/jpg/progressive/ /tests/regression/jpg/ /tests/images/tiff/testsuite/ /tests/regression/tiff/ \
  /LICENSE-MIT
place image tests/images/bmp/images image-rs-image/bmp
place image tests/bad/bmp image-rs-image/bmp-bad
place image tests/images/tga/testsuite image-rs-image/tga-testsuite
place image tests/reference/tga/testsuite image-rs-image/tga-testsuite-reference
place image tests/regression/tga image-rs-image/tga-regression
place image tests/images/jpg/progressive image-rs-image/jpeg-progressive
place image tests/regression/jpg image-rs-image/jpeg-regression
place image tests/images/tiff/testsuite image-rs-image/tiff
place image tests/regression/tiff image-rs-image/tiff-regression
cp "$work/image/LICENSE-MIT" "$dest/image-rs-image/"

checkout tga DerTee/tga-test-suite 35e9e88e827b0a6157e790b685fd9d1c79fdb135 /ftrvxmtrx/ /tombexcavator/
place tga ftrvxmtrx tga-test-suite/ftrvxmtrx
place tga tombexcavator tga-test-suite/tombexcavator

checkout pillow python-pillow/Pillow 4e5f09f533dbd0d87d39951f48b62f4d1a421cba /Tests/images/ /LICENSE
place pillow Tests/images/tga/common pillow/tga-common
cp "$work/pillow/LICENSE" "$dest/pillow/"
# Pillow keeps most of its pictures loose in one folder: they go to one folder per format.
for pair in tga:tga jpg:jpeg jpeg:jpeg png:png bmp:bmp tif:tiff tiff:tiff; do
  extension="${pair%%:*}" folder="${pair#*:}"
  mkdir -p "$dest/pillow/$folder"
  find "$work/pillow/Tests/images" -maxdepth 1 -type f -iname "*.$extension" -exec cp {} "$dest/pillow/$folder/" \;
done

checkout libjpeg-turbo libjpeg-turbo/libjpeg-turbo 8a99315babe7fe946bef539c125f26b9e6aad8ab /testimages/ \
  /README.ijg /LICENSE.md
place libjpeg-turbo testimages libjpeg-turbo
cp "$work/libjpeg-turbo/README.ijg" "$work/libjpeg-turbo/LICENSE.md" "$dest/libjpeg-turbo/"

checkout jpeg-decoder image-rs/jpeg-decoder eb2d7c0f6a2d0298aba7a7f8b9ca1440353e8f8c /tests/reftest/images/ \
  /tests/crashtest/images/ /tests/icc/ /LICENSE-MIT
place jpeg-decoder tests/reftest/images jpeg-decoder/reftest
place jpeg-decoder tests/crashtest/images jpeg-decoder/crashtest
place jpeg-decoder tests/icc jpeg-decoder/icc
cp "$work/jpeg-decoder/LICENSE-MIT" "$dest/jpeg-decoder/"

checkout libtiff libsdl-org/libtiff c09bb267ca6fbc66ae0b18be05fffd5c4d3ebf3b /test/images/ /LICENSE.md
place libtiff test/images libtiff
cp "$work/libtiff/LICENSE.md" "$dest/libtiff/"

checkout image-tiff image-rs/image-tiff 31919c7bfcd224143524499a4d51ea33664f7fba /tests/images/ \
  /tests/libtiffpic/ /tests/fuzz_images/ /LICENSE
place image-tiff tests/images image-tiff/images
place image-tiff tests/libtiffpic image-tiff/libtiffpic
place image-tiff tests/fuzz_images image-tiff/fuzz_images
cp "$work/image-tiff/LICENSE" "$dest/image-tiff/"

checkout imagetestsuite Wormnest/imagetestsuite 5ea606905eeb2583efc0f29e85e550dc593f0e81 /jpg/ /png/ /tif/ /gif/
for folder in jpg png tif gif; do
  place imagetestsuite "$folder" "imagetestsuite/$folder"
done

echo "fetch-testdata: the suites are in $dest"
if [[ ! -f "$dest/manifest.tsv" ]]; then
  echo "fetch-testdata: $dest/manifest.tsv is missing: the tests it drives are skipped until it is put there" >&2
fi
