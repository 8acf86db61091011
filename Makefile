# Two commands matter: `make run` and `make test`. Both install what is
# missing (Debian packages, npm packages) before building.
#
# Build folders: build/ is the development build (`make run`'s ovek, the test suites, and
# automation/ovek, the only program WebDriver can drive, for the end-to-end suite and the
# benchmarks); build-release/ is what `make install` and `make package` ship.

SHELL := /bin/bash
JOBS ?= 2
PREFIX ?= /usr/local
# Where an installed build looks for updates: the manifest's HTTPS address, the
# releases' minisign public key (base64 of its key file), extra trusted certificates.
UPDATER_ENDPOINT ?=
UPDATER_PUBLIC_KEY ?=
UPDATER_CA_FILE ?=
# The minisign secret key `make package` signs the release tarball with (optional).
SIGNING_KEY ?=
SUDO := $(if $(filter 0,$(shell id -u)),,sudo)

APT_PACKAGES := build-essential cmake ninja-build pkg-config \
  libgtk-3-dev libwebkit2gtk-4.1-dev libegl-dev nlohmann-json3-dev \
  libgtest-dev libbenchmark-dev libre2-dev liburing-dev libvectorscan-dev ripgrep \
  xvfb xauth x11-utils webkit2gtk-driver dbus dbus-x11 openbox xdotool xclip imagemagick poppler-utils \
  clang libclang-rt-14-dev \
  libcurl4-openssl-dev libsodium-dev libarchive-dev minisign openssl python3 python3-gi gir1.2-gtk-3.0 cmark-gfm \
  dpkg-dev appstream

# What the benchmarks need besides the build's packages: the start-up benchmark's reference
# program (a GTK text view), OCR to read its screen frames and the X headers of its screen watcher.
BENCH_APT_PACKAGES := zenity tesseract-ocr tesseract-ocr-eng libx11-dev libxdamage-dev

BUILD := build
BUILD_ASAN := build-asan
BUILD_RELEASE := build-release
BUILD_FUZZ := build-fuzz
FUZZ_SECONDS ?= 60
BUNDLE := dist/ovek/browser/index.html
UI_SOURCES := $(shell find ui -path ui/node_modules -prune -o -type f -print 2>/dev/null)

.PHONY: all run test build deps apt-deps node check-node core core-asan ui-bundle release \
  test-core test-core-asan test-ui test-e2e test-install install package \
  bench bench-deps bench-core bench-preview bench-editor bench-search-ui bench-tree-ui bench-startup fuzz clean bundle-licenses

all: build

deps: apt-deps check-node ui/node_modules/.installed e2e/node_modules/.installed

apt-deps:
	@$(call install_missing,$(APT_PACKAGES))

# Every step that installs goes after apt-deps: two apt-get runs at once fight over dpkg's lock.
bench-deps: apt-deps
	@$(call install_missing,$(BENCH_APT_PACKAGES))

define install_missing
missing=$$(for p in $(1); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing Debian packages:" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi
endef

check-node: apt-deps
	@if ! command -v node >/dev/null || ! node -e 'const [a,b]=process.versions.node.split(".").map(Number); process.exit(a>20||(a==20&&b>=19)?0:1)'; then \
	  echo "Installing Node.js"; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq nodejs npm; \
	fi

ui/node_modules/.installed: ui/package-lock.json | check-node
	cd ui && npm ci --no-audit --no-fund
	touch $@

e2e/node_modules/.installed: e2e/package-lock.json | check-node
	cd e2e && npm ci --no-audit --no-fund
	touch $@

build: deps core ui-bundle bundle-licenses

# The core's build writes the licenses text; the bundle's build empties its folder first.
bundle-licenses: core ui-bundle
	install -D -m 644 $(BUILD)/licenses/third-party-licenses.txt dist/ovek/browser/licenses/third-party-licenses.txt

# A parallel make starts the compile beside apt-deps unless told to wait for it.
core: apt-deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOVEK_DEVELOPMENT=ON -DOVEK_ALLOW_AUTOMATION=ON \
	  -DOVEK_UPDATER_TEST_SERVER=ON >/dev/null
	cmake --build $(BUILD) -j$(JOBS)

core-asan: apt-deps
	cmake -S . -B $(BUILD_ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOVEK_BUILD_SHELL=OFF -DOVEK_SANITIZE=ON >/dev/null
	cmake --build $(BUILD_ASAN) -j$(JOBS)

ui-bundle: $(BUNDLE)

$(BUNDLE): $(UI_SOURCES) ui/node_modules/.installed
	cd ui && npm run build
	touch $@

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "No display found. To run Ovek under a virtual display: xvfb-run -a make run"; exit 1; fi
	./$(BUILD)/ovek

test: build test-core test-core-asan test-ui test-e2e test-install

test-core: core ui-bundle
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

test-core-asan: deps core-asan
	cd $(BUILD_ASAN) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j$(JOBS)

test-ui: deps
	cd ui && npm run typecheck && npm run lint && npm test

test-e2e: build
	bash e2e/run.sh

# The release build: optimised, no automation, no fallback to the source tree's interface.
release: deps ui-bundle
	cmake -S . -B $(BUILD_RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DOVEK_DEVELOPMENT=OFF \
	  -DOVEK_ALLOW_AUTOMATION=OFF -DOVEK_UPDATER_TEST_SERVER=OFF \
	  -DOVEK_UPDATER_ENDPOINT="$(UPDATER_ENDPOINT)" -DOVEK_UPDATER_PUBLIC_KEY="$(UPDATER_PUBLIC_KEY)" \
	  -DOVEK_UPDATER_CA_FILE="$(UPDATER_CA_FILE)" >/dev/null
	cmake --build $(BUILD_RELEASE) -j$(JOBS) --target ovek third_party_licenses

install: release
	$(SUDO) cmake --install $(BUILD_RELEASE) --prefix $(PREFIX)

# Installs the release build into a temporary prefix and starts it once under Xvfb.
test-install: release
	bash tools/smoke_installed.sh $(BUILD_RELEASE)

# The Debian package (its program has no update address) and the release tarball the updater
# accepts, in dist/; the tarball is signed when SIGNING_KEY names a minisign secret key.
package: release
	cmake --build $(BUILD_RELEASE) -j$(JOBS) --target ovek_packaged
	bash tools/package.sh $(BUILD_RELEASE) dist $(SIGNING_KEY)

# Every benchmark, then one table of the rows they recorded (bench/summary.mjs): each figure beside
# its peer's from the same run and its target. A benchmark that fails does not hide the others'.
BENCH_ROWS := $(abspath $(BUILD_RELEASE))/bench-rows.jsonl
BENCH_STEPS := bench-core bench-preview bench-editor bench-search-ui bench-tree-ui bench-startup
bench: export OVEK_BENCH_ROWS := $(BENCH_ROWS)
bench: deps bench-deps
	mkdir -p $(BUILD_RELEASE) && : > $(BENCH_ROWS)
	node --test bench/
	@status=0; \
	for step in $(BENCH_STEPS); do $(MAKE) --no-print-directory $$step || { echo "bench: $$step failed"; status=1; }; done; \
	node bench/summary.mjs $(BENCH_ROWS); exit $$status

bench-core: deps
	cmake -S . -B $(BUILD_RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DOVEK_BUILD_BENCH=ON >/dev/null
	cmake --build $(BUILD_RELEASE) -j$(JOBS) --target list_tree_bench search_bench
	./$(BUILD_RELEASE)/list_tree_bench
	./$(BUILD_RELEASE)/search_bench

# The Markdown preview's rendering of a generated 1 MiB document in the real app under WebDriver,
# against cmark-gfm on the same text, then its memory, long tasks and heading jumps; starts its own
# X server when there is no display.
bench-preview: build
	node bench/preview/preview_bench.mjs
	node bench/preview/preview_budget_bench.mjs

# Opening a 2 MiB document and launching with a 1 MiB one, in the real app under WebDriver
# (the automation build); starts its own X server when there is no display.
bench-editor: build
	node bench/editor/editor_bench.mjs

# Replace all across 2,000 files from the search panel, with the frames painted meanwhile, in the
# real app under WebDriver; on an X server of its own when there is no display.
bench-search-ui: build
	$(if $(DISPLAY),,xvfb-run -a -s "-ac -screen 0 1600x1200x24 -nolisten tcp") node bench/search-ui/replace_all_bench.mjs

# Opening folders of 100,000 and 500,000 files to the tree drawn, by stage, with the frames painted
# meanwhile, in the real app under WebDriver, against `find`; starts its own X server when there is no display.
bench-tree-ui: build
	node bench/tree-ui/open_folder_bench.mjs

# Start-up, memory, busy and idle figures of the release build installed into a prefix of its own
# (as `make install` lays it out), beside a GTK text view and a bare web view on the same document;
# every launch on an X server of its own.
bench-startup: release bench-deps
	cmake -S . -B $(BUILD_RELEASE) -DOVEK_BUILD_BENCH=ON >/dev/null
	cmake --build $(BUILD_RELEASE) -j$(JOBS) --target screen_frames bare_web_view
	rm -rf $(BUILD_RELEASE)/bench-prefix
	cmake --install $(BUILD_RELEASE) --prefix $(BUILD_RELEASE)/bench-prefix >/dev/null
	node bench/startup/startup_bench.mjs

# Fuzzes the shell-integration parser for FUZZ_SECONDS; not part of `make test`.
fuzz: apt-deps
	cmake -S fuzz -B $(BUILD_FUZZ) -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	cmake --build $(BUILD_FUZZ) -j$(JOBS)
	mkdir -p $(BUILD_FUZZ)/corpus
	./$(BUILD_FUZZ)/shell_integration_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=6000 \
	  -dict=fuzz/shell_integration.dict $(BUILD_FUZZ)/corpus

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_RELEASE) $(BUILD_FUZZ) dist
