# SPDX-License-Identifier: GPL-3.0-or-later
# ZARVO: `make run` builds and starts the tool, `make test` builds and runs
# every test. Each installs the Debian packages it needs first: `make run`,
# `make bench` and `make deb` those for building and running, `make test`
# and `make check` also those of the tests, `make fuzz` also the fuzzing compiler
# (scripts/install-deps run|test|fuzz).

# ARCH: the Debian architecture to build for, this machine's by default.
# Another one (arm64, armhf) is cross-built in build-$(ARCH) with the
# toolchain file cmake/$(ARCH).cmake: `make deb ARCH=arm64` builds its
# package, `make test ARCH=arm64` runs its tests through qemu-user
# (scripts/install-deps arm64, arm64-test; armhf, armhf-test).
NATIVE_ARCH := $(shell dpkg --print-architecture)
ARCH ?= $(NATIVE_ARCH)
ifneq ($(ARCH),$(NATIVE_ARCH))
CROSS := $(ARCH)
ifeq ($(wildcard cmake/$(ARCH).cmake),)
$(error ARCH=$(ARCH): no cmake/$(ARCH).cmake, so ZARVO cannot be cross-built for $(ARCH) here)
endif
BUILD ?= build-$(ARCH)
TOOLCHAIN := -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/$(ARCH).cmake
endif
BUILD ?= build
JOBS ?= $(shell nproc)
# Tests at once: twice the cores, as most of the suite's time is end-to-end
# runs of the program that wait for the wall clock's period boundaries.
TEST_JOBS ?= $(shell echo $$((2 * $(JOBS))))
CMAKE_BUILD_TYPE ?= RelWithDebInfo
# CI builds with warnings as errors.
WERROR := $(if $(filter true,$(CI)),ON,OFF)

.PHONY: all deps configure build run test check bench clean deb

all: build

# The package group of the target being made (inherited by its prerequisites).
DEPS = run
test: DEPS = test
check: DEPS = test
fuzz: DEPS = fuzz
ifdef CROSS
DEPS = $(CROSS)
test: DEPS = $(CROSS)-test
endif

deps:
	@scripts/install-deps $(DEPS)

configure: deps
	@cmake -S . -B $(BUILD) $(TOOLCHAIN) -DCMAKE_BUILD_TYPE=$(CMAKE_BUILD_TYPE) -DZARVO_WERROR=$(WERROR) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# scripts/run-program starts the program: on a virtual display where there is
# none, and from a terminal so that Ctrl+C ends the program alone, released,
# and the run counts as done, not as make's error or interrupt.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target zarvo
	@scripts/run-program $(BUILD)

# The whole suite runs twice: on the normal build, then on a second build
# with AddressSanitizer and UndefinedBehaviorSanitizer, where any finding fails
# its test. The end-to-end tests preload a shim ahead of the sanitizer runtime.
SANITIZE_BUILD ?= build-sanitize
SANITIZER_ENV := ASAN_OPTIONS=verify_asan_link_order=0:detect_stack_use_after_return=1:suppressions=$(CURDIR)/tests/asan.supp \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# Then the keying engine's tests, the code that runs on two threads, once more
# with ThreadSanitizer. Its runtime maps memory where older kernels put
# nothing; where the machine lets a program turn address randomisation off,
# the build and the tests run without it.
TSAN_BUILD ?= build-tsan
TSAN_ENV := TSAN_OPTIONS=halt_on_error=1:suppressions=$(CURDIR)/tests/tsan.supp
NO_ASLR := $(shell setarch $$(uname -m) -R true 2>/dev/null && echo setarch $$(uname -m) -R)

ifndef CROSS
# One target per build, so that a build's tests can be run again on their own
# (scripts/soak-tests runs each of them in turn).
.PHONY: test-normal test-sanitize test-tsan
test-normal test-sanitize test-tsan: DEPS = test
test: test-normal test-sanitize test-tsan
test-normal: build
	@echo "make test: skipped: the Windows build and its tests under Wine (make windows, make test-windows: the unit, engine, window, CAT and inhibit input tests, COM12 opened, the engine through clock steps, COM1 keyed at period boundaries from the zip and from the installed program, the installer), as their Qt kit takes some twenty minutes to build on two cores (CI runs them)"
	@cmake --build $(BUILD) -j $(JOBS) --target zarvo_tests
	cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS)
test-sanitize: deps
	@cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DZARVO_SANITIZE=ON -DZARVO_WERROR=$(WERROR) >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS) --target zarvo_tests
	cd $(SANITIZE_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j $(TEST_JOBS)
test-tsan: deps
	@cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DZARVO_THREAD_SANITIZE=ON -DZARVO_WERROR=$(WERROR) >/dev/null
	@$(NO_ASLR) cmake --build $(TSAN_BUILD) -j $(JOBS) --target zarvo_tests
	cd $(TSAN_BUILD) && $(TSAN_ENV) $(NO_ASLR) ctest --output-on-failure -j $(JOBS)
else
# A cross build's tests run through qemu-user: ctest runs each test program
# with the toolchain file's emulator, and scripts/foreign-binaries lets the
# machine start the arm64 programs that tests start in turn. Left out are the
# tests that need a display (the end-to-end tests, and the user's install,
# which starts the installed program on a virtual display) and those that
# rely on a call Debian 12's qemu-user (7.2) does not emulate; the recipe names
# these with the reason.
DISPLAY_TESTS := EndToEndTest\.|^Install\.UserHome|^MakeRun\.|^SetupDialogOnSmallScreenTest\.
# Qt's QProcess starts a program with clone(CLONE_PIDFD), which qemu 7.2
# refuses (EINVAL): the tests that start zarvo (--help too), rigctld (Test CAT too), rigctl,
# xdg-open, save_loop or a Free Pascal program.
QEMU_NO_CLONE_PIDFD := ^CommandLineTest\.|^DocumentsTest\.HelpNamesEveryOption|^MainWindowTest\.TheKeyingLogDialogShowsTheLastLinesAndFollowsNewOnes|^CatThroughRigctld\.|^RigctlServerTest\.(PttIsAnswered|AKeyThatTheInhibit|FrequencyModeVfoAndSplit|AKilledClient)|^SetupDialogCat\.TestCatReadsTheRigOrSaysWhyNot|^IniFileTest\.WriteRemovesOnlyLeftoversOfEndedSaves|^IniFreePascalTest\.|^IniSaveKillTest\.|^IniFullDiskTest\.|^IniLockedFolderTest\.|^FrontEndTest\.TheOtherProgramsPage
# qemu 7.2 answers the hidraw request HIDIOCGRAWINFO with ENOSYS itself
# instead of passing it on, so the test shim cannot emulate a CM108.
QEMU_NO_HIDRAW := ^Cm108LineTest\.

test: build
	@scripts/foreign-binaries $(ARCH)
	@cmake --build $(BUILD) -j $(JOBS) --target zarvo_tests
	@echo "make test ARCH=$(ARCH): skipped: tests that need a display ($(DISPLAY_TESTS))"
	@echo "make test ARCH=$(ARCH): skipped: tests that start a program, as qemu-user 7.2 refuses Qt's clone(CLONE_PIDFD) ($(QEMU_NO_CLONE_PIDFD))"
	@echo "make test ARCH=$(ARCH): skipped: the CM108 tests, as qemu-user 7.2 does not pass the hidraw request HIDIOCGRAWINFO on ($(QEMU_NO_HIDRAW))"
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -E '$(DISPLAY_TESTS)|$(QEMU_NO_CLONE_PIDFD)|$(QEMU_NO_HIDRAW)'
endif

# The everyday loop: the unit and window tests on the normal build, a few
# minutes on two cores. Tests labelled slow in tests/CMakeLists.txt (the
# end-to-end runs of the executable, the install and package tests) are left
# to `make test`.
check: build
	@cmake --build $(BUILD) -j $(JOBS) --target zarvo_tests
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --label-exclude slow

# Measures keying latency, idle CPU and start-up against plain Qt programs
# and prints one table (about three minutes; run it on an otherwise idle
# machine), then the settings file's saves and loads (a 30 MB file among them).
bench: configure
	@cmake --build $(BUILD) -j $(JOBS) --target zarvo_bench
	@$(BUILD)/bench/zarvo_bench
	@$(BUILD)/bench/bench_settings_save $(BUILD)
	@$(BUILD)/bench/bench_station
	@$(BUILD)/bench/bench_rigctl_server

# A cross build has no sanitizer builds: `make clean ARCH=arm64` leaves the
# machine's own alone.
clean:
	rm -rf $(BUILD) $(if $(CROSS),,$(SANITIZE_BUILD) $(TSAN_BUILD))

# `make fuzz` builds the settings file's fuzz target with clang (libFuzzer,
# AddressSanitizer, UndefinedBehaviorSanitizer) and runs it for FUZZ_SECONDS
# from the seed files in fuzz/corpus. New inputs it finds go to
# $(FUZZ_BUILD)/corpus, and an input that fails to $(FUZZ_BUILD)/crash-*.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: fuzz
fuzz: deps
	@cmake -S fuzz -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@mkdir -p $(FUZZ_BUILD)/corpus
	$(FUZZ_BUILD)/fuzz_ini -max_total_time=$(FUZZ_SECONDS) -dict=fuzz/ini.dict \
		-artifact_prefix=$(FUZZ_BUILD)/ $(FUZZ_BUILD)/corpus fuzz/corpus

# `make deb` builds the Debian package $(BUILD)/zarvo_<version>~deb<release>_<arch>.deb
# for the Debian release it is built on (12 or 13) with CPack
# (packaging/Packaging.cmake); install it with
# `sudo apt-get install ./$(BUILD)/zarvo_*.deb`. `make deb ARCH=arm64` (or
# armhf) builds build-arm64/zarvo_<version>~deb<release>_arm64.deb, which
# `scripts/check-arm-package arm64` installs and starts in an arm64 Debian
# root of that release.
deb: configure
	@cmake --build $(BUILD) -j $(JOBS) --target zarvo
	@cd $(BUILD) && cpack -G DEB

# `make install` installs ZARVO for the current user, without root, below
# PREFIX: the program's own folder $(PREFIX)/opt/zarvo (executable,
# ZLPortIO.sys, icons; the program writes its settings file zarvo.ini there
# while the folder is the user's own), the `zarvo` command in $(PREFIX)/bin,
# the desktop entry, icons, AppStream metadata and manual page below
# $(PREFIX)/share. The files it installed are recorded in the prefix itself
# (RECORD, which `make clean` leaves); `make uninstall` with the same PREFIX
# removes those, whichever build folder they came from, and leaves the
# settings file and every other prefix alone.
PREFIX ?= $(HOME)/.local
RECORD = $(PREFIX)/share/zarvo/installed-files.txt

.PHONY: install uninstall
install: build
	@cmake --install $(BUILD) --prefix "$(PREFIX)"
	@mkdir -p "$$(dirname "$(RECORD)")"
	@sort -u $(BUILD)/install_manifest.txt -o "$(RECORD)"

# Files already gone are skipped; the program folder and the record's folder
# go when nothing else is left in them.
uninstall:
	@test -f "$(RECORD)" || { echo "make uninstall: no $(RECORD), so nothing was installed into $(PREFIX) by make install" >&2; exit 1; }
	@xargs -r -d '\n' rm -fv -- < "$(RECORD)"
	@sed -n 's|/ZLPortIO\.sys$$||p' "$(RECORD)" | xargs -r -d '\n' rmdir --ignore-fail-on-non-empty -- 2>/dev/null || true
	@rm -f "$(RECORD)"
	@rmdir --ignore-fail-on-non-empty "$$(dirname "$(RECORD)")"

# `make windows` cross-builds ZARVO for 64-bit Windows with MinGW-w64 in
# $(WINDOWS_BUILD) (cmake/windows.cmake): first, once, the Qt kit that
# scripts/windows-qt-kit builds from Debian's qt6-base source (about half an hour
# on two cores; cached in ~/.cache/zarvo), then zarvo.exe, the installer
# $(WINDOWS_BUILD)/zarvo-<version>-win64-setup.exe and the zip
# $(WINDOWS_BUILD)/zarvo-<version>-win64.zip (scripts/install-deps windows).
# `make test-windows` runs the Windows tests under wine64 (scripts/wine-run):
# the unit, engine and window tests, a run of zarvo.exe keying COM1 on a
# virtual display, and the installer's install and uninstall
# (scripts/install-deps windows-test).
WINDOWS_BUILD ?= build-windows

.PHONY: windows windows-configure test-windows
windows-configure:
	@scripts/install-deps $(if $(filter test-windows,$(MAKECMDGOALS)),windows-test,windows)
	@kit=$$(scripts/windows-qt-kit) && \
	    cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/windows.cmake \
	        -DCMAKE_PREFIX_PATH="$$kit" -DCMAKE_BUILD_TYPE=Release -DZARVO_WERROR=$(WERROR) \
	        $(if $(filter test-windows,$(MAKECMDGOALS)),-DZARVO_GOOGLETEST_SOURCE="$$(scripts/windows-qt-kit googletest)") >/dev/null

windows: windows-configure
	@cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target zarvo_windows_packages

test-windows: windows
	@cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target zarvo_tests
	@echo "make test-windows: skipped: the Linux-only tests (tests/windows.cmake), the window's layout with Debian's fonts (test_window_looks), and the font and Linux device-name cases MainWindowTest.DevicesSectionNamesTheSerialDevice, MainWindowTest.TheKeyingLogDialogShowsTheLastLinesAndFollowsNewOnes (Open Folder through a stand-in for xdg-open), MainIcon.FiveBlackLettersFillTheWidthWithinTheMarginsAtEverySize, ClockMarksTest.MarksAndBandHideNoPixelOfTheTimeText"
	cd $(WINDOWS_BUILD) && ctest --output-on-failure -j $(JOBS)
