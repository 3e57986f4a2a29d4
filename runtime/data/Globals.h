// The runtime's program-wide objects: the plain globals owned here, and the order in which
// every runtime global is brought to its initial state and released again.
//
// The globals are true globals whose static construction leaves them empty; the entry function
// calls Runtime_ConstructGlobals() first thing and Runtime_DestroyGlobals() last, so the order
// below is explicit and independent of static initialisation order. Tests call the two to build
// and reset the state as often as they like.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

extern std::string Game_FolderPath;   // the game folder with "/" separators; empty until start-up
extern std::string Data_FolderPath;   // Game_FolderPath + "Data/"; empty until start-up
// Where "Game.ini", the save folder, screenshots and logs go, ending in "/": the game folder when
// it is writable, else a folder of the user's; empty until start-up (then the game folder serves).
extern std::string App_WriteFolderPath;
// A file of that folder (of the game folder while it is empty; relative while both are).
std::string App_WritePath(const std::string& name);
// A file of the data folder: under Data_FolderPath once start-up set it, else relative to the
// current folder (Data_FolderName + name).
std::string Data_PathOf(const std::string& name);
extern std::vector<std::u16string> App_PrivateFontsWide;
extern std::string App_StartupStringA;
extern std::string App_StartupStringB;
extern std::set<int32_t> Debug_PictureWatchSet;
extern std::set<int32_t> Debug_VariableWatchSet;
extern std::string App_StartupStringC;
extern std::string App_ProxyAddress;
extern std::string App_ProxyPort;
extern std::vector<std::string> App_PrivateFonts;
extern std::string Debug_Text;        // the debug window's text (code-page text)
extern std::string App_StartupStringD;
extern std::string Data_FolderName;   // "Data/"
extern std::string Data_ArchiveExtension;  // ".tavo"

enum { Data_LanguageCount = 7 };
// Locale names by the game's language number; the number after the point is the code page of
// the text of non-UTF-8 data files.
extern std::string Data_LanguageCodePages[Data_LanguageCount];

// The game's language number (set by the basic-data reader) and its locale name. A number
// outside the table reads as 1.
extern int32_t Game_LanguageNumber;
const char* Game_LanguageLocaleName();

// The exit status the program ends with when it ends by itself: 0, or 1 once an error that ends
// the game (a map that does not load, unreadable common events) asked for the end.
extern int32_t App_ExitCode;

// Brings every runtime global to its initial state, in construction order.
void Runtime_ConstructGlobals();
// Releases them in the reverse order.
void Runtime_DestroyGlobals();
