# make run   : install what is missing, build, start the program
# make test  : install what is missing, build, run every test
# make test SANITIZE=1 : the same under AddressSanitizer and UndefinedBehaviorSanitizer

PRESET := default
ifeq ($(SANITIZE),1)
PRESET := sanitize
endif
BUILD_DIR := $(if $(filter sanitize,$(PRESET)),build-sanitize,build)
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test clean

deps:
	@scripts/install-deps

$(BUILD_DIR)/build.ninja:
	cmake --preset $(PRESET)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

run: build
	$(BUILD_DIR)/koushin

test: build
	ctest --preset $(if $(filter sanitize,$(PRESET)),sanitize,testing) -j $(JOBS)

clean:
	rm -rf build build-sanitize
