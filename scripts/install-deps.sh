#!/usr/bin/env bash
# Installs the Debian 12 packages that are missing for a purpose: build (make run), test (make test),
# deb (make deb), fuzz, soak, bench, web (make web). Idempotent; uses sudo when not root.
set -euo pipefail

# libxcb1-dev: the helper that keeps the clipboard's text after the program ends, and the program's hand-over to it.
build=(cmake ninja-build g++ make pkg-config qt6-base-dev qt6-base-dev-tools libpng-dev libjpeg-dev libtiff-dev zlib1g-dev
       libxcb1-dev libcli11-dev)
# The Debian package: debhelper drives the build, dpkg-dev's dpkg-buildpackage and dpkg-shlibdeps around it;
# dpkg-buildpackage refuses to start without build-essential.
deb=(build-essential debhelper dpkg-dev)
# The test build also builds the package and checks it, its desktop entry, metainfo and manual pages.
test=(desktop-file-utils appstream lintian mandoc man-db
      libgtest-dev libgmock-dev xvfb xauth xdotool xclip x11-utils x11-xkb-utils imagemagick
      python3 python3-pyatspi at-spi2-core dbus dbus-x11 openbox clang libclang-rt-14-dev fonts-dejavu-core
      gdb util-linux  # the memory-limit test: gdb reads the start-up size, prlimit sets the limit
      strace  # clipmill-export's signal test holds its write back
      lbreakout2-data ceferino-data)  # sprite sheets made by others, for the tests of the sprites found on a sheet
# The soak reads the sanitizer's count of live heap bytes from the running program through gdb; its heap profile
# (tests/soak/heap_profile.sh) records the release build with heaptrack, compressed with zstd.
soak=(gdb heaptrack zstd)
# The reduction's benchmark (bench/reduction.sh) measures on pictures made by others: the sprite and tile sheets of
# four game data packages and the photographs of a wallpaper package, with numpy for the distances.
bench=(libbenchmark-dev libtiff-dev hyperfine imagemagick xvfb xdotool x11-utils procps python3 time python3-numpy
       freedroid-data supertux-data ceferino-data lbreakout2-data lomiri-wallpapers-20.04)
tools=(clang-format clang-tidy)
# The browser build (make web): Debian's emscripten, dpkg-dev to unpack the libraries' source packages
# (scripts/build-web-deps.sh), SIMDe for libjpeg-turbo's Arm SIMD code on WebAssembly, and Node to run the WebAssembly
# decoders in the tests; the decoders are also built for this machine to compare verdicts with, hence the desktop
# build's libraries. The page's tests drive Debian's headless Chromium through its driver with Debian's Python Selenium.
web=(cmake ninja-build g++ make emscripten libsimde-dev nodejs dpkg-dev python3 libpng-dev libjpeg-dev libtiff-dev
     zlib1g-dev chromium chromium-driver python3-selenium)

wanted=()
for purpose in "$@"; do
  case "$purpose" in
    build) wanted+=("${build[@]}") ;;
    deb) wanted+=("${build[@]}" "${deb[@]}") ;;
    test) wanted+=("${build[@]}" "${deb[@]}" "${test[@]}") ;;
    soak) wanted+=("${build[@]}" "${deb[@]}" "${test[@]}" "${soak[@]}") ;;
    # The benchmarks set the browser page beside the window program (bench/web_targets.sh).
    bench) wanted+=("${build[@]}" "${bench[@]}" "${web[@]}") ;;
    tools) wanted+=("${tools[@]}") ;;
    web) wanted+=("${web[@]}") ;;
    *) echo "install-deps: unknown purpose '$purpose'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
