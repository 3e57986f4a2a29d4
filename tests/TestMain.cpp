// Every test runs headless unless the caller chose a driver (the Xvfb tests do), and every test
// program that starts the library takes its single-instance locks in a lock folder of its own, so
// a game running on the machine (or another test program) never makes it fail. Its temporary files
// go to a folder of its own, removed at its end, which is also its current folder: what a test
// writes beside itself (the library's "Log.txt", a fixture's files) never meets another test
// program's, wherever and however many run at once.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "TempFolder.h"

#ifdef VZ_TSAN
// ThreadSanitizer's suppressions for every test program: races it reports inside libraries it
// cannot see into. Mesa's software GL driver and FFmpeg's decoders hand work between their own
// threads with atomics of their own, which are not instrumented, so each hand-over looks like a
// race. GLib's locks and reference counts are futexes and atomics of its own too: the input
// method's bus connection (GIO's worker thread) frees and reads its messages under them. GLib and
// GIO are passed over only in reports of memory they touch, not in all they call: GLib's recursive
// lock ends in a tail call to the unlock, which would be seen without the lock before it. LLVM
// (Mesa's compiler) is not passed over for that reason: the unwinder's lock is released by a tail
// call from it, and a lock whose release is not seen stays held for ever.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:swrast_dri.so\n"
         "called_from_lib:libgallium\n"
         "called_from_lib:libavcodec.so\n"
         "called_from_lib:libavutil.so\n"
         "called_from_lib:libavformat.so\n"
         "race:libglib-2.0.so\n"
         "race:libgio-2.0.so\n";
}
#endif

int main(int argc, char** argv) {
  // The session that starts the tests is none of theirs: a desktop's display or bus reached from a
  // headless test loads the bus library (whose buffer the leak checker reports) and the desktop's
  // input method, and a test would answer differently there than on a machine without them. Only
  // the Xvfb tests, which name their driver, keep the display their own server gave them.
  if (!std::getenv("SDL_VIDEODRIVER")) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
  }
  for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XMODIFIERS", "SDL_IM_MODULE"}) unsetenv(name);
  // The desktop's input method is found by a file of the user's even without a display; the tests
  // that want one start a bus of their own and name it.
  setenv("IBUS_ADDRESS", "unix:path=/nonexistent/ibus", 1);
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  testing::InitGoogleTest(&argc, argv);
  // Everything the program and what it starts put in the temporary folder goes in one of its own,
  // removed at its end: a test's folders, the library's temporary copies, and the folders of a
  // death-test child, which ends without cleaning up and inherits the folder (and the locks).
  std::unique_ptr<vztest::TempFolder> own;
  if (GTEST_FLAG_GET(internal_run_death_test).empty()) {
    own = std::make_unique<vztest::TempFolder>("vz-test");
    if (!own->empty()) {
      setenv("TMPDIR", own->path().c_str(), 1);
      setenv("TEST_TMPDIR", own->path().c_str(), 1);  // the framework's captured output
      std::error_code ec;
      if (!std::getenv("VZ_LOCK_DIR") && std::filesystem::create_directory(*own / "locks", ec))
        setenv("VZ_LOCK_DIR", (*own / "locks").c_str(), 1);
      if (own->Enter()) setenv(vztest::kJoinedFolder, own->path().c_str(), 1);
    }
  } else if (const char* parent = std::getenv(vztest::kJoinedFolder)) {
    // A death-test child starts again in the folder the program was started in.
    std::error_code ec;
    std::filesystem::current_path(parent, ec);
  }
  const int result = RUN_ALL_TESTS();
  // A failing program keeps what its failures name for inspection (and says where); the lock
  // folder alone is nothing to look at.
  if (own && result != 0) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(own->path(), ec))
      if (entry.path().filename() != "locks") {
        std::fprintf(stderr, "The test program's temporary folder %s is kept.\n", own->string().c_str());
        own->KeepWhen([] { return true; });
        break;
      }
  }
  return result;
}
