#!/usr/bin/env bash
# Builds zlib, libpng, libjpeg-turbo and libtiff for WebAssembly from Debian's own source packages, the versions the
# desktop build links, into build/web-deps/prefix (static libraries, headers, CMake and pkg-config files). Emscripten's
# ports would download other sources from the network. Each library is built once: a stamp holding the source
# package's version and this script's options marks it done, so a second run does nothing.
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
    entries=$(awk '$1 == "deb" && $2 !~ /^\[/ { printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\n\n", $2, $3; exit }' \
      /etc/apt/sources.list)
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
    (cd "$src" && apt-get source -qq "$package" >&2)
    dir=$(find "$src" -mindepth 1 -maxdepth 1 -type d -name "$2-*" | sort | tail -n 1)
  fi
  [ -n "$dir" ] || { echo "build-web-deps: apt-get source $package gave no tree" >&2; exit 1; }
  echo "$dir"
}

# Runs "build_<name> SOURCE" unless the stamp records the same source and options.
build() {
  local name=$1 package=$2 prefix_of_dir=$3 options=$4 dir stamp want
  dir=$(source_dir "$package" "$prefix_of_dir")
  stamp=$stamps/$name
  want="$(basename "$dir") $options"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
    return
  fi
  echo "Building $name for WebAssembly from $(basename "$dir")"
  local started=$SECONDS
  rm -rf "${work:?}/$name"
  mkdir -p "$work/$name"
  "build_$name" "$dir" "$work/$name" "$options"
  echo "$want" >"$stamp"
  echo "Built $name in $((SECONDS - started)) s"
}

cmake_library() {
  local source=$1 binary=$2
  shift 2
  # Configure checks that run what they compile (libjpeg-turbo's type sizes) take its exit status as their answer:
  # emcmake's default runner passes node a flag Node 20 rejects, and Emscripten's output would fetch its .wasm with
  # Node 20's fetch, which takes no file path.
  emcmake cmake -S "$source" -B "$binary" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v node);--no-experimental-fetch" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF "$@" >"$binary/configure.log"
  cmake --build "$binary" -j "$jobs" >"$binary/build.log"
  cmake --install "$binary" >"$binary/install.log"
}

# zlib's own configure: its CMake build makes the static and shared library under one name.
build_zlib() {
  local source=$1 binary=$2
  cp -a "$source/." "$binary/"
  (cd "$binary" && emconfigure ./configure --static --prefix="$prefix" >configure.log &&
    emmake make -j "$jobs" libz.a >build.log && emmake make install >install.log)
}

build_png() {
  cmake_library "$1" "$2" $3 -DZLIB_ROOT="$prefix"
}

build_jpeg() {
  cmake_library "$1" "$2" $3
}

build_tiff() {
  cmake_library "$1" "$2" $3 -DZLIB_ROOT="$prefix"
}

# Options are part of each stamp: changing one rebuilds that library.
build zlib zlib zlib ""
build png libpng1.6 libpng1.6 "-DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_HARDWARE_OPTIMIZATIONS=OFF"
# No SIMD: WebAssembly has none of libjpeg-turbo's assembly; the C code gives the same pixels.
build jpeg libjpeg-turbo libjpeg-turbo "-DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF"
# The codecs whose libraries are built here; the others' compressions are refused in the browser.
build tiff tiff tiff "-Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dcxx=OFF \
-Dzlib=ON -Dpixarlog=ON -Djpeg=ON -Dold-jpeg=ON -Djpeg12=OFF -Dlzw=ON -Dpackbits=ON -Dccitt=ON -Dthunder=ON -Dnext=ON \
-Dlogluv=ON -Dmdi=ON -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Djbig=OFF -Dlerc=OFF -Dlibdeflate=OFF"
