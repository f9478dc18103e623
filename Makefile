# Quick start: `make run` and `make test`. Everything else is a helper of those two.
BUILD ?= build
JOBS ?= $(shell nproc)
CLI := $(BUILD)/app/tweenix-cli
export QT_QPA_PLATFORM ?= $(if $(DISPLAY),,offscreen)

.PHONY: all deps configure build run test check clean bench install package

all: build

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash scripts/run-sample $(BUILD)

test: build
	@cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 900

# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer, in its own folder.
CHECK_BUILD ?= build-check
SANITIZE := -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
check: deps
	@cmake -S . -B $(CHECK_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTWEENIX_BENCH=OFF \
	  -DCMAKE_C_FLAGS="$(SANITIZE)" -DCMAKE_CXX_FLAGS="$(SANITIZE)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE)" -DCMAKE_SHARED_LINKER_FLAGS="$(SANITIZE)" >/dev/null
	@cmake --build $(CHECK_BUILD) -j $(JOBS)
	@cd $(CHECK_BUILD) && QT_QPA_PLATFORM=offscreen \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 1800

# Installs the programs and their desktop files: make install PREFIX=$$HOME/.local
PREFIX ?= /usr/local
install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package in the top folder: make package && sudo apt install ./tweenix_*.deb
package: build
	@cd $(BUILD) && cpack -G DEB >/dev/null
	@rm -f tweenix_*.deb && cp $(BUILD)/tweenix_*.deb . && ls tweenix_*.deb

bench: build
	@for b in $(BUILD)/bench/*_bench; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf $(BUILD) $(CHECK_BUILD) out tweenix_*.deb
