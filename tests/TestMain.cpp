// Every test runs headless unless the caller chose a driver (the Xvfb tests do), and every test
// program that starts the library takes its single-instance locks in a lock folder of its own, so
// a game running on the machine (or another test program) never makes it fail.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#ifdef VZ_TSAN
// ThreadSanitizer's suppressions for every test program: races it reports inside libraries it
// cannot see into. Mesa's software GL driver and FFmpeg's decoders hand work between their own
// threads with atomics of their own, which are not instrumented, so each hand-over looks like a
// race.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:swrast_dri.so\n"
         "called_from_lib:libgallium\n"
         "called_from_lib:libLLVM\n"
         "called_from_lib:libavcodec.so\n"
         "called_from_lib:libavutil.so\n"
         "called_from_lib:libavformat.so\n";
}
#endif

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  // A death-test child inherits its parent's folder.
  std::string made;
  if (!std::getenv("VZ_LOCK_DIR")) {
    char pattern[] = "/tmp/vz-test-locks-XXXXXX";
    if (mkdtemp(pattern)) {
      made = pattern;
      setenv("VZ_LOCK_DIR", pattern, 1);
    }
  }
  testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
  if (!made.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(made, ec);
  }
  return result;
}
