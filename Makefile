# The two commands a newcomer runs: `make run` and `make test`.
.PHONY: run build test web bench format tidy clean fresh-check soak install deb

run: build
	./build/release/clipmill

build:
	scripts/install-deps.sh build
	cmake --preset release
	cmake --build --preset release

# Installs the programs, menu entry, icons, metainfo, manual pages and README below PREFIX (DESTDIR for staging).
# Builds first only when there is no build yet, so that `sudo make install` after `make build` writes nothing
# as root into build/.
PREFIX ?= /usr/local
install:
	[ -x build/release/clipmill ] || $(MAKE) build
	DESTDIR="$(DESTDIR)" cmake --install build/release --prefix "$(PREFIX)"

# The Debian package, build/deb/clipmill_<version>_<arch>.deb: `sudo apt-get install ./build/deb/clipmill_*.deb`.
deb:
	scripts/install-deps.sh build deb
	scripts/build_deb.sh

test:
	scripts/install-deps.sh test web
	cmake --preset release
	cmake --build --preset release
	cmake --preset test
	cmake --build --preset test
	cmake --preset fuzz
	cmake --build --preset fuzz
	ctest --preset fuzz
	ctest --preset test
	scripts/build-web-deps.sh
	cmake --preset web
	cmake --build --preset web
	ctest --preset web

# The browser build in build/web/ (one page, its script and its .wasm), served on http://127.0.0.1:8080/ until
# Ctrl+C. The libraries it decodes with are built once from Debian's source packages into build/web-deps/.
web:
	scripts/install-deps.sh web
	scripts/build-web-deps.sh
	cmake --preset web
	cmake --build --preset web --target clipmill_web
	scripts/serve_web.py build/web 8080

bench:
	scripts/install-deps.sh bench web
	cmake --preset bench
	cmake --build --preset bench
	scripts/build-web-deps.sh
	cmake --preset web
	cmake --build --preset web
	bench/run_all.sh build/bench

format:
	scripts/install-deps.sh tools
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

tidy:
	scripts/install-deps.sh build tools
	cmake --preset release
	# The browser's code is built by Emscripten, which the desktop build's compile commands know nothing of.
	git ls-files 'app/*.cpp' 'picture/*.cpp' 'selection/*.cpp' 'export/*.cpp' 'platform/*.cpp' \
	  ':!:platform/web/*' ':!:app/main_web.cpp' | xargs clang-tidy -p build/release

clean:
	rm -rf build

# Not part of `make test`: `make test` and `make run` from a clean clone in a fresh Debian 12 root (needs root).
fresh-check:
	scripts/fresh_check.sh

# Not part of `make test`: SOAK_MINUTES (default 20) of random input against the sanitizer build; SOAK_SEED.
soak:
	tests/soak/soak.sh
