// Whole-file reads of data files through the media library's file layer (folders and archives).
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "DataReader.h"
#include "Globals.h"
#include "RuntimeSystem.h"
#include "VzFile.h"
#include "VzHandle.h"

namespace {

// The archive that stands for a folder on the file's way from the game folder, taken as the file
// layer takes it: the first whose file is there. The rest of the path is the file's name in it.
void FindArchive(const std::string& path, std::string* archive, std::string* inner) {
  const std::string& root = Game_FolderPath;
  const size_t from = !root.empty() && path.compare(0, root.size(), root) == 0 ? root.size() : 0;
  for (size_t slash = path.find('/', from); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string candidate = path.substr(0, slash) + Data_ArchiveExtension;
    if (slash > from && RtSys_FileExists(candidate)) {
      *archive = candidate;
      *inner = path.substr(slash + 1);
      return;
    }
  }
}

}  // namespace

namespace {

// Maps and databases are a few megabytes: the largest map (500 x 500 tiles in three layers of four
// bytes, 3 MiB) with thousands of events stays far below this.
constexpr int64_t kGameDataMaxBytes = int64_t{64} << 20;

// With `charge`, a file of more than `most` bytes is not read, and its bytes are taken from the
// budget before it is.
int LoadFile(const std::string& path, int64_t most, bool charge) {
  Data_FreeFile();
  Data_File.fileName = path;
  Data_File.cursor = 0;
  Data_File.overrun = 0;
  // A data file, or a save, is read only from inside the folder that holds it, wherever links point:
  // the file layer finds one reached through a link leading out as a file that is not there.
  RtSys_SyncFileRoots();
  // The path is the runtime's UTF-8 text: the library's char functions would take it in their
  // own char format, so it goes to the wide ones.
  const std::u16string wide = RtSys_MultiByteToWide(65001, path.c_str(), path.size());
  // A packed file of an archive is decoded as it opens, charged where this reader holds the file.
  const VuZor::FileHold_Account& account = charge ? ScriptBudget_Account() : VuZor::FileHold_DecodeShareAlways();
  int handle;
  {
    const VuZor::FileHold_OpenScope scope(account);
    handle = VuZor::File_OpenReadW(wide.c_str(), 0);
  }
  if (handle == 0 || handle == -1) return 0;
  // The size is the open file's, whatever is put at the name meanwhile; what is read stops there.
  // The cursor is 32 bits wide: larger files cannot be data files.
  VuZor::FileHold hold;
  const VuZor::FileHold_Status status =
      hold.ReadHandle(handle, account, charge ? most : kGameDataMaxBytes);
  const bool inArchive = VuZor::File_IsInArchive(handle) == 1;
  VuZor::Handle_Delete(handle);
  if (charge && status == VuZor::FileHold_Status::TooLarge) return Data_LoadTooLarge;  // the caller tells it
  if (charge && status == VuZor::FileHold_Status::PastAccount) return Data_LoadPastBudget;
  if (charge && status == VuZor::FileHold_Status::Ended) return Data_LoadEnded;
  if (status != VuZor::FileHold_Status::Held) {
    hold.Report(wide.c_str());
    return -1;
  }
  Data_TakeBytes(std::vector<uint8_t>(), path);
  Data_File.hold = std::move(hold);
  Data_File.bytes = Data_File.hold.Data();
  Data_File.size = static_cast<int32_t>(Data_File.hold.Size());
  if (inArchive) FindArchive(path, &Data_File.archive, &Data_File.archiveInner);
  return 1;
}

}  // namespace

int Data_LoadFile(const std::string& path) { return LoadFile(path, INT32_MAX, false); }

int Data_LoadFileCharged(const std::string& path, int64_t most) {
  return LoadFile(path, std::min<int64_t>(most, INT32_MAX), true);
}
