// What the library decodes for a game (pictures, movie frames, sounds) counts against a share of
// its own while it is held: a file of a few kilobytes can declare a gigabyte of pixels or samples.
// Each decoder reads the size a file declares from its header, refuses it past its kind's bound,
// takes the decoded bytes from this share before it allocates them and gives them back when the
// holder (a graph handle, a sound handle, a movie) goes. Its loops look at DecodeShare_EndPending.
#pragma once

#include <cstdint>
#include <string>

namespace VuZor {

// Room for a few hundred screen-sized pictures held at once, with the music and effects of a
// scene, while a game that declares more than a real one holds stays well under a gigabyte.
constexpr int64_t DecodeShare_DefaultLimit = int64_t{512} << 20;

// Takes `bytes` (0 or more); false, nothing taken, when that would pass the share. Any thread.
bool DecodeShare_Take(int64_t bytes);
void DecodeShare_Give(int64_t bytes);
// How many takes the share has refused on the calling thread: a load that failed while this grew
// was refused for what was left of the share, which may be more once something goes.
int64_t DecodeShare_RefusedTakes();
// Counts `bytes` whatever the share's limit: takes after it are refused until enough is given back.
void DecodeShare_TakeAnyway(int64_t bytes);
int64_t DecodeShare_Used();
int64_t DecodeShare_Limit();
// Tests set a smaller share; a negative value sets the default back.
void DecodeShare_SetLimit(int64_t bytes);

// What one decoded thing holds of the share, given back when it goes. Moves carry the charge.
class DecodeShare_Held {
 public:
  DecodeShare_Held() = default;
  DecodeShare_Held(const DecodeShare_Held&) = delete;
  DecodeShare_Held& operator=(const DecodeShare_Held&) = delete;
  DecodeShare_Held(DecodeShare_Held&& other) noexcept : bytes_(other.bytes_) { other.bytes_ = 0; }
  DecodeShare_Held& operator=(DecodeShare_Held&& other) noexcept {
    if (this != &other) {
      Release();
      bytes_ = other.bytes_;
      other.bytes_ = 0;
    }
    return *this;
  }
  ~DecodeShare_Held() { Release(); }

  int64_t Bytes() const { return bytes_; }
  // The holding becomes `to` bytes; false, nothing changed, when the growth does not fit.
  bool Resize(int64_t to) {
    if (to > bytes_ && !DecodeShare_Take(to - bytes_)) return false;
    if (to < bytes_) DecodeShare_Give(bytes_ - to);
    bytes_ = to;
    return true;
  }
  void Release() {
    DecodeShare_Give(bytes_);
    bytes_ = 0;
  }

 private:
  int64_t bytes_ = 0;
};

// A file refused before or while it was decoded: `path` (UTF-16, as the game named it, made whole
// by the caller where it can) and why (UTF-8, a sentence without its full stop). The log gets the
// line once per path and reason; the calling thread keeps the reason for whoever reports the
// failed load to the player (DecodeShare_TakeRefusal).
void DecodeShare_Refuse(const char16_t* path, const char* why);
// The last refusal on this thread as "PATH cannot be shown: WHY." (UTF-8), cleared; "" when none.
std::string DecodeShare_TakeRefusal();
// Forgets which refusals were logged (a new game, a test).
void DecodeShare_ForgetRefusals();

// True when the program is to end (a termination signal, or on the thread of the windows a close
// or a quit waiting): a decoder stops, as for a damaged file, so the end comes within a second.
bool DecodeShare_EndPending();

}  // namespace VuZor
