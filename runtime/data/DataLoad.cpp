// Whole-file reads of data files through the media library's file layer (folders and archives).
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

int Data_LoadFile(const std::string& path) {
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
  int handle = VuZor::File_OpenReadW(wide.c_str(), 0);
  if (handle == 0 || handle == -1) return 0;
  // Read to its end from the one open, whatever is put at the name meanwhile. The cursor is 32 bits
  // wide: larger files cannot be data files.
  std::vector<uint8_t> storage;
  const int read = RtSys_ReadOpenFile(handle, INT32_MAX, &storage, VuZor::File_GetSizeByPathW(wide.c_str()));
  const bool inArchive = VuZor::File_IsInArchive(handle) == 1;
  VuZor::Handle_Delete(handle);
  if (read != 1) return -1;
  Data_TakeBytes(std::move(storage), path);
  if (inArchive) FindArchive(path, &Data_File.archive, &Data_File.archiveInner);
  return 1;
}
