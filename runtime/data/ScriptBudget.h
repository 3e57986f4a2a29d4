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

#include "RuntimeSystem.h"

namespace VuZor {
struct FileHold_Account;
}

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
// The budget as the account of a file held whole (VuZor::FileHold) for the game's script: a file a
// command reads (a text, a CSV, a save) is charged once, by what holds it.
const VuZor::FileHold_Account& ScriptBudget_Account();

// Why a command could not have what it asked for.
enum class ScriptBudget_Cause {
  Budget,  // it would pass the game's budget
  Memory,  // the machine gave no memory (an allocation threw)
  Disk,    // it would pass what a game may write to the disk
  Floor,   // it would leave the disk less free room or fewer free inodes than the player keeps
};

// Reports, through the runtime's error report, that `what` (UTF-8, a short name of the command
// or of what it would hold; null: "this command") was refused for `cause`: the command does not run and
// the game goes on. Reports of one cause within a frame are collapsed there. When even the report
// cannot get memory, a fixed line goes to standard error instead. Call it from the game's thread.
void ScriptBudget_Refuse(ScriptBudget_Cause cause, const char* what);
// The line that report shows (it may throw std::bad_alloc), for a caller that tells it its own way.
std::string ScriptBudget_RefusalText(ScriptBudget_Cause cause, const char* what);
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
// memory. It counts what lands on the disk, whatever the names: each file by what it is there (its
// device and inode: a name in another letter case that is another file counts apart, and a rename
// takes the count along) at its bytes rounded up to the file system's blocks, at least one block
// (its inode and its entry in the folder), and each folder a write makes at one block. A file
// written again counts only its growth. Four times what a game may hold: a game that fills its
// budget still saves it to four slots, and one with a large database (tens of MB) to every slot a
// load screen shows, while a game that writes file after file stops well before a disk that holds
// games is full. The count goes on in the program the game's restart starts (see
// ScriptBudget_CarriedVariable).
constexpr int64_t ScriptBudget_DefaultDiskLimit = int64_t{2} << 30;
// Beside the bound, no game write leaves its file system with less free room or fewer free inodes
// than a floor: the share of it that the system journal keeps free (15%, at most 4 GiB), and as
// much of its inodes (at most one for each 4 KiB of that room). It is measured on the disk at each
// write, so neither a restart nor a new start of the player resets it.
constexpr int64_t ScriptBudget_FloorPercent = 15;
constexpr int64_t ScriptBudget_FloorMostBytes = int64_t{4} << 30;
constexpr int64_t ScriptBudget_FloorMostInodes = ScriptBudget_FloorMostBytes / 4096;

// One write of the game's: counted before anything of it is made, then settled by what landed.
class ScriptBudget_DiskWrite {
 public:
  enum Kind { File, Folder };
  // A file of `bytes` at `path` (a path of the game folder or the write folder as the file layer
  // takes it), or with Folder the folder `path`, each with the folders missing on its way.
  ScriptBudget_DiskWrite(std::string path, int64_t bytes, Kind kind = File);
  ~ScriptBudget_DiskWrite() { Settle(); }
  ScriptBudget_DiskWrite(const ScriptBudget_DiskWrite&) = delete;
  ScriptBudget_DiskWrite& operator=(const ScriptBudget_DiskWrite&) = delete;

  // Counts the write: true when it may be made. False with the cause, nothing counted, when it
  // would pass the bound or the floor or the table of files finds no memory: make nothing of it,
  // not even its folders. Safe from any thread.
  bool Take(ScriptBudget_Cause* refused);
  // The same, a refusal reported as `what`'s (from the game's thread).
  bool TakeOrRefuse(const char* what);
  // Once the write is made (or failed): what stands at the path now is counted in place of what
  // was asked (taking over the count of the file it replaced), and so are the folders made on its
  // way. The destructor settles a write not settled yet.
  void Settle();

 private:
  std::string path_;
  int64_t bytes_;
  Kind kind_;
  bool taken_ = false;
  RtSys_DiskPlace before_;
  int64_t pending_ = 0;  // what Take counted until Settle
  int64_t entry_ = 0;    // the budget a new file's entry in the table takes, taken by Take
};

// How a refusal for the floor names the file at `path` that the game named `what`: the floor is the
// disk's, so a file outside the game folder (the save path) goes by its full path; one inside by
// its name there, as reports show those.
std::string ScriptBudget_FloorName(const std::string& path, const char* what);

void ScriptBudget_ForgetFiles();
int64_t ScriptBudget_DiskUsed();
// What the table of written files holds of the budget.
int64_t ScriptBudget_WrittenFilesHeld();
int64_t ScriptBudget_DiskLimit();
// Tests set a smaller bound; a negative value sets the default back.
void ScriptBudget_SetDiskLimit(int64_t bytes);
// The floor every game write keeps: bytes and inodes free on its file system, or with negative
// values the share above. The player and the tools that play a game keep the share from their
// start (as they raise the file wall); until a program says so there is none, and tests set their
// own.
void ScriptBudget_SetDiskFloor(int64_t bytes, int64_t inodes);
// The floor kept now on a file system of `totalBytes` and `totalInodes`.
void ScriptBudget_DiskFloor(int64_t totalBytes, int64_t totalInodes, int64_t* bytes, int64_t* inodes);

// The game's restart carries the count into the program it starts, in this variable of its
// environment: a game has no way to change that, nor to start a program without it.
constexpr const char* ScriptBudget_CarriedVariable = "VZ_GAME_WRITTEN";
// The count as text for the restarted program: its total and the files it knows (the largest, as
// many as the variable holds well; the others count on as part of the total).
std::string ScriptBudget_DiskCountToCarry();
// A start takes over what the program before the restart carried (null or a text it cannot read:
// nothing). What is carried counts whatever the bound and the budget.
void ScriptBudget_TakeOverDiskCount(const char* carried);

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
