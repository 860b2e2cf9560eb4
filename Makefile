# The commands of the README: `make play` builds and starts the game, `make test` builds
# everything and runs every test (unit, end-to-end in a real window under Xvfb, the sanitizer build
# and the short reliability runs), and `make unit` only the quick unit suite.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)

.PHONY: play test unit deps test-deps build asan reliability-long slurm-test deb clean

# Only the game and its images: no tests, tools or benchmarks are built to play, so none of their
# libraries (fuzzylite, nlohmann-json, libcrypto, the test tools) is installed or needed.
play: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TOOLS=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target velmora
	cd $(BUILD)/bin && ./velmora

test: CMAKE_FLAGS += -DVELMORA_REQUIRE_TEST_TOOLS=ON
test: test-deps build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) asan
	./scripts/reliability.sh $(BUILD)

# The quick set while working: the unit tests of the normal build, no window and no sanitizers.
unit: CMAKE_FLAGS += -DVELMORA_REQUIRE_TEST_TOOLS=ON
unit: test-deps build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L unit

# The long runs behind the short ones in `make test`: a long fuzzing session and the hour soak.
reliability-long: test-deps build
	./scripts/reliability-long.sh $(BUILD)

# The arena's Slurm scripts on a real single-node cluster started here (slurm-wlm, munge): a
# sharded sweep submitted as a job array, merged, and compared with the run in one process.
slurm-test: test-deps build
	./scripts/install-deps.sh slurm
	./tools/arena/slurm/slurm_test.sh $(BUILD)/bin/velmora-arena

# The Debian package of the game and the arena (the arena's libraries come with the test tools).
deb: CMAKE_FLAGS += -DVELMORA_REQUIRE_TEST_TOOLS=ON
deb: test-deps build
	cd $(BUILD) && cpack -G DEB

deps:
	./scripts/install-deps.sh play

test-deps:
	./scripts/install-deps.sh test

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TOOLS=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# The unit suite and a headless session built with AddressSanitizer and UBSan; any report fails.
asan:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizer/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -L unit

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BUILD)-fuzz $(BUILD)-native
