// Every test runs headless unless the caller chose a driver (the Xvfb tests do), and every test
// program that starts the library takes its single-instance locks in a lock folder of its own, so
// a game running on the machine (or another test program) never makes it fail.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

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
