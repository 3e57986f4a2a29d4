/*
 * Creates fonts on demand, keeps their handles in FontTable, and loads the numbered icon images.
 * GameFont_SetupFallbacks picks the faces and the smoothing from the basic data. GameFont_Create
 * then fills the entry for a slot, outline, smoothing and size, while GameFont_Handle only reads
 * it and gives 0 for a font not yet created. GameFont_Delete empties all entries and can run
 * inside GameFont_Create, so handles must be fetched again after a creation. Text_BuildIconList
 * empties them too, then takes its icon names from a list file or, when that cannot be opened,
 * from the folder.
 */
#include "GameFont.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <set>

#include "BasicData.h"
#include "Globals.h"
#include "GraphicCache.h"
#include "RuntimeSystem.h"
#include "interpreter/CommandInterpreter.h"
#include "presentation/ScreenEffects.h"
#include "SystemState.h"
#include "TextUtil.h"
#include "VzFile.h"
#include "VzDecodeShare.h"
#include "VzFileHold.h"
#include "VzFont.h"
#include "VzHandle.h"
#include "interpreter/ErrorReport.h"
#include "RoVirozeru.h"

Game_FontTable FontTable;

namespace {

// While this is null, the library's own check answers.
GameFont_FaceCheck g_faceCheck = nullptr;

int8_t SettingByte(size_t n, int8_t fallback) {
  return n < BasicData.settingBytes.size() ? BasicData.settingBytes[n] : fallback;
}

std::string BasicFontName(int32_t slot) {
  // Strings 3 to 6 name the faces of slots 0 to 3. A missing one comes back empty, and
  // GameFont_SetupFallbacks puts the default face in its place.
  const size_t n = 3 + static_cast<size_t>(slot);
  return n < BasicData.strings.size() ? BasicData.strings[n] : std::string();
}

// The faces tried for a language, in order, and the one taken when none is installed.
struct LanguageFaces {
  std::vector<const char*> candidates;
  const char* fallback;
};

// False only for a language above 7, and `face` then keeps what it held. Values up to 1, negative
// ones included, take the Japanese faces.
bool ChooseDefaultFace(int32_t language, std::string* face) {
  static const LanguageFaces kJapanese = {{"Meiryo"}, "MS UI Gothic"};
  static const LanguageFaces kKorean = {{"Malgun Gothic", "Batang", "Gulim"}, "Malgun Gothic"};
  static const LanguageFaces kTraditional = {
      {"Microsoft JhengHei", "微軟正黑體", "PMingLiu", "新細明體"}, "Microsoft JhengHei"};
  static const LanguageFaces kSimplified = {{"Microsoft YaHei", "黑体", "SimHei", "KaiTi", "楷体", "SimSun",
                                             "宋体", "SimSun-ExtB", "中易宋体"},
                                            "Microsoft YaHei"};
  static const LanguageFaces kEnglish = {{"Arial", "Segoe UI", "Times New Roman", "MS Serif", "System"}, "Arial"};
  static const LanguageFaces kWestern = {{"Segoe UI", "Times New Roman", "MS Serif"}, "Arial"};
  const LanguageFaces* faces = language <= 1   ? &kJapanese
                               : language == 2 ? &kKorean
                               : language == 3 ? &kTraditional
                               : language == 4 ? &kSimplified
                               : language == 5 ? &kEnglish
                               : language <= 7 ? &kWestern
                                               : nullptr;
  if (!faces) return false;
  for (const char* candidate : faces->candidates) {
    if (GameFont_IsFaceInstalled(candidate, -1) != 0) {
      *face = candidate;
      return true;
    }
  }
  *face = faces->fallback;
  // The fallback is taken without a check, so it may name a face that is not installed.
  return true;
}

std::vector<int32_t>& HandleList(int32_t slot, int32_t outline, int32_t kind) {
  if (FontTable.handleLists.size() < GameFont_ListCount) FontTable.handleLists.resize(GameFont_ListCount);
  // Slot 2, outline 3 and kind 1 give 40 + 6 + 1 = 47; the highest index is 60 + 18 + 1 = 79. The
  // arguments must already be clamped, or the index would reach another font's list.
  return FontTable.handleLists[static_cast<size_t>(20 * slot + 2 * outline + kind)];
}

int32_t ListKind(int32_t smoothing) {
  // Any smoothing other than 0 and 1 means the kind chosen at set-up, so explicit and inherited
  // settings of the same kind share one list.
  return smoothing == 0 ? 0 : smoothing == 1 ? 1 : FontTable.smoothingKind;
}

// The leading integer of a text as the C library reads it: blanks, a sign, digits.
int32_t LeadingInteger(const std::string& text) { return std::atoi(text.c_str()); }

// Far above a real game's list (a short line for each of at most 10000 icons: a few hundred KiB).
constexpr int64_t kIconListMaxBytes = int64_t{1} << 20;

// The icon list through the file layer (folders and archives); false when it cannot be opened. One
// refused (said in the log) or that fails to read holds nothing.
bool ReadIconList(const std::string& path, VuZor::FileHold* file) {
  RtSys_SyncFileRoots();  // found from the game folder as it stands
  const std::u16string wide = RtSys_MultiByteToWide(65001, path.c_str(), path.size());
  const int handle = VuZor::File_OpenReadW(wide.c_str(), 0);
  if (handle == 0 || handle == -1) return false;
  // A list that is refused or cannot be read still returns true, so the caller sees an empty list
  // and does not turn to the folder.
  if (file->ReadHandle(handle, VuZor::FileHold_DecodeShare(), kIconListMaxBytes) != VuZor::FileHold_Status::Held) {
    file->Report(wide.c_str());
    file->Release();
  }
  VuZor::Handle_Delete(handle);
  return true;
}

// "?" stands for exactly one character; letter case does not count.
bool MatchesWildcard(const std::string& name, const std::string& pattern) {
  if (name.size() != pattern.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (pattern[i] == '?') continue;
    if (std::tolower(static_cast<unsigned char>(name[i])) != std::tolower(static_cast<unsigned char>(pattern[i])))
      return false;
  }
  return true;
}

struct IconFile {
  std::string name;
  int32_t number;
};

// The icons a list names, one a line up to its first NUL (CRs anywhere are dropped): a line names
// the icon of the number in its characters 5-8. Stops at a pending end.
std::vector<IconFile> IconsFromListFile(const VuZor::FileHold& file) {
  const char* const text = reinterpret_cast<const char*>(file.Data());
  // The data need not end in a NUL, so the search for one is bounded by the file size. A file that
  // holds nothing gives size 0 and no icons.
  const size_t size = text ? strnlen(text, static_cast<size_t>(file.Size())) : 0;
  std::vector<IconFile> icons;
  std::string line;
  for (size_t start = 0, lines = 0; start < size; ++lines) {
    if (lines % 4096 == 0 && VuZor::DecodeShare_EndPending()) break;
    const char* const found = static_cast<const char*>(std::memchr(text + start, '\n', size - start));
    const size_t end = found ? static_cast<size_t>(found - text) : size;
    line.clear();
    for (size_t i = start; i < end; ++i)
      if (text[i] != '\r') line += text[i];
    // A line too short to hold a number names no icon.
    if (line.size() > 4) {
      // "icon012.png" yields "012.", read as 12, and "icon1234.png" yields 1234, so one cut serves
      // names with three and with four digits.
      const int32_t number = LeadingInteger(line.substr(4, 4));
      if (number >= 0 && number < GameFont_IconCount) icons.push_back({"BasicData\\" + line, number});
    }
    // Steps over the newline. After a last line without one, start becomes size + 1 and the loop
    // ends.
    start = end + 1;
  }
  return icons;
}

// Scanned by path, never through the current folder, and in name order so that the numbers do
// not depend on the order a file system lists its entries in.
std::vector<IconFile> IconsFromFolder() {
  std::vector<std::string> names;
  RtSys_ListDirectory(
      Data_FolderPath + "BasicData",
      [](void* user, const std::string& name, bool isFolder) {
        if (!isFolder) static_cast<std::vector<std::string>*>(user)->push_back(name);
      },
      &names);
  std::sort(names.begin(), names.end());
  std::vector<IconFile> icons;
  for (const std::string& name : names)
    if (MatchesWildcard(name, "icon???.png")) icons.push_back({"BasicData\\" + name, LeadingInteger(name.substr(4, 3))});
  for (const std::string& name : names) {
    if (!MatchesWildcard(name, "icon????.png")) continue;
    const int32_t number = LeadingInteger(name.substr(4, 4));
    // Keeps a name such as "icon0042.png" from competing with "icon042.png" for number 42.
    if (number >= 1000) icons.push_back({"BasicData\\" + name, number});
  }
  return icons;
}

}  // namespace

int GameFont_IsFaceInstalled(const char* face, int charSet) {
  return g_faceCheck ? g_faceCheck(face, charSet) : VuZor::Font_IsFaceNameInstalled(face, charSet);
}

// Must be set before GameFont_SetupFallbacks, which chooses the default face through this check.
void GameFont_SetFaceCheck(GameFont_FaceCheck check) { g_faceCheck = check; }

void GameFont_ConstructTable() {
  // Resets the table alone: no font or image is released here.
  FontTable = Game_FontTable();
  FontTable.handleLists.resize(GameFont_ListCount);
}

void GameFont_SetupFallbacks() {
  Game_FontTable& t = FontTable;
  t.slotFaces.resize(4);
  for (int32_t i = 0; i < 4; ++i) t.slotFaces[static_cast<size_t>(i)] = BasicFontName(i);
  VuZor::Font_SetDefaultSize(10);
  VuZor::Font_SetDefaultThickness(5);
  // Only the last two digits count, so 105 selects language 5. A missing setting gives 1.
  const int32_t language = SettingByte(17, 1) % 100;
  ChooseDefaultFace(language, &t.defaultFace);
  t.textCodePage = 65001;
  SystemState.fontString = t.defaultFace;
  VuZor::Font_SetDefaultFontName(t.defaultFace.c_str(), 7);
  // Runs after the default face is chosen, since slots without a name of their own take it over.
  for (int32_t i = 0; i < 4; ++i) {
    if (t.slotFaces[static_cast<size_t>(i)].empty()) t.slotFaces[static_cast<size_t>(i)] = t.defaultFace;
    t.charSets[i] = 7;
  }
  // Entries made with the earlier faces and types must go: neither is part of the table key, so
  // GameFont_Create would take them for current.
  GameFont_Delete();
  t.textPercentage = 100;
  switch (SettingByte(14, 0)) {
    case 0:
      t.plainType = VZ_FONTTYPE_ANTIALIASING_8X8;
      t.outlineType = VZ_FONTTYPE_ANTIALIASING_EDGE_8X8;
      t.smoothingKind = 1;
      break;
    case 1:
      t.plainType = VZ_FONTTYPE_NORMAL;
      t.outlineType = VZ_FONTTYPE_EDGE;
      t.smoothingKind = 0;
      break;
    case 2:
      // The list kind stays as the last set-up left it.
      t.plainType = VZ_FONTTYPE_NORMAL;
      t.outlineType = VZ_FONTTYPE_EDGE;
      t.textPercentage = 200;
      break;
    default:
      // Any other setting keeps the earlier types and list kind, with textPercentage at 100.
      break;
  }
}

void GameFont_Create(int32_t slot, int32_t size, int32_t thickness, int32_t outline, int32_t smoothing) {
  Game_FontTable& t = FontTable;
  slot = std::clamp(slot, 0, 3);
  outline = std::clamp(outline, 0, 9);
  size = std::max(size, 0);
  VuZor::Font_SetCacheCharCount(170);
  const int32_t kind = ListKind(smoothing);
  const int32_t plain = smoothing == 0 ? VZ_FONTTYPE_NORMAL : smoothing == 1 ? VZ_FONTTYPE_ANTIALIASING_8X8 : t.plainType;
  const int32_t edged = smoothing == 0 ? VZ_FONTTYPE_EDGE : smoothing == 1 ? VZ_FONTTYPE_ANTIALIASING_EDGE_8X8 : t.outlineType;
  // Comes before the look-up, so once 101 fonts have been created the next call empties the table,
  // even if it asks for a font already there.
  if (t.createdCount > 100) GameFont_Delete();
  const size_t at = static_cast<size_t>(size);
  // Looked up afresh at each use, because GameFont_Delete may run between the check and the store
  // and cut the list back to its standard length.
  auto entry = [&]() -> int32_t& {
    std::vector<int32_t>& list = HandleList(slot, outline, kind);
    if (list.size() < at + 1) list.resize(at + 1, 0);
    return list[at];
  };
  // Thickness is not part of the key: the first font created for a size keeps its thickness until
  // the table is emptied.
  if (entry() != 0) return;
  const int32_t type = outline == 0 ? plain : edged;
  if (t.slotFaces.size() < 4) t.slotFaces.resize(4);
  std::string& face = t.slotFaces[static_cast<size_t>(slot)];
  auto create = [&]() {
    return VuZor::Font_CreateByName(face.c_str(), size, thickness, type, t.charSets[slot], outline, 0, -1);
  };
  int32_t handle = create();
  // The first failure drops all fonts and tries the same face once more; only a second failure is
  // reported.
  if (handle <= 0) {
    GameFont_Delete();
    handle = create();
  }
  if (handle <= 0) {
    App_ShowErrorMessage(true, face, "This font was not generable.", "");
    // `face` refers to the slot's entry, so the retry and all later sizes of this slot use the
    // default face.
    face = t.defaultFace;
    handle = create();
  }
  // A negative result is stored too. Being nonzero, it stops further attempts for this entry until
  // the table is emptied.
  entry() = handle;
  ++t.createdCount;
}

int32_t GameFont_Handle(int32_t slot, int32_t size, int32_t outline, int32_t smoothing) {
  slot = std::clamp(slot, 0, 3);
  outline = std::clamp(outline, 0, 9);
  // Unlike GameFont_Create, which raises a negative size to 0, this gives no font for it.
  if (size < 0) return 0;
  const std::vector<int32_t>& list = HandleList(slot, outline, ListKind(smoothing));
  return static_cast<size_t>(size) < list.size() ? list[static_cast<size_t>(size)] : 0;
}

void GameFont_Delete() {
  VuZor::Font_Reinitialize();
  FontTable.createdCount = 0;
  FontTable.handleLists.resize(GameFont_ListCount);
  // Zero marks an entry without a font. Lists that grew for larger sizes return to
  // GameFont_ListSize entries.
  for (std::vector<int32_t>& list : FontTable.handleLists) list.assign(GameFont_ListSize, 0);
}

void Text_BuildIconList() {
  Game_FontTable& t = FontTable;
  // Drops the fonts as well, so they must be created again after the icons are rebuilt.
  GameFont_Delete();
  for (int32_t handle : t.iconHandles)
    if (handle > 0) VuZor::Graphics_DeleteGraphHandle(handle, 0);
  // The handle list grows only as far as the highest number loaded, while widths and heights cover
  // all numbers. A reader must check its size before indexing it.
  t.iconHandles.clear();
  t.iconWidths.assign(GameFont_IconCount, 0);
  t.iconHeights.assign(GameFont_IconCount, 0);
  std::vector<IconFile> icons;
  {
    VuZor::FileHold listFile;
    icons = ReadIconList(Data_FolderPath + "BasicData\\EncodedIconList.xxxxx", &listFile) ? IconsFromListFile(listFile)
                                                                                        : IconsFromFolder();
  }
  // The last of the names of a number that loads is its icon: each number is loaded once, and each
  // name that did not load is not tried again.
  std::set<std::string> failed;
  for (auto icon = icons.rbegin(); icon != icons.rend(); ++icon) {
    // A pending end leaves the icons loaded so far in place and the others without a handle.
    if (VuZor::DecodeShare_EndPending()) break;
    const size_t n = static_cast<size_t>(icon->number);
    // Needed for names from the folder: "icon-12.png" fits the three-character pattern and gives
    // -12.
    if (icon->number < 0 || icon->number >= GameFont_IconCount) continue;
    if ((n < t.iconHandles.size() && t.iconHandles[n] > 0) || failed.count(icon->name)) continue;
    const int32_t handle = Gfx_LoadDividedGraphic(1, 1, nullptr, 1, icon->name);
    if (handle == -1) {
      failed.insert(icon->name);
      continue;
    }
    if (t.iconHandles.size() < n + 1) t.iconHandles.resize(n + 1, 0);
    t.iconHandles[n] = handle;
    int w = 0, h = 0;
    VuZor::Graphics_QueryGraphSize(handle, &w, &h);
    t.iconWidths[n] = w;
    t.iconHeights[n] = h;
  }
}

std::string GameFont_TextInputFaceName() {
  const Game_SystemState& s = SystemState;
  // The face in fontString serves text input only when element 4 of the font list exists and is 1;
  // otherwise the default face is used.
  if (s.fontList.size() > 4 && s.fontList[4] == 1 && !s.fontString.empty()) return s.fontString;
  return FontTable.defaultFace;
}
