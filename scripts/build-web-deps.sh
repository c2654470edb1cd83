#!/usr/bin/env bash
# Builds zlib, libpng, libjpeg-turbo and libtiff (with zstd and liblzma for its codecs) for WebAssembly from Debian's own source packages, the versions the
# desktop build links, into build/web-deps/prefix (static libraries and headers). Emscripten's ports would download
# other sources from the network. Each library is built once: a stamp holding the source package's version and the
# options and steps it was built with marks it done, so a second run does nothing.
# Needs Debian 12's emscripten and dpkg-dev (scripts/install-deps.sh web); uses sudo when not root, only to enable the
# source archive.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
deps=$root/build/web-deps
src=$deps/src
prefix=$deps/prefix
work=$deps/build
stamps=$deps/stamps
mkdir -p "$src" "$prefix" "$work" "$stamps"

# The node on PATH may not be Debian's; emcc's JavaScript tools find their modules only in Debian's tree.
export NODE_PATH=/usr/share/nodejs
unset EM_CACHE  # the packaged emscripten works only with its frozen cache
jobs=$(nproc)

sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi

# The source archive beside the machine's first binary one (the release and its updates), main component only.
enable_sources() {
  # shellcheck disable=SC2016  # apt's own placeholder, not the shell's
  if apt-get indextargets --format '$(IDENTIFIER)' 2>/dev/null | grep -qx Sources; then
    return
  fi
  local list=/etc/apt/sources.list.d/clipmill-deb-src.sources entries=""
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    entries=$(awk 'BEGIN { RS = ""; FS = "\n" }
      {
        binary = 0
        for (i = 1; i <= NF; i++)
          if ($i ~ /^Types:/ && (" " substr($i, 7) " ") ~ /[ \t]deb[ \t]/) binary = 1
        if (!binary) next
        print "Types: deb-src"
        for (i = 1; i <= NF; i++)
          if ($i ~ /^(URIs|Suites|Signed-By):/) print $i
        print "Components: main"
        exit
      }' /etc/apt/sources.list.d/debian.sources)
  fi
  if [ -z "$entries" ] && [ -f /etc/apt/sources.list ]; then
    # The one-line format (a debootstrapped root): the first deb line's options, URI and suite.
    list=/etc/apt/sources.list.d/clipmill-deb-src.list
    entries=$(awk '$1 == "deb" {
        u = 2
        if ($u ~ /^\[/) { while ($u !~ /\]$/ && u < NF) u++; u++ }
        line = "deb-src"
        for (i = 2; i <= u + 1; i++) line = line " " $i
        print line " main"
        exit
      }' /etc/apt/sources.list)
  fi
  if [ -z "$entries" ]; then
    echo "build-web-deps: no Debian archive found in /etc/apt to take the source packages from" >&2
    exit 1
  fi
  echo "Enabling Debian's source archive in $list" >&2
  printf '%s\n' "$entries" | "${sudo[@]}" tee "$list" >/dev/null
  "${sudo[@]}" apt-get update -qq >&2
}

# The source tree of a package, unpacked with Debian's patches applied; fetched when missing.
source_dir() {
  local package=$1 dir
  dir=$(find "$src" -mindepth 1 -maxdepth 1 -type d -name "$2-*" | sort | tail -n 1)
  if [ -z "$dir" ]; then
    enable_sources
    # Unpacked aside and moved in whole, so that an interrupted download leaves no tree that looks complete.
    rm -rf "$src/.fetch"
    mkdir -p "$src/.fetch"
    (cd "$src/.fetch" && apt-get source -qq "$package" >&2)
    dir=$(find "$src/.fetch" -mindepth 1 -maxdepth 1 -type d -name "$2-*" | sort | tail -n 1)
    if [ -n "$dir" ]; then
      mv "$dir" "$src/"
      dir=$src/$(basename "$dir")
    fi
    rm -rf "$src/.fetch"
  fi
  [ -n "$dir" ] || { echo "build-web-deps: apt-get source $package gave no tree" >&2; exit 1; }
  echo "$dir"
}

# Files laid over a package's source tree before it is built (scripts/web-deps/PACKAGE).
overlays=$root/scripts/web-deps

# Runs "build_<name> SOURCE BINARY OPTION..." unless the stamp records the same source, options, build steps and
# overlaid files.
build() {
  local name=$1 package=$2 prefix_of_dir=$3 options=$4 dir stamp want overlay=""
  dir=$(source_dir "$package" "$prefix_of_dir")
  stamp=$stamps/$name
  if [ -d "$overlays/$package" ]; then
    overlay=$(cd "$overlays/$package" && find . -type f | LC_ALL=C sort | xargs md5sum | md5sum | cut -c1-16)
  fi
  want="$(basename "$dir") $options $(declare -f "build_$name" cmake_library | md5sum | cut -c1-16)"
  want+=${overlay:+ $overlay}
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
    return
  fi
  echo "Building $name for WebAssembly from $(basename "$dir")"
  local started=$SECONDS
  rm -rf "${work:?}/$name"
  mkdir -p "$work/$name"
  local split
  read -r -a split <<<"$options"
  "build_$name" "$dir" "$work/$name" "${split[@]}"
  echo "$want" >"$stamp"
  echo "Built $name in $((SECONDS - started)) s"
}

# cmake_library SOURCE BINARY [CMAKE OPTIONS...] [-- TARGET]: with a target, only that target is built and nothing is
# installed.
cmake_library() {
  local source=$1 binary=$2 options=() target=""
  shift 2
  while [ $# -gt 0 ]; do
    if [ "$1" = -- ]; then target=$2; break; fi
    options+=("$1")
    shift
  done
  # Configure checks that run what they compile (libjpeg-turbo's type sizes) take its exit status as their answer:
  # emcmake's default runner passes node a flag Node 20 rejects, and Emscripten's output would fetch its .wasm with
  # Node 20's fetch, which takes no file path.
  emcmake cmake -S "$source" -B "$binary" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v node);--no-experimental-fetch" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF "${options[@]}" >"$binary/configure.log"
  if [ -n "$target" ]; then
    cmake --build "$binary" -j "$jobs" --target "$target" >"$binary/build.log"
  else
    cmake --build "$binary" -j "$jobs" >"$binary/build.log"
    cmake --install "$binary" >"$binary/install.log"
  fi
}

# zlib's own configure: its CMake build makes the static and shared library under one name. zlib is compiled for
# WebAssembly SIMD, which the page needs anyway, so that the compiler may vectorise its byte loops.
build_zlib() {
  local source=$1 binary=$2
  cp -a "$source/." "$binary/"
  (cd "$binary" && CFLAGS="-O3 -msimd128" emconfigure ./configure --static --prefix="$prefix" >configure.log &&
    emmake make -j "$jobs" libz.a >build.log && emmake make install >install.log)
}

# With libpng's SSE2 and SSSE3 row filters, the code Debian's own build runs on amd64: libpng chooses them by the
# processor CMake names, and Emscripten's headers turn their intrinsics into WebAssembly SIMD. The Paeth filter,
# which most of a photograph's rows use, is then about twice as fast.
build_png() {
  cmake_library "$@" -DZLIB_ROOT="$prefix" "-DCMAKE_C_FLAGS=-msimd128 -mssse3" -DEMSCRIPTEN_SYSTEM_PROCESSOR=x86_64 \
    -DPNG_HARDWARE_OPTIMIZATIONS=ON -DPNG_INTEL_SSE=on
}

# The library alone: its programs and tests, each a slow WebAssembly link, are not needed. Its install rules would
# build them, so the library and its headers are put in place here. Its SIMD code for WebAssembly
# (scripts/web-deps/libjpeg-turbo/simd) is laid over a copy of the source: without it, the inverse DCT, colour
# conversion and upsampling, most of a JPEG's decode, run in plain C.
build_jpeg() {
  local source=$1 binary=$2
  shift 2
  mkdir -p "$binary/source" "$binary/build"
  cp -a "$source/." "$binary/source/"
  cp -a "$overlays/libjpeg-turbo/." "$binary/source/"
  cmake_library "$binary/source" "$binary/build" "$@" -- jpeg-static
  install -D -m 644 "$binary/build/libjpeg.a" "$prefix/lib/libjpeg.a"
  install -m 644 "$binary/build/jconfig.h" "$source/jpeglib.h" "$source/jmorecfg.h" "$source/jerror.h" \
    -t "$prefix/include"
}

build_zstd() {
  local source=$1
  shift
  cmake_library "$source/build/cmake" "$@"
}

# liblzma alone, as for libjpeg-turbo: xz's programs and tests are not needed.
build_lzma() {
  local source=$1 binary=$2
  cmake_library "$@" -- liblzma
  install -D -m 644 "$binary/liblzma.a" "$prefix/lib/liblzma.a"
  mkdir -p "$prefix/include/lzma"
  install -m 644 "$source/src/liblzma/api/lzma.h" -t "$prefix/include"
  install -m 644 "$source"/src/liblzma/api/lzma/*.h -t "$prefix/include/lzma"
}

# The page only reads pictures, so libtiff's codecs are built without their encoders: each codec's setting of its
# encoding hooks is dropped from a copy of the source, the hooks keep libtiff's defaults (which refuse to encode),
# and the link then leaves out every compressor that only those hooks reached (zstd's, liblzma's, libjpeg's, deflate,
# LZW, CCITT), two fifths of the .wasm.
build_tiff() {
  local source=$1 binary=$2 codec
  shift 2
  mkdir -p "$binary/source" "$binary/build"
  cp -a "$source/." "$binary/source/"
  for codec in "$binary"/source/libtiff/tif_*.c; do
    case ${codec##*/} in
      tif_compress.c | tif_codec.c) ;;  # where the defaults are set
      *) sed -i -E 's/tif->tif_(setupencode|preencode|postencode|encoderow|encodestrip|encodetile)[[:space:]]*=[^=;][^;]*;/;/g' \
           "$codec" ;;
    esac
  done
  if grep -q -E 'tif->tif_encoderow[[:space:]]*=[^=]' "$binary/source/libtiff/tif_lzw.c"; then
    echo "build-web-deps: libtiff's encoders were not taken out of $(basename "$source")" >&2
    exit 1
  fi
  cmake_library "$binary/source" "$binary/build" "$@" -DZLIB_ROOT="$prefix"
}

# Options and build steps are part of each stamp: changing them rebuilds that library.
build zlib zlib zlib ""
build zstd libzstd libzstd "-DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_TESTS=OFF \
-DZSTD_LEGACY_SUPPORT=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF"
# WebAssembly is little-endian. CMake's endianness test, which xz asks, fails with Emscripten's type-size check;
# its answer is given in the variables it keeps it in.
build lzma xz-utils xz-utils "-DHAVE_is_big=1 -Dis_big=0 -DCREATE_XZ_SYMLINKS=OFF -DCREATE_LZMA_SYMLINKS=OFF"
build png libpng1.6 libpng1.6 "-DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF"
build jpeg libjpeg-turbo libjpeg-turbo "-DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=ON -DREQUIRE_SIMD=ON \
-DWITH_TURBOJPEG=OFF"
# The codecs whose libraries are built here; the others' compressions (WebP, JBIG, LERC) are refused in the browser.
build tiff tiff tiff "-Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dcxx=OFF \
-Dzlib=ON -Dpixarlog=ON -Djpeg=ON -Dold-jpeg=ON -Djpeg12=OFF -Dlzw=ON -Dpackbits=ON -Dccitt=ON -Dthunder=ON -Dnext=ON \
-Dlogluv=ON -Dmdi=ON -Dlzma=ON -Dzstd=ON -Dwebp=OFF -Djbig=OFF -Dlerc=OFF -Dlibdeflate=OFF"
