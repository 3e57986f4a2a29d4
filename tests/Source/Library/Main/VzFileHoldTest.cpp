// The one way a game file's bytes are held: measured from the open file before anything is
// allocated, refused past its bound or its account, charged while held (moves carry the charge),
// read in pieces that stop at a pending end, and a failed allocation a refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PrivateFolder.h"
#include "ShortOfMemory.h"
#include "VzASyncLoad.h"
#include "VzBase.h"
#include "VzDecodeShare.h"
#include "VzFile.h"
#include "VzFileHold.h"
#include "VzHandle.h"
#include "VzThread.h"
#include "vzplat/WinUser.h"

using namespace VuZor;
namespace fs = std::filesystem;

const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("vzfileholdtest");

namespace {

// An account of the test's own, with a limit it sets.
int64_t g_ownUsed = 0;
int64_t g_ownLimit = 0;
bool OwnTake(int64_t bytes) {
  if (bytes > g_ownLimit - g_ownUsed) return false;
  g_ownUsed += bytes;
  return true;
}
void OwnGive(int64_t bytes) { g_ownUsed -= bytes; }
int64_t OwnLimit() { return g_ownLimit; }
const FileHold_Account kOwn = {OwnTake, OwnGive, OwnLimit, "for the test"};

std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class FileHoldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Base_SetCharFormat(65001);
    File_SetUseArchive(0);
    File_SetStreamFunctionsW(nullptr);
    DecodeShare_ForgetRefusals();
    DecodeShare_TakeRefusal();
    fs::create_directories("hold");
    usedBefore_ = DecodeShare_Used();
  }
  void TearDown() override {
    vzplat::Process_SetTerminationSignalForTest(0);
    DecodeShare_SetLimit(-1);
    g_ownUsed = g_ownLimit = 0;
    EXPECT_EQ(DecodeShare_Used(), usedBefore_) << "a hold kept its charge after it went";
    File_SetUseArchive(1);
    fs::remove_all("hold");
  }
  static std::string Put(const std::string& name, const std::string& bytes) {
    const std::string path = fs::absolute("hold/" + name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // A file of `size` bytes that takes no room on the disk, its first bytes `start`.
  static std::string Sparse(const std::string& name, int64_t size, const std::string& start = "head") {
    const std::string path = Put(name, start);
    fs::resize_file(path, static_cast<uintmax_t>(size));
    return path;
  }
  int64_t usedBefore_ = 0;
};

// How a test reads a file: through a "File" handle, a stream of the file layer's table, by path, or
// from pieces the caller reads itself.
enum class Way { Handle, Stream, Path, From };

FileHold_Status ReadBy(Way way, FileHold* hold, const std::string& path, const FileHold_Account& account,
                       int64_t most = FileHold_MaxBytes, FileHold_Past past = FileHold_Past::Refuse) {
  const std::u16string wide = U16(path);
  switch (way) {
    case Way::Handle: {
      const int handle = File_OpenReadW(wide.c_str(), 0);
      EXPECT_GT(handle, 0);
      const FileHold_Status status = hold->ReadHandle(handle, account, most, past);
      Handle_Delete(handle);
      return status;
    }
    case Way::Stream: {
      const STREAM_FUNCTIONS* table = File_GetStreamFunctions();
      const uintptr_t stream = table->Open(wide.c_str(), 0, 1, 0);
      EXPECT_NE(stream, 0u);
      const FileHold_Status status = hold->ReadStream(*table, stream, account, most, past);
      table->Close(stream);
      return status;
    }
    case Way::Path: return hold->ReadPath(wide.c_str(), account, most, past);
    case Way::From: {
      EXPECT_EQ(past, FileHold_Past::Refuse);
      FILE* file = std::fopen(path.c_str(), "rb");
      EXPECT_NE(file, nullptr);
      int64_t largest = 0;
      const FileHold_Status status = hold->ReadFrom(
          static_cast<int64_t>(fs::file_size(path)),
          [&](uint8_t* to, int64_t bytes) {
            largest = std::max(largest, bytes);
            return static_cast<int64_t>(std::fread(to, 1, static_cast<size_t>(bytes), file));
          },
          account, most);
      EXPECT_LE(largest, FileHold_PieceBytes);
      std::fclose(file);
      return status;
    }
  }
  return FileHold_Status::Missing;
}

const Way kWays[] = {Way::Handle, Way::Stream, Way::Path, Way::From};

// The whole file is held, followed by zeros, charged to the share while held; a move carries the
// charge, and the last holder gives it back.
TEST_F(FileHoldTest, HoldsTheWholeFileChargedWhileHeld) {
  std::string bytes(3 * FileHold_PieceBytes / 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
  const std::string path = Put("whole.bin", bytes);
  for (Way way : kWays) {
    SCOPED_TRACE(static_cast<int>(way));
    FileHold hold;
    ASSERT_EQ(ReadBy(way, &hold, path, FileHold_DecodeShare()), FileHold_Status::Held);
    ASSERT_EQ(hold.Size(), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(hold.Data()), bytes.size()), bytes);
    for (int64_t i = 0; i < FileHold_TailBytes; ++i) EXPECT_EQ(hold.Data()[hold.Size() + i], 0);
    EXPECT_EQ(hold.Charged(), hold.Size());
    EXPECT_EQ(DecodeShare_Used() - usedBefore_, hold.Charged());
    EXPECT_TRUE(hold.Why().empty());

    FileHold moved(std::move(hold));
    EXPECT_EQ(hold.Data(), nullptr);
    EXPECT_EQ(hold.Charged(), 0);
    EXPECT_EQ(DecodeShare_Used() - usedBefore_, moved.Charged());
    FileHold assigned;
    ASSERT_EQ(ReadBy(way, &assigned, Put("small.bin", "abc"), FileHold_DecodeShare()), FileHold_Status::Held);
    assigned = std::move(moved);  // what `assigned` held goes back, `moved`'s charge comes along
    EXPECT_EQ(DecodeShare_Used() - usedBefore_, assigned.Charged());
    EXPECT_EQ(assigned.Size(), static_cast<int64_t>(bytes.size()));
    assigned.Release();
    EXPECT_EQ(DecodeShare_Used(), usedBefore_);
  }
}

// An empty file is held as nothing but its zero tail.
TEST_F(FileHoldTest, AnEmptyFileIsHeld) {
  FileHold hold;
  ASSERT_EQ(hold.ReadPath(U16(Put("empty.bin", "")).c_str()), FileHold_Status::Held);
  EXPECT_EQ(hold.Size(), 0);
  ASSERT_NE(hold.Data(), nullptr);
  EXPECT_EQ(hold.Data()[0], 0);
}

// Each refusal takes nothing, keeps nothing and says why; the caller's account is the one charged
// and the one that refuses.
TEST_F(FileHoldTest, RefusalsTakeNothingAndSayWhy) {
  const int64_t size = 40 << 20;
  const std::string big = Sparse("big.png", size);
  struct Case {
    const char* what;
    const FileHold_Account* account;
    int64_t shareLimit, ownLimit, most;
    FileHold_Status status;
    const char* why;
  } cases[] = {
      {"past the bound", &FileHold_DecodeShare(), -1, 0, size - 1, FileHold_Status::TooLarge,
       "its file of 40 MiB is larger than a file read whole may be (40 MiB)"},
      {"past the share", &FileHold_DecodeShare(), size - 1, 0, FileHold_MaxBytes, FileHold_Status::PastAccount,
       "its file of 40 MiB is more than is left of the 40 MiB for decoded media"},
      {"past the caller's account", &kOwn, -1, size - 1, FileHold_MaxBytes, FileHold_Status::PastAccount,
       "its file of 40 MiB is more than is left of the 40 MiB for the test"},
  };
  for (Way way : kWays)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " " + std::to_string(static_cast<int>(way)));
      DecodeShare_SetLimit(c.shareLimit < 0 ? -1 : usedBefore_ + c.shareLimit);
      g_ownLimit = c.ownLimit;
      FileHold hold;
      EXPECT_EQ(ReadBy(way, &hold, big, *c.account, c.most), c.status);
      EXPECT_EQ(hold.Status(), c.status);
      EXPECT_EQ(hold.Data(), nullptr);
      EXPECT_EQ(hold.Charged(), 0);
      EXPECT_EQ(hold.FileSize(), size);
      EXPECT_EQ(DecodeShare_Used(), usedBefore_);
      EXPECT_EQ(g_ownUsed, 0);
      EXPECT_EQ(hold.Why(), c.why);
    }
  // A file that fits the account exactly is held, charged there and not to the share.
  g_ownLimit = size;
  DecodeShare_SetLimit(-1);
  FileHold hold;
  ASSERT_EQ(ReadBy(Way::Handle, &hold, big, kOwn), FileHold_Status::Held);
  EXPECT_EQ(g_ownUsed, size);
  EXPECT_EQ(DecodeShare_Used(), usedBefore_);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(hold.Data()), 4), "head");
  hold.Release();
  EXPECT_EQ(g_ownUsed, 0);

  FileHold missing;
  EXPECT_EQ(missing.ReadPath(U16(fs::absolute("hold/none.png").string()).c_str()), FileHold_Status::Missing);
  EXPECT_FALSE(missing.Report(u"hold/none.png"));
}

// A reader that takes a file's start keeps its first bytes and knows there was more.
TEST_F(FileHoldTest, KeepFirstHoldsTheStartOfALargerFile) {
  const std::string path = Put("text.txt", "0123456789");
  for (Way way : {Way::Handle, Way::Stream, Way::Path}) {
    FileHold hold;
    ASSERT_EQ(ReadBy(way, &hold, path, FileHold_DecodeShare(), 4, FileHold_Past::KeepFirst), FileHold_Status::Held);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(hold.Data())), "0123");
    EXPECT_TRUE(hold.Cut());
    EXPECT_EQ(hold.Charged(), 4);
    ASSERT_EQ(ReadBy(way, &hold, path, FileHold_DecodeShare(), 10, FileHold_Past::KeepFirst), FileHold_Status::Held);
    EXPECT_FALSE(hold.Cut());
    EXPECT_EQ(hold.Size(), 10);
  }
}

// A pending end stops a read of more than one piece before its next piece, its charge given back;
// a file of one piece is still read whole.
TEST_F(FileHoldTest, APendingEndStopsAReadBetweenPieces) {
  const std::string large = Sparse("large.bmp", 3 * FileHold_PieceBytes + 1);
  const std::string piece = Sparse("piece.bmp", FileHold_PieceBytes);
  vzplat::Process_SetTerminationSignalForTest(SIGTERM);
  for (Way way : kWays) {
    SCOPED_TRACE(static_cast<int>(way));
    FileHold hold;
    EXPECT_EQ(ReadBy(way, &hold, large, FileHold_DecodeShare()), FileHold_Status::Ended);
    EXPECT_EQ(hold.Data(), nullptr);
    EXPECT_EQ(DecodeShare_Used(), usedBefore_);
    EXPECT_EQ(hold.Why(), "its reading was stopped because the game is ending");
    EXPECT_EQ(ReadBy(way, &hold, piece, FileHold_DecodeShare()), FileHold_Status::Held);
    EXPECT_EQ(hold.Size(), FileHold_PieceBytes);
  }
}

// The buffer is not cleared before the read: a large file whose read a pending end stops after
// its first piece brings no more than that piece into memory.
TEST_F(FileHoldTest, ABufferIsNotClearedBeforeItIsRead) {
  const std::string large = Sparse("untouched.bmp", FileHold_MaxBytes);
  auto kib = [](const char* field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
      if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::string(field).size()));
    return -1LL;
  };
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
  const long long rss = kib("VmRSS:");
  ASSERT_GT(rss, 0);
  vzplat::Process_SetTerminationSignalForTest(SIGTERM);
  FileHold hold;
  EXPECT_EQ(ReadBy(Way::Handle, &hold, large, FileHold_DecodeShare()), FileHold_Status::Ended);
  EXPECT_LT(kib("VmHWM:") - rss, 64 << 10);
}

// The share counted whatever is left of it takes a held file's bytes even past its limit, and
// gives them back when the hold goes.
TEST_F(FileHoldTest, TheAlwaysShareCountsWhatItHolds) {
  const std::string path = Sparse("map.mps", 2 << 20);
  DecodeShare_SetLimit(usedBefore_ + (1 << 20));
  {
    FileHold hold;
    ASSERT_EQ(hold.ReadPath(U16(path).c_str(), FileHold_DecodeShareAlways()), FileHold_Status::Held);
    EXPECT_EQ(DecodeShare_Used(), usedBefore_ + (2 << 20));
    EXPECT_FALSE(DecodeShare_Take(1));
  }
  EXPECT_EQ(DecodeShare_Used(), usedBefore_);
}

// Under the library's background-load flag a read would only be queued, to land later in a buffer
// the hold may have let go: refused.
TEST_F(FileHoldTest, AReadUnderTheBackgroundLoadFlagIsRefused) {
  const std::string path = Put("queued.txt", "0123456789");
  const int handle = File_OpenReadW(U16(path).c_str(), 0);
  ASSERT_GT(handle, 0);
  ASSERT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), 0);
  System_SetAsyncLoadFlag(1);
  FileHold hold;
  const FileHold_Status status = hold.ReadHandle(handle);
  System_SetAsyncLoadFlag(0);
  ASyncLoad_Terminate();
  EXPECT_EQ(status, FileHold_Status::Unreadable);
  EXPECT_EQ(hold.Data(), nullptr);
  EXPECT_EQ(hold.ReadHandle(handle), FileHold_Status::Held);
  EXPECT_EQ(hold.Size(), 10);
  Handle_Delete(handle);
}

// Room for a decoder's output is measured and charged as a file is, and no pending end stops it:
// nothing is read.
TEST_F(FileHoldTest, RoomForADecoderIsMeasuredAndCharged) {
  vzplat::Process_SetTerminationSignalForTest(SIGTERM);
  FileHold hold;
  ASSERT_EQ(hold.Reserve(3 * FileHold_PieceBytes), FileHold_Status::Held);
  EXPECT_EQ(hold.Size(), 3 * FileHold_PieceBytes);
  EXPECT_EQ(DecodeShare_Used() - usedBefore_, hold.Size());
  hold.Data()[hold.Size() - 1] = 7;
  EXPECT_EQ(hold.Data()[hold.Size()], 0);
  g_ownLimit = 100;
  EXPECT_EQ(hold.Reserve(101, kOwn), FileHold_Status::PastAccount);
  EXPECT_EQ(hold.Why(), "its file of 1 MiB is more than is left of the 1 MiB for the test");
  EXPECT_EQ(DecodeShare_Used(), usedBefore_);
  EXPECT_EQ(hold.Reserve(int64_t{1} << 40, kOwn), FileHold_Status::TooLarge);
  EXPECT_EQ(hold.FileSize(), int64_t{1} << 40);
  ASSERT_EQ(hold.Reserve(100, kOwn), FileHold_Status::Held);
  EXPECT_EQ(g_ownUsed, 100);
  hold.Release();
  EXPECT_EQ(g_ownUsed, 0);
}

// Memory the system does not give is a refusal, its charge given back.
TEST_F(FileHoldTest, AFailedAllocationIsARefusal) {
  const std::string path = Sparse("alloc.wav", 24 << 20);
  FileHold hold;
  {
    vztest::ShortOfMemory shortOfMemory(16 << 20);
    EXPECT_EQ(hold.ReadPath(U16(path).c_str()), FileHold_Status::NoMemory);
  }
  EXPECT_EQ(hold.Why(), "the system gave no memory for its file of 24 MiB");
  EXPECT_EQ(DecodeShare_Used(), usedBefore_);
  EXPECT_EQ(hold.ReadPath(U16(path).c_str()), FileHold_Status::Held);
}

// A refusal is said once for its path and reason, the path spelled with "/", and kept as the
// thread's refusal for the caller's report each time.
TEST_F(FileHoldTest, ARefusalIsReportedWithItsPathSpelledWithSlashes) {
  const std::string path = Sparse("said.png", 2 << 20);
  std::u16string backslashed = U16(path);
  for (char16_t& c : backslashed)
    if (c == u'/') c = u'\\';
  DecodeShare_SetLimit(usedBefore_ + (1 << 20));
  FileHold hold;
  ASSERT_EQ(hold.ReadPath(backslashed.c_str()), FileHold_Status::PastAccount);
  ASSERT_TRUE(hold.Report(backslashed.c_str()));
  EXPECT_EQ(DecodeShare_TakeRefusal(),
            path + " is not loaded: its file of 2 MiB is more than is left of the 1 MiB for decoded media.");
  ASSERT_TRUE(hold.Report(backslashed.c_str()));
  EXPECT_FALSE(DecodeShare_TakeRefusal().empty());
  std::ifstream in("Log.txt", std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string line = path + " is not loaded: its file of 2 MiB";
  const size_t first = log.find(line);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
}

}  // namespace
