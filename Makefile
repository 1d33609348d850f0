# Top-level entry points. `make test` and `make run` work on a fresh Debian 12 machine as root.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# Continuous integration builds with line tables only (smaller and faster; see ZR_DEBUG_INFO in
# CMakeLists.txt); a developer's build keeps full debug information.
ifeq ($(CI),true)
ZR_CI_FLAGS ?= -DZR_DEBUG_INFO=lines
endif
# The fuzz targets: their own build folder, built with clang (see fuzz/README.md).
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 5

.PHONY: all deps configure build test run clean format fuzz

all: build

deps:
	@./tools/install-deps.sh

$(BUILD_DIR)/build.ninja: | deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(ZR_CI_FLAGS) $(CMAKE_FLAGS)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD_DIR) -j $(JOBS) --output-on-failure --timeout 300

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZR_FUZZ=ON \
	    -DZR_BUILD_TESTS=OFF -DZR_BUILD_BENCHMARKS=OFF -DZR_FUZZ_SECONDS=$(FUZZ_SECONDS) $(ZR_CI_FLAGS)
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target zr_fuzz_targets
	ctest --test-dir $(FUZZ_DIR) -L fuzz -j $(JOBS) --output-on-failure --timeout 900

# The game, its data and the tools that write the data (the game's own dependencies); no test.
run: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target zrgame
	./tools/run-game.sh $(BUILD_DIR)

format:
	find core devices gui world vehicles actors mission game net frontend editor app platform tools tests \
	    -name '*.cpp' -o -name '*.h' 2>/dev/null | xargs -r clang-format -i

clean:
	rm -rf $(BUILD_DIR)
