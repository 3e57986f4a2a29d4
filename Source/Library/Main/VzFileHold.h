// The one way the player holds a game file's bytes whole (a picture's file, a sound read whole, a
// map, a save, a text or a CSV a script reads, a picture inside a text). A file of a few kilobytes
// on the disk can stand for a gigabyte (a sparse file, an archive entry that says so), so:
//   - its size is measured from the open handle or stream before anything is allocated, and a file
//     past the hold's bound is refused unread;
//   - its bytes are charged to an account (the decode share unless the caller passes another, such
//     as the runtime's script budget) before they are read, and stay charged while the hold keeps
//     them: a move carries the charge along, Release and the destructor give it back;
//   - the read goes in pieces of FileHold_PieceBytes; before each piece after the first it looks at
//     a pending end (DecodeShare_EndPending), which stops it: a file of one piece is always read
//     whole, so the files a game reads as it ends are still read;
//   - the buffer is not cleared before the read, and memory the system does not give is a refusal
//     like the others, never an abort.
// Each refusal leaves its reason (Why) for the log; Report says it once with the file's path.
//
//   VuZor::FileHold hold;
//   if (hold.ReadHandle(handle) != VuZor::FileHold_Status::Held) { hold.Report(path); return -1; }
//   Decode(hold.Data(), hold.Size());   // hold.Data() stays valid, and charged, while `hold` lives
//
// Any thread; one hold is used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "VzFile.h"

namespace VuZor {

// Where what a hold keeps is charged. Take is false, nothing taken, when the bytes do not fit.
struct FileHold_Account {
  bool (*Take)(int64_t bytes);
  void (*Give)(int64_t bytes);
  int64_t (*Limit)();
  const char* Name;  // ends the refusal: "... more than is left of the 512 MiB <Name>"
};
// The library's share for decoded media, the account a hold uses unless told otherwise.
const FileHold_Account& FileHold_DecodeShare();
// The same share, counted whatever is left of it, for a file the game cannot go on without (its
// maps, databases and events): it is read, and what decodes while it is held is refused instead.
const FileHold_Account& FileHold_DecodeShareAlways();

// While one lives, what the file layer holds for a file opened on this thread (a packed file of an
// archive, decoded as it opens) is charged to `account`, the account of the reader that opens it:
// a file the game cannot go on without is not refused for what its pictures hold.
class FileHold_OpenScope {
 public:
  explicit FileHold_OpenScope(const FileHold_Account& account);
  ~FileHold_OpenScope();
  FileHold_OpenScope(const FileHold_OpenScope&) = delete;
  FileHold_OpenScope& operator=(const FileHold_OpenScope&) = delete;

 private:
  const FileHold_Account* outer_;
};
// The account of the innermost scope on this thread, else the decode share.
const FileHold_Account& FileHold_OpenAccount();

// No file a real game reads whole comes near this: its largest pictures (8192 x 4096) stored
// uncompressed at 16 bits a channel are 256 MiB, sounds decoded whole hold at most 64 MiB, and
// maps, saves and texts are a few megabytes. Above it nothing is read.
constexpr int64_t FileHold_MaxBytes = int64_t{256} << 20;
// What one step of a read takes: a few milliseconds from the page cache, so a pending end is seen
// well within a second even on a slow disk.
constexpr int64_t FileHold_PieceBytes = int64_t{4} << 20;
// The bytes are followed by this many zero bytes, not counted in Size (nor charged): a text can be
// read as a terminated string, a reader may look a little past the end.
constexpr int64_t FileHold_TailBytes = 16;

enum class FileHold_Status {
  Held,        // the whole file is held (or, with FileHold_Past::KeepFirst, its first `most` bytes)
  Missing,     // ReadPath: no such file (or one outside the game's folders)
  Unreadable,  // the size could not be measured, or a read failed
  TooLarge,    // the file is larger than `most`
  PastAccount, // its bytes do not fit what is left of the account
  NoMemory,    // the system gave no memory for it
  Ended,       // a pending end stopped the read
};

// What a read does with a file larger than `most`: refuses it unread (TooLarge), or holds its first
// `most` bytes and notes that there was more (Cut), for a reader that takes only a file's start.
enum class FileHold_Past { Refuse, KeepFirst };

class FileHold {
 public:
  FileHold() = default;
  FileHold(const FileHold&) = delete;
  FileHold& operator=(const FileHold&) = delete;
  FileHold(FileHold&& other) noexcept;
  FileHold& operator=(FileHold&& other) noexcept;
  ~FileHold() { Release(); }

  // Reads the file just opened as `handle` (File_OpenRead) to its end; the handle stays open. What the hold kept before is let go first, whatever the result.
  FileHold_Status ReadHandle(int handle, const FileHold_Account& account = FileHold_DecodeShare(),
                             int64_t most = FileHold_MaxBytes, FileHold_Past past = FileHold_Past::Refuse);
  // The same through a stream just opened from a table of the file layer (File_GetStreamFunctions()
  // for the current one); it is measured by seeking to its end and back to its start.
  FileHold_Status ReadStream(const STREAM_FUNCTIONS& table, uintptr_t stream,
                             const FileHold_Account& account = FileHold_DecodeShare(),
                             int64_t most = FileHold_MaxBytes, FileHold_Past past = FileHold_Past::Refuse);
  // Opens `path` through the file layer (File_OpenReadW: folders and archives), reads it, closes it.
  FileHold_Status ReadPath(const char16_t* path, const FileHold_Account& account = FileHold_DecodeShare(),
                           int64_t most = FileHold_MaxBytes, FileHold_Past past = FileHold_Past::Refuse);
  // The same for `size` bytes the caller finds itself (a part of an archive): `read` writes the next
  // piece of at most `bytes` at `to` and returns how many it wrote, -1 when it fails.
  FileHold_Status ReadFrom(int64_t size, const std::function<int64_t(uint8_t* to, int64_t bytes)>& read,
                           const FileHold_Account& account = FileHold_DecodeShare(), int64_t most = FileHold_MaxBytes);
  // Room for `size` bytes that the caller writes (a decoder's output), measured and charged as a
  // file's bytes are; nothing is read and the bytes are not cleared.
  FileHold_Status Reserve(int64_t size, const FileHold_Account& account = FileHold_DecodeShare(),
                          int64_t most = FileHold_MaxBytes);

  const uint8_t* Data() const { return data_; }
  uint8_t* Data() { return data_; }
  int64_t Size() const { return size_; }
  // With FileHold_Past::KeepFirst: the file held more than what was kept.
  bool Cut() const { return cut_; }
  // What the hold has taken from its account: its bytes.
  int64_t Charged() const { return charged_; }
  // The size the file had when it was measured (-1 when it could not be).
  int64_t FileSize() const { return fileSize_; }
  FileHold_Status Status() const { return status_; }
  // Why the last read did not hold the file: a sentence without its full stop, "" when it did.
  const std::string& Why() const { return why_; }
  // Logs the last refusal once for `path` (as the game named it; "/" separates its parts in the
  // line) through DecodeShare_Refuse, which also keeps it as the thread's refusal for whoever reports
  // the failed load. False, nothing said, when the file was held or is missing.
  bool Report(const char16_t* path) const;

  // Lets the bytes go and gives their charge back.
  void Release();

 private:
  // Measures `size`, charges it and allocates it: Held with nothing in it yet, or the refusal.
  FileHold_Status Take(int64_t size, const FileHold_Account& account, int64_t most, FileHold_Past past);
  template <typename ReadPiece>
  FileHold_Status Fill(int64_t size, const FileHold_Account& account, int64_t most, FileHold_Past past,
                       ReadPiece&& read);
  FileHold_Status Refuse(FileHold_Status status, const FileHold_Account& account, int64_t most);

  uint8_t* data_ = nullptr;
  int64_t size_ = 0;
  int64_t charged_ = 0;
  int64_t fileSize_ = -1;
  const FileHold_Account* account_ = nullptr;
  bool cut_ = false;
  FileHold_Status status_ = FileHold_Status::Missing;
  std::string why_;
};

}  // namespace VuZor
