# Quick start: `make run` and `make test`. Everything else is a helper of those two.
BUILD ?= build
JOBS ?= $(shell nproc)
CLI := $(BUILD)/app/tweenix-cli
export QT_QPA_PLATFORM ?= $(if $(DISPLAY),,offscreen)

.PHONY: all deps configure build run test clean bench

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

bench: build
	@for b in $(BUILD)/bench/*_bench; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf $(BUILD) out
