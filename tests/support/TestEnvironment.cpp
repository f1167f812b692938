// The environment every test program starts with; values already set by the caller win.
#include <cstdlib>

extern "C" {
// Libraries that keep caches for the life of the process and free none of them at exit
// (fontconfig; D-Bus, which Qt's X11 platform opens); those are no leaks of ours, everything else
// still is.
const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }
const char* __ubsan_default_options() { return "print_stacktrace=1"; }
// The runtime's __tls_get_addr interceptor (GCC 12) can take a heap block of a dlopen'd library's
// dynamic TLS for an old glibc header and read a bogus range: the leak check's tracer then dies
// with signal 11 at exit, now and then, reporting no leak.
const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
// Races inside libraries we do not own are listed, with their reasons, in the suppression file.
const char* __tsan_default_options() { return "suppressions=" ZORV_TSAN_SUPPRESSIONS " second_deadlock_stack=1"; }
}

namespace {
struct TestEnvironment {
  TestEnvironment() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("ZORV_DATA_DIR", ZORV_SOURCE_DATA_DIR, 0);
    setenv("ZORV_BUILD_DIR", ZORV_TEST_BUILD_DIR, 0);
    setenv("ZORV_TESTBED_CLIP_CACHE", ZORV_TEST_BUILD_DIR "/testbed-clips", 0);
    // The audio editor's CD lookups stay on loopback: nothing listens on port 1, so they are
    // refused at once unless a test points them at its CDDB peer.
    setenv("WAVESMITH_CDDB_HOST", "127.0.0.1:1", 0);
  }
} const g_testEnvironment;
}  // namespace
