# Every target installs what it needs first (scripts/install-deps.sh).
JOBS ?= $(shell nproc)

.PHONY: all deps build run install deb test test-default test-asan test-deb bench screenshot fuzz format check-format clean

all: build

deps:
	@scripts/install-deps.sh build

build: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

run: build
	build/default/src/quillswap

# Installs the programs, the menu entry, the icon, the AppStream file and the
# man pages under PREFIX (below DESTDIR when given). The programs are built
# for that prefix: installed there, they keep their state per user.
PREFIX ?= /usr/local

install: deps
	cmake --preset install -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build --preset install -j $(JOBS)
	DESTDIR=$(DESTDIR) cmake --install build/install

# build/deb/package/quillswap_<version>_amd64.deb, for the prefix /usr.
deb: deps
	cmake --preset deb
	cmake --build --preset deb -j $(JOBS)
	cd build/deb && cpack --config CPackConfig.cmake -B package

# Pictures of the window and of its preview dialog for the README, taken on a
# virtual X server.
screenshot: build
	@scripts/install-deps.sh screenshot
	scripts/screenshot.sh build/default/src/quillswap docs/screenshot.png
	QT_SCALE_FACTOR=2 scripts/screenshot.sh build/default/src/quillswap docs/screenshot-2x.png
	scripts/screenshot.sh --preview build/default/tests/quillswap-preview-screenshot docs/preview.png docs/find.png
	scripts/screenshot.sh --preview build/default/tests/quillswap-rules-screenshot docs/rule-error.png docs/rule-tester.png
	scripts/screenshot.sh --preview build/default/tests/quillswap-progress-screenshot docs/progress.png
	# The dialogs at 2 × scale too, to be looked at; not in the README.
	QT_SCALE_FACTOR=2 scripts/screenshot.sh --preview build/default/tests/quillswap-preview-screenshot build/screenshot-2x/preview.png
	QT_SCALE_FACTOR=2 scripts/screenshot.sh --preview build/default/tests/quillswap-rules-screenshot build/screenshot-2x/rule-error.png build/screenshot-2x/rule-tester.png
	QT_SCALE_FACTOR=2 scripts/screenshot.sh --preview build/default/tests/quillswap-progress-screenshot build/screenshot-2x/progress.png

test: deps test-default test-asan test-deb

test-default:
	cmake --preset default
	cmake --build --preset default -j $(JOBS)
	ctest --preset default -j $(JOBS)

test-asan:
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

# Builds the Debian package and checks what it holds and that it runs.
test-deb:
	cmake --preset deb
	cmake --build --preset deb -j $(JOBS)
	ctest --preset deb -j $(JOBS)

# Times quillswap-cli against perl, sed, sd and an I/O floor on generated
# corpora and writes bench/RESULTS.md. Not part of test or CI.
bench:
	@scripts/install-deps.sh build bench
	cmake --preset default
	cmake --build --preset default -j $(JOBS) --target quillswap-cli quillswap-bench-corpus quillswap-bench-floor
	bench/run.sh

# Runs each fuzz target for FUZZ_SECONDS on a copy of its seeds; new inputs
# collect in build/fuzz/corpus, crashes in build/fuzz/artifacts.
FUZZ_SECONDS ?= 600
FUZZ_TARGETS ?= Engine Replacement Profile Expression RuleSetFile PerlSyntax CrLf Mask StateFiles \
  UndoJournal

fuzz:
	@scripts/install-deps.sh build fuzz
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	@set -e; for t in $(FUZZ_TARGETS); do \
	  seeds=tests/fuzz/$$(echo $$t | tr A-Z a-z); corpus=build/fuzz/corpus/$$t; \
	  mkdir -p $$corpus build/fuzz/artifacts; cp -n $$seeds/* $$corpus/; \
	  echo "== fuzz$$t for $(FUZZ_SECONDS) s"; \
	  build/fuzz/tests/fuzz/fuzz$$t -max_total_time=$(FUZZ_SECONDS) -timeout=30 -rss_limit_mb=4096 \
	    -max_len=4096 -print_final_stats=1 -artifact_prefix=build/fuzz/artifacts/$$t- $$corpus; \
	done

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

check-format:
	@scripts/install-deps.sh lint
	clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build
