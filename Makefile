# Every target installs what it needs first (scripts/install-deps.sh).
JOBS ?= $(shell nproc)

.PHONY: all deps build run test test-default test-asan bench screenshot fuzz format check-format clean

all: build

deps:
	@scripts/install-deps.sh build

build: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

run: build
	@echo "The window comes in a later step; for now the core library is built."

test: deps test-default test-asan

test-default:
	cmake --preset default
	cmake --build --preset default -j $(JOBS)
	ctest --preset default -j $(JOBS)

test-asan:
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

check-format:
	clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build
