// What a game's script makes the player hold (pictures with their filters and delayed commands,
// string variables, mask names, copies, parked work, the files it writes, the databases it fills)
// counts against one budget for the game. A command that would pass it is refused with a message
// and the game goes on, instead of the process meeting the machine's memory limit.
#pragma once

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

// Well under a common machine's memory, and far above what any game holds in these lists.
constexpr int64_t ScriptBudget_DefaultLimit = int64_t{512} << 20;

// Takes `bytes` (0 or more) from the budget; false, with nothing taken, when that would pass the
// limit. Safe from any thread.
bool ScriptBudget_Take(int64_t bytes);
// Gives back bytes a Take took.
void ScriptBudget_Give(int64_t bytes);
// A holding of `from` bytes becomes `to` bytes: takes the growth (false, nothing changed, when it
// does not fit) or gives back the shrink.
bool ScriptBudget_Resize(int64_t from, int64_t to);
// Counts bytes already held whatever the limit (a saved game loaded back): takes after it are
// refused until enough is given back.
void ScriptBudget_TakeAnyway(int64_t bytes);
int64_t ScriptBudget_Used();
int64_t ScriptBudget_Limit();
// Tests set a smaller limit; a negative value sets the default back.
void ScriptBudget_SetLimit(int64_t bytes);

// Why a command could not have what it asked for.
enum class ScriptBudget_Cause {
  Budget,  // it would pass the game's budget
  Memory,  // the machine gave no memory (an allocation threw)
  Disk,    // it would pass what a game may write to the disk
};

// Reports, through the runtime's error report, that `what` (UTF-8, a short name of the command
// or of what it would hold; null: "this command") was refused for `cause`: the command does not run and
// the game goes on. Reports of one cause within a frame are collapsed there. When even the report
// cannot get memory, a fixed line goes to standard error instead. Call it from the game's thread.
void ScriptBudget_Refuse(ScriptBudget_Cause cause, const char* what);
// The same for work named by a text of the message catalogue, looked up only then.
void ScriptBudget_Refuse(ScriptBudget_Cause cause, const char16_t* what);
// Take / Resize that report the refusal.
bool ScriptBudget_TakeOrRefuse(int64_t bytes, const char* what);
bool ScriptBudget_ResizeOrRefuse(int64_t from, int64_t to, const char* what);

// What one holding (a store of texts, a set of names, a database) has taken from the budget, given
// back when the holding goes. A copy charges what it holds, whatever the limit (takes after it are
// refused until enough is given back): the bytes it copied are held twice. A move takes the charge
// along.
class ScriptBudget_Held {
 public:
  ScriptBudget_Held() = default;
  ScriptBudget_Held(const ScriptBudget_Held& other) noexcept : bytes_(other.bytes_) { ScriptBudget_TakeAnyway(bytes_); }
  ScriptBudget_Held(ScriptBudget_Held&& other) noexcept : bytes_(other.bytes_) { other.bytes_ = 0; }
  ScriptBudget_Held& operator=(const ScriptBudget_Held& other) noexcept {
    if (this != &other) {
      Release();
      ScriptBudget_TakeAnyway(other.bytes_);
      bytes_ = other.bytes_;
    }
    return *this;
  }
  ScriptBudget_Held& operator=(ScriptBudget_Held&& other) noexcept {
    if (this != &other) {
      Release();
      bytes_ = other.bytes_;
      other.bytes_ = 0;
    }
    return *this;
  }
  ~ScriptBudget_Held() { Release(); }

  int64_t Bytes() const { return bytes_; }
  // The holding becomes `to` bytes; false, nothing changed, when the growth would pass the budget
  // (reported as `what`'s refusal; null: not reported).
  bool Resize(int64_t to, const char* what) {
    if (what ? !ScriptBudget_ResizeOrRefuse(bytes_, to, what) : !ScriptBudget_Resize(bytes_, to)) return false;
    bytes_ = to;
    return true;
  }
  // The holding is `to` bytes, whatever the limit (what a saved game brought back).
  void Recount(int64_t to) {
    Release();
    ScriptBudget_TakeAnyway(to);
    bytes_ = to;
  }
  // Holds `bytes` that were taken already, giving back what it held before.
  void Adopt(int64_t bytes) {
    Release();
    bytes_ = bytes;
  }
  void Release() {
    ScriptBudget_Give(bytes_);
    bytes_ = 0;
  }

 private:
  int64_t bytes_ = 0;
};

// While one lives, takes are measured as if nothing were held when it began: a save being loaded
// asks only for what it holds itself, as a fresh start would meet it. What is taken stays counted
// after it. One in another measures from its own start.
class ScriptBudget_Alone {
 public:
  ScriptBudget_Alone();
  ~ScriptBudget_Alone();
  ScriptBudget_Alone(const ScriptBudget_Alone&) = delete;
  ScriptBudget_Alone& operator=(const ScriptBudget_Alone&) = delete;

 private:
  int64_t outer_;
};

// What a game writes to the disk (text files, copies, CSV exports, screenshots, folders,
// downloads, saves and the files of the save-value command) has a bound of its own: files are not
// memory. Each file counts by its name (as the file layer finds it: letter case and separators
// aside) at what it holds now, and its name's length with it: a file written again counts only its
// growth. Four times what a game may hold: a game that fills its budget still saves it to four
// slots, and one with a large database (tens of MB) to every slot a load screen shows, while a game
// that writes file after file stops well before a disk that holds games is full.
constexpr int64_t ScriptBudget_DefaultDiskLimit = int64_t{2} << 30;
// True when `path` may now hold `bytes`, counted so; false (reported as `what`'s refusal, with
// nothing counted) when that would pass the bound. The table of names is memory and counts
// against the budget too. Forget starts the count anew (a new game in the same process).
bool ScriptBudget_TakeFileBytes(const std::string& path, int64_t bytes, const char* what);
// The same without a word, from any thread: false with the cause for the game's thread to tell.
bool ScriptBudget_CountFileBytes(const std::string& path, int64_t bytes, ScriptBudget_Cause* refused);
// The most bytes `path` may now hold within the bound (negative: not even an empty file): a writer
// that builds its file stops building past it, and the count of what it built refuses it.
int64_t ScriptBudget_FileRoom(const std::string& path);
void ScriptBudget_ForgetFiles();
int64_t ScriptBudget_DiskUsed();
// What the table of written names holds of the budget.
int64_t ScriptBudget_FileNamesHeld();
int64_t ScriptBudget_DiskLimit();
// Tests set a smaller bound; a negative value sets the default back.
void ScriptBudget_SetDiskLimit(int64_t bytes);

// Runs `work` (a command, a filter, a load); an allocation that fails inside it (std::bad_alloc,
// or std::length_error for a size no container can hold) is reported as `what`'s failure and
// gives false. Whatever `work` had made stays as its containers left it.
template <class Work>
bool ScriptBudget_Guard(const char* what, Work&& work) {
  try {
    std::forward<Work>(work)();
    return true;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  ScriptBudget_Refuse(ScriptBudget_Cause::Memory, what);
  return false;
}
// The same for a step of the frame outside the commands: what cannot get memory ends the step,
// reported as the rest of the frame, and the game goes on with the next frame.
template <class Work>
bool ScriptBudget_GuardFrame(Work&& work) {
  try {
    std::forward<Work>(work)();
    return true;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  ScriptBudget_Refuse(ScriptBudget_Cause::Memory, u"このフレームの残り");
  return false;
}
