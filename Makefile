# Front door: `make demo` shows the program at work under Wine, `make check` runs every test.
PRESETS := host win64 win32
JOBS ?= $(shell nproc)
# The tests mostly wait on Wine (a prefix's server, a box's patience, a copy's turn): measured, the
# whole run keeps under a third of two cores busy at four at a time, so CTest runs four times as
# many as there are cores.
TEST_JOBS ?= $(shell echo $$(( $$(nproc) * 4 )))

.PHONY: deps build check demo screenshots dist clean $(addprefix build-,$(PRESETS))

deps:
	tools/install-deps

# The three builds side by side: each has its serial stretches (configuring, linking, listing the
# unit tests), which the others fill.
build: deps
	@$(MAKE) --no-print-directory --output-sync=target -j3 $(addprefix build-,$(PRESETS))

$(addprefix build-,$(PRESETS)): build-%:
	@cmake --preset $* >/dev/null && cmake --build --preset $* -j $(JOBS)

# Every test layer is registered with the host build's CTest, which reports them all.
check: build
	ctest --test-dir build/host --output-on-failure -j $(TEST_JOBS)

demo: build
	tools/demo

# The README's pictures of the boxes, rendered under Xvfb into docs/screenshots (see tools/screenshots).
screenshots: build
	tools/screenshots

# What ships: the 32-bit exe and its checksum; signed when SIGN_CERT and SIGN_KEY name a code-signing
# certificate and its key (PEM), see tools/dist.
dist: deps
	cmake --preset win32 >/dev/null && cmake --build --preset win32 -j $(JOBS)
	SIGN_CERT='$(SIGN_CERT)' SIGN_KEY='$(SIGN_KEY)' tools/dist build/win32/Brontiv.exe dist

clean:
	rm -rf build dist
