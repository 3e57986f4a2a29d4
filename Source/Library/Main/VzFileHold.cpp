/*
 * Fills one owned buffer with file bytes and keeps their count charged to an account while the
 * buffer lives. Handle, stream, path and callback reads all end in Fill, which has Take measure,
 * charge and allocate before the first piece is read; Reserve stops after Take. A failure in those
 * steps goes through Refuse, which undoes the charge and stores the sentence that Report logs
 * later. Separately, a thread-local pointer names the account for files opened inside a scope.
 */
#include "VzFileHold.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "VzASyncLoad.h"
#include "VzDecodeShare.h"
#include "VzHandle.h"

namespace VuZor {

namespace {

const FileHold_Account kDecodeShare = {DecodeShare_Take, DecodeShare_Give, DecodeShare_Limit, "for decoded media"};
// Take answers true whatever the limit, so PastAccount cannot arise here; Give is the plain
// share's, which keeps the count balanced.
const FileHold_Account kDecodeShareAlways = {[](int64_t bytes) {
                                               DecodeShare_TakeAnyway(bytes);
                                               return true;
                                             },
                                             DecodeShare_Give, DecodeShare_Limit, "for decoded media"};

// Rounds up, so a file one byte over 256 MiB prints as 257 and not as equal to its bound. An
// unmeasured size of -1 prints as 0.
long long MiB(int64_t bytes) { return static_cast<long long>((bytes + (1 << 20) - 1) >> 20); }


}  // namespace

const FileHold_Account& FileHold_DecodeShare() { return kDecodeShare; }
const FileHold_Account& FileHold_DecodeShareAlways() { return kDecodeShareAlways; }

namespace {
thread_local const FileHold_Account* t_openAccount = nullptr;
}  // namespace

// Scopes nest by remembering the pointer they replace, so they must end in reverse order on the
// thread that made them. Only the address is kept: the account has to outlive the scope.
FileHold_OpenScope::FileHold_OpenScope(const FileHold_Account& account) : outer_(t_openAccount) {
  t_openAccount = &account;
}
FileHold_OpenScope::~FileHold_OpenScope() { t_openAccount = outer_; }
const FileHold_Account& FileHold_OpenAccount() { return t_openAccount ? *t_openAccount : kDecodeShare; }

// The source loses buffer, charge and account together, so its destructor frees and gives back
// nothing. Its status is only copied and may still say Held with null Data.
FileHold::FileHold(FileHold&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      charged_(std::exchange(other.charged_, 0)),
      fileSize_(other.fileSize_),
      account_(std::exchange(other.account_, nullptr)),
      cut_(other.cut_),
      status_(other.status_),
      why_(std::move(other.why_)) {}

FileHold& FileHold::operator=(FileHold&& other) noexcept {
  if (this != &other) {
    // The old charge must go back to its own account before account_ is overwritten.
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    charged_ = std::exchange(other.charged_, 0);
    fileSize_ = other.fileSize_;
    account_ = std::exchange(other.account_, nullptr);
    cut_ = other.cut_;
    status_ = other.status_;
    why_ = std::move(other.why_);
  }
  return *this;
}

// Safe to repeat: pointer and charge are zeroed after use. Status, reason and measured size stay
// readable.
void FileHold::Release() {
  ::operator delete(data_);
  data_ = nullptr;
  size_ = 0;
  if (account_ && charged_ > 0) account_->Give(charged_);
  charged_ = 0;
  account_ = nullptr;
}

// Release clears account_, which is why the account comes in as a parameter; fileSize_ survives
// for the message.
FileHold_Status FileHold::Refuse(FileHold_Status status, const FileHold_Account& account, int64_t most) {
  Release();
  status_ = status;
  char why[256];
  why[0] = 0;
  const long long mib = MiB(fileSize_);
  switch (status) {
    case FileHold_Status::Held:
    case FileHold_Status::Missing: break;
    case FileHold_Status::Unreadable: std::snprintf(why, sizeof(why), "its file could not be read"); break;
    case FileHold_Status::TooLarge:
      std::snprintf(why, sizeof(why), "its file of %lld MiB is larger than a file read whole may be (%lld MiB)", mib,
                    MiB(most));
      break;
    case FileHold_Status::PastAccount:
      std::snprintf(why, sizeof(why), "its file of %lld MiB is more than is left of the %lld MiB %s", mib,
                    MiB(account.Limit()), account.Name);
      break;
    case FileHold_Status::NoMemory:
      std::snprintf(why, sizeof(why), "the system gave no memory for its file of %lld MiB", mib);
      break;
    case FileHold_Status::Ended:
      std::snprintf(why, sizeof(why), "its reading was stopped because the game is ending");
      break;
  }
  why_ = why;
  return status;
}

FileHold_Status FileHold::Take(int64_t size, const FileHold_Account& account, int64_t most, FileHold_Past past) {
  Release();
  cut_ = false;
  why_.clear();
  fileSize_ = size;
  const auto refuse = [&](FileHold_Status status) { return Refuse(status, account, most); };
  if (size < 0) return refuse(FileHold_Status::Unreadable);
  if (size > most) {
    if (past == FileHold_Past::Refuse) return refuse(FileHold_Status::TooLarge);
    // A 10 MiB file with `most` at 4 MiB goes on as 4 MiB, while fileSize_ still says 10. A
    // negative `most` counts as 0.
    size = std::max<int64_t>(most, 0);
    cut_ = true;
  }
  if (!account.Take(size)) return refuse(FileHold_Status::PastAccount);
  // Set only once the account has accepted, so a refusal above gives nothing back, and one below
  // returns exactly this charge.
  account_ = &account;
  charged_ = size;
  // Not cleared: the read fills it.
  data_ = static_cast<uint8_t*>(::operator new(static_cast<size_t>(size + FileHold_TailBytes), std::nothrow));
  if (!data_) return refuse(FileHold_Status::NoMemory);
  // A size of 0 is Held too, with a non-null buffer holding just the tail.
  size_ = size;
  std::memset(data_ + size, 0, static_cast<size_t>(FileHold_TailBytes));
  status_ = FileHold_Status::Held;
  return status_;
}

template <typename ReadPiece>
FileHold_Status FileHold::Fill(int64_t size, const FileHold_Account& account, int64_t most, FileHold_Past past,
                               ReadPiece&& read) {
  if (Take(size, account, most, past) != FileHold_Status::Held) return status_;
  // Take may have cut the size to `most`. From here 9 MiB would be read as 4, 4 and 1.
  size = size_;
  int64_t got = 0;
  while (got < size) {
    if (got > 0 && DecodeShare_EndPending()) return Refuse(FileHold_Status::Ended, account, most);
    const int64_t piece = std::min(size - got, FileHold_PieceBytes);
    const int64_t n = read(data_ + got, piece);
    // A count above the piece asked for is treated as a failed read, since size_ is built from
    // these counts.
    if (n < 0 || n > piece) return Refuse(FileHold_Status::Unreadable, account, most);
    got += n;
    if (n < piece) break;  // the file ends before the size it had: what it holds is what is read
  }
  // After a short read only size_ shrinks; charged_ keeps the measured amount, which Release
  // returns in full.
  size_ = got;
  // The zero tail moves to the new end, still inside the allocation because got never exceeds
  // size.
  std::memset(data_ + got, 0, static_cast<size_t>(FileHold_TailBytes));
  return status_;
}

FileHold_Status FileHold::ReadHandle(int handle, const FileHold_Account& account, int64_t most, FileHold_Past past) {
  // Under the background-load flag a read is only queued, to land in the buffer later: refused.
  if (System_GetAsyncLoadFlag()) {
    // Take, which normally resets these, is not reached on this path.
    cut_ = false;
    fileSize_ = -1;
    return Refuse(FileHold_Status::Unreadable, account, most);
  }
  return Fill(File_GetSize(handle), account, most, past, [handle](uint8_t* to, int64_t bytes) {
    return File_Read(to, static_cast<uint64_t>(bytes), handle);
  });
}

FileHold_Status FileHold::ReadStream(const STREAM_FUNCTIONS& table, uintptr_t stream, const FileHold_Account& account,
                                     int64_t most, FileHold_Past past) {
  int64_t size = -1;
  if (table.Seek && table.Tell && table.Read && table.Seek(stream, 0, SEEK_END) == 0) {
    size = table.Tell(stream);
    // Without the return to the start, reading would begin at the end, so a failed seek counts as
    // unmeasured.
    if (table.Seek(stream, 0, SEEK_SET) != 0) size = -1;
  }
  return Fill(size, account, most, past, [&table, stream](uint8_t* to, int64_t bytes) {
    // Elements of one byte make the returned count a byte count; a piece of at most 4 MiB fits 32
    // bits.
    return table.Read(to, 1, static_cast<uint32_t>(bytes), stream);
  });
}

FileHold_Status FileHold::ReadPath(const char16_t* path, const FileHold_Account& account, int64_t most,
                                   FileHold_Past past) {
  // Done here because the Missing return below passes through neither Take nor Refuse.
  Release();
  cut_ = false;
  why_.clear();
  fileSize_ = -1;
  const int handle = path ? File_OpenReadW(path, 0) : 0;
  if (handle == 0 || handle == -1) {
    status_ = FileHold_Status::Missing;
    return status_;
  }
  const FileHold_Status status = ReadHandle(handle, account, most, past);
  // Closed whatever the result; the hold has its own copy of the bytes.
  Handle_Delete(handle);
  return status;
}

FileHold_Status FileHold::ReadFrom(int64_t size, const std::function<int64_t(uint8_t*, int64_t)>& read,
                                   const FileHold_Account& account, int64_t most) {
  return Fill(size, account, most, FileHold_Past::Refuse, read);
}

FileHold_Status FileHold::Reserve(int64_t size, const FileHold_Account& account, int64_t most) {
  return Take(size, account, most, FileHold_Past::Refuse);
}

bool FileHold::Report(const char16_t* path) const {
  if (status_ == FileHold_Status::Held || status_ == FileHold_Status::Missing) return false;
  DecodeShare_Refuse(File_FullPathOf(path ? path : u"").c_str(), why_.c_str());
  return true;
}

}  // namespace VuZor
