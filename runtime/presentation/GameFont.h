// The runtime's fonts and icons (`Game_FontTable`): font handles of the media library made on
// demand per slot, outline, smoothing kind and size and kept until the table is emptied; the
// faces of the four font slots and the default face of the game's language; the font types of
// the game's smoothing setting; and the icon images that the icon units of rich text draw.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Game_FontTable {
  // 100 lists, one per (slot 0..4, outline 0..9, kind 0..1) at 20 x slot + 2 x outline + kind,
  // indexed by font size; 0 means no handle made yet.
  std::vector<std::vector<int32_t>> handleLists;
  int32_t plainType = 0;    // the game's smoothing: the type without outline
  int32_t outlineType = 0;  // and with outline
  int32_t createdCount = 0;  // handles made since the lists were last emptied
  int32_t charSets[4] = {0, 0, 0, 0};
  int32_t smoothingKind = 0;  // the list kind of the game's smoothing
  std::string defaultFace;
  std::vector<std::string> slotFaces;  // slots 0..3
  std::vector<int32_t> iconHandles;    // by icon number; 0 or less: none
  std::vector<int32_t> iconWidths;     // 10,000 entries
  std::vector<int32_t> iconHeights;
  int32_t textPercentage = 0;  // 100, or 200 in doubled-pixel text mode
  int32_t textCodePage = 0;    // the code page characters are measured in
};

// The one font table (the face of slot 4 is the system state's own string).
extern Game_FontTable FontTable;

enum { GameFont_IconCount = 10000, GameFont_ListCount = 100, GameFont_ListSize = 200 };

// Empty, as before the program starts (start-up of the runtime's globals; tests).
void GameFont_ConstructTable();
// The default face for the game's language, the slot faces, the library's default font and the
// smoothing settings from the basic data.
void GameFont_SetupFallbacks();
// Makes sure the table holds a handle for (slot 0..3, size, thickness, outline 0..9, smoothing:
// 0 plain, 1 anti-aliased, other the game's setting); the caller reads it with GameFont_Handle.
void GameFont_Create(int32_t slot, int32_t size, int32_t thickness, int32_t outline, int32_t smoothing);
// The handle GameFont_Create made for those values; 0 when there is none.
int32_t GameFont_Handle(int32_t slot, int32_t size, int32_t outline, int32_t smoothing);
// Deletes every font handle of the library and empties the lists.
void GameFont_Delete();
// (Re)loads every icon image from the icon list file, else from the "icon???.png" and
// "icon????.png" files of the data folder's "BasicData".
void Text_BuildIconList();
// Whether a face is installed (the library's check, or the one a test installs; null restores
// the library's).
int GameFont_IsFaceInstalled(const char* face, int charSet);
typedef int (*GameFont_FaceCheck)(const char* face, int charSet);
void GameFont_SetFaceCheck(GameFont_FaceCheck check);
// The face a text-input field is drawn with: slot 4's face when one is requested and installed,
// else the language's default face.
std::string GameFont_TextInputFaceName();
