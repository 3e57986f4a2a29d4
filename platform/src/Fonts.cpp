// Fonts on FreeType and fontconfig. One FreeType library for the process behind a lock; each font
// owns its face, so glyphs of different fonts may be rendered on different threads.
#include "vzplat/Fonts.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H
#include FT_ADVANCES_H
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "Beneath.h"
#include "Utf.h"

namespace vzplat {

namespace {

std::mutex g_lock;
FT_Library g_library = nullptr;
// The files added as private fonts, in the order they were added: their real paths (as the game
// names them) and the names fontconfig and FreeType are given. A font below the game folder is
// served from the file the file layer's one resolution opened, kept open (by its descriptor's
// name), so that nothing swapped in at its name later is ever opened; it is mapped, not copied, so
// that only the parts of it that are used are read into memory.
struct PrivateFont {
  std::string real;
  std::string served;
  int opened = -1;
};
std::vector<PrivateFont> g_private;

std::string RealPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string out(real);
  std::free(real);
  return out;
}

bool IsPrivate(const std::string& path) {
  const std::string real = RealPath(path);
  for (const PrivateFont& f : g_private)
    if (f.served == path || f.real == real) return true;
  return false;
}

// The name a private font is served under: the path itself under no root, else the name of the
// descriptor of the regular file found below the root, left open in *opened (empty when there is
// none: a link out, a folder out, no file).
std::string ServedName(const char* path, int* opened) {
  *opened = -1;
  Place place;
  DWORD error = 0;
  if (!Path_Locate(path, true, &place, &error)) return std::string();
  if (!place.rooted) return path;
  const int in = Path_OpenRead(path, &error);
  if (in < 0) return std::string();
  *opened = in;
  return "/proc/self/fd/" + std::to_string(in);
}

FT_Library Library() {
  if (!g_library && FT_Init_FreeType(&g_library) != 0) g_library = nullptr;
  return g_library;
}

// A font file, mapped once for the whole run: fonts are made and deleted again and again (every
// title reset makes the game's fonts anew), and each face of its own would map the file and
// unmap it again (an unmap stops every core the process runs on), and measure its widest
// glyph anew. A file changed at its path is mapped anew; the old mapping stays for the faces
// made from it.
struct FontFile {
  const FT_Byte* Data = nullptr;
  FT_Long Size = 0;
  dev_t Device = 0;
  ino_t Inode = 0;
  timespec Modified{};
  std::map<FT_Long, int> WidestAdvance;  // by face index
};
std::map<std::string, FontFile> g_files;

FontFile* MapFontFile(const std::string& path) {
  // A pipe or a device at the path would wait for a writer: only a regular file is mapped.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > INT32_MAX) {
    close(fd);
    return nullptr;
  }
  auto it = g_files.find(path);
  if (it != g_files.end() && it->second.Device == st.st_dev && it->second.Inode == st.st_ino &&
      it->second.Size == st.st_size && it->second.Modified.tv_sec == st.st_mtim.tv_sec &&
      it->second.Modified.tv_nsec == st.st_mtim.tv_nsec) {
    close(fd);
    return &it->second;
  }
  void* data = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (data == MAP_FAILED) return nullptr;
  FontFile& file = g_files[path];
  file = FontFile{static_cast<const FT_Byte*>(data), static_cast<FT_Long>(st.st_size), st.st_dev, st.st_ino, st.st_mtim, {}};
  return &file;
}

// The Windows faces games name, and the installed faces that take their place. The proportional
// faces map to the proportional IPA faces; Noto Sans CJK comes first where it is installed.
struct FaceMapping {
  const char16_t* Windows;
  const char* Installed[3];
};
const FaceMapping kFaceMap[] = {
    {u"ＭＳ ゴシック", {"IPAGothic", "Noto Sans Mono CJK JP", nullptr}},
    {u"MS Gothic", {"IPAGothic", "Noto Sans Mono CJK JP", nullptr}},
    {u"ＭＳ Ｐゴシック", {"IPAPGothic", "Noto Sans CJK JP", nullptr}},
    {u"MS PGothic", {"IPAPGothic", "Noto Sans CJK JP", nullptr}},
    {u"MS UI Gothic", {"IPAPGothic", "Noto Sans CJK JP", nullptr}},
    {u"ＭＳ 明朝", {"IPAMincho", "Noto Serif CJK JP", nullptr}},
    {u"MS Mincho", {"IPAMincho", "Noto Serif CJK JP", nullptr}},
    {u"ＭＳ Ｐ明朝", {"IPAPMincho", "Noto Serif CJK JP", nullptr}},
    {u"MS PMincho", {"IPAPMincho", "Noto Serif CJK JP", nullptr}},
    {u"メイリオ", {"Noto Sans CJK JP", "IPAPGothic", nullptr}},
    {u"Meiryo", {"Noto Sans CJK JP", "IPAPGothic", nullptr}},
    {u"Meiryo UI", {"Noto Sans CJK JP", "IPAPGothic", nullptr}},
    {u"游ゴシック", {"Noto Sans CJK JP", "IPAPGothic", nullptr}},
    {u"Yu Gothic", {"Noto Sans CJK JP", "IPAPGothic", nullptr}},
    {u"Yu Gothic UI", {"Noto Sans CJK JP", "IPAPGothic", nullptr}},
    {u"游明朝", {"Noto Serif CJK JP", "IPAPMincho", nullptr}},
    {u"Yu Mincho", {"Noto Serif CJK JP", "IPAPMincho", nullptr}},
};
const char16_t kDefaultFace[] = u"ＭＳ ゴシック";

// The language a GDI char set asks a face to cover; null for any.
const char* CharSetLanguage(int gdiCharSet) {
  switch (gdiCharSet) {
    case SHIFTJIS_CHARSET: return "ja";
    case HANGEUL_CHARSET: return "ko";
    case GB2312_CHARSET: return "zh-cn";
    case CHINESEBIG5_CHARSET: return "zh-tw";
    default: return nullptr;
  }
}

struct FaceFile {
  std::string Path;
  int Index = 0;
  std::string Family;
  int Weight = FC_WEIGHT_REGULAR;
  int Slant = FC_SLANT_ROMAN;
  bool Outline = true;
};

// Fontconfig's objects, given back however the function holding them ends: what it copies out of
// them may throw for want of memory.
using HeldPattern = std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)>;
using HeldObjectSet = std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)>;
using HeldFontSet = std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)>;
using HeldCharSet = std::unique_ptr<FcCharSet, decltype(&FcCharSetDestroy)>;

// A pattern of the faces that cover `language` (any when null).
HeldPattern PatternFor(const char* language) {
  HeldPattern pattern(FcPatternCreate(), FcPatternDestroy);
  if (language) {
    FcLangSet* langs = FcLangSetCreate();
    FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>(language));
    FcPatternAddLangSet(pattern.get(), FC_LANG, langs);
    FcLangSetDestroy(langs);
  }
  return pattern;
}

// The faces of one family as fontconfig lists them (it compares family names ignoring case and
// blanks, and matches any of a face's family names).
std::vector<FaceFile> ListFamily(const std::string& family, const char* language) {
  std::vector<FaceFile> faces;
  const HeldPattern pattern = PatternFor(language);
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  const HeldObjectSet objects(FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FAMILY, FC_WEIGHT, FC_SLANT, FC_OUTLINE, nullptr),
                              FcObjectSetDestroy);
  const HeldFontSet set(FcFontList(nullptr, pattern.get(), objects.get()), FcFontSetDestroy);
  if (set) {
    for (int i = 0; i < set->nfont; ++i) {
      FcChar8* file = nullptr;
      if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
      FaceFile face;
      face.Path = reinterpret_cast<const char*>(file);
      FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &face.Index);
      FcPatternGetInteger(set->fonts[i], FC_WEIGHT, 0, &face.Weight);
      FcPatternGetInteger(set->fonts[i], FC_SLANT, 0, &face.Slant);
      FcBool outline = FcTrue;
      FcPatternGetBool(set->fonts[i], FC_OUTLINE, 0, &outline);
      face.Outline = outline != FcFalse;
      FcChar8* name = nullptr;
      if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &name) == FcResultMatch) face.Family = reinterpret_cast<const char*>(name);
      faces.push_back(face);
    }
  }
  // Same order on every machine: by file, then index.
  std::sort(faces.begin(), faces.end(), [](const FaceFile& a, const FaceFile& b) {
    return a.Path != b.Path ? a.Path < b.Path : a.Index < b.Index;
  });
  return faces;
}

// The face of the family closest to the weight and slant asked for.
// fontconfig's configuration lives as long as the process; it is given back at exit.
bool InitFontconfig() {
  static bool started = [] {
    if (!FcInit()) return false;
    std::atexit(FcFini);
    return true;
  }();
  return started;
}

bool FindFace(const char16_t* face, int weight, bool italic, int gdiCharSet, FaceFile* found) {
  if (!InitFontconfig()) return false;
  if (!face || !face[0]) face = kDefaultFace;
  if (face[0] == u'@') return false;  // vertical-writing faces are not offered
  const char* language = CharSetLanguage(gdiCharSet);
  const std::string asked = Utf16ToUtf8(face);
  std::vector<std::string> names = FontFaceCandidates(face);
  names.push_back(asked);
  int fcWeight = FcWeightFromOpenType(std::clamp(weight <= 0 ? 400 : weight, 1, 1000));
  auto pick = [&](const std::vector<FaceFile>& faces) {
    auto cost = [&](const FaceFile& f) {
      bool slanted = f.Slant != FC_SLANT_ROMAN;
      return std::abs(f.Weight - fcWeight) + (slanted != italic ? 1000 : 0);
    };
    *found = *std::min_element(faces.begin(), faces.end(),
                               [&](const FaceFile& a, const FaceFile& b) { return cost(a) < cost(b); });
  };
  // A face of the game's own fonts answers to its name before the faces that stand in for it.
  if (!g_private.empty()) {
    std::vector<FaceFile> own;
    for (const FaceFile& f : ListFamily(asked, language))
      if (IsPrivate(f.Path)) own.push_back(f);
    if (!own.empty()) {
      pick(own);
      return true;
    }
  }
  for (const std::string& name : names) {
    std::vector<FaceFile> faces = ListFamily(name, language);
    if (faces.empty()) continue;
    pick(faces);
    return true;
  }
  return false;
}

int RoundDiv(int64_t a, int64_t b) { return static_cast<int>((a * 2 + (a >= 0 ? b : -b)) / (2 * b)); }

// The widest advance of the face's glyphs in design units, read from the metrics table without
// loading outlines; `fallback` when the face has no such table.
int WidestAdvance(FT_Face ft, int fallback) {
  constexpr FT_UInt kRun = 256;
  FT_Fixed advances[kRun];
  FT_Fixed widest = 0;
  for (FT_UInt first = 0; first < static_cast<FT_UInt>(ft->num_glyphs); first += kRun) {
    const FT_UInt n = std::min<FT_UInt>(kRun, static_cast<FT_UInt>(ft->num_glyphs) - first);
    if (FT_Get_Advances(ft, first, n, FT_LOAD_NO_SCALE | FT_ADVANCE_FLAG_FAST_ONLY, advances) != 0) return fallback;
    for (FT_UInt i = 0; i < n; ++i) widest = std::max(widest, advances[i]);
  }
  return static_cast<int>(std::min<FT_Fixed>(widest, 0xFFFF));
}

}  // namespace

struct PlatFont {
  FT_Face Face = nullptr;
  // The glyph last rendered into the face's slot: GDI's callers ask for a bitmap's size and then for
  // the bitmap, and the second call takes it from the slot.
  bool SlotReady = false;
  FT_UInt SlotIndex = 0;
  unsigned SlotKind = 0;
  bool SlotInk = false;
  std::u16string Name;
  FontTextMetrics Metrics{};
  bool Emboldened = false;
  bool Slanted = false;
  bool Outline = true;
};

std::vector<std::string> FontFaceCandidates(const char16_t* face) {
  std::vector<std::string> names;
  if (!face) return names;
  std::u16string wanted(face);
  for (const FaceMapping& m : kFaceMap) {
    if (wanted != m.Windows) continue;
    for (const char* name : m.Installed)
      if (name) names.push_back(name);
  }
  return names;
}

bool FontAddPrivateFile(const char* path) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!path || !InitFontconfig()) return false;
  PrivateFont font;
  font.served = ServedName(path, &font.opened);
  if (font.served.empty() ||
      FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(font.served.c_str())) != FcTrue) {
    if (font.opened >= 0) close(font.opened);
    return false;
  }
  font.real = RealPath(path);
  g_private.push_back(std::move(font));
  return true;
}

bool FontRemovePrivateFile(const char* path) {
  std::lock_guard<std::mutex> guard(g_lock);
  const std::string real = path ? RealPath(path) : std::string();
  auto it = std::find_if(g_private.begin(), g_private.end(), [&](const PrivateFont& f) { return path && f.real == real; });
  if (it == g_private.end()) return false;
  // A face made from the file keeps its own mapping; the descriptor's name goes with it.
  if (it->opened >= 0) close(it->opened);
  g_private.erase(it);
  // fontconfig forgets the application's fonts only all at once: the others come back.
  FcConfigAppFontClear(nullptr);
  for (const PrivateFont& other : g_private)
    FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(other.served.c_str()));
  return true;
}

int AddFontResourceExW(LPCWSTR name, DWORD flags, PVOID) {
  // Only the process's own fonts: nothing is installed for other programs.
  if (!name || !(flags & FR_PRIVATE)) return 0;
  return FontAddPrivateFile(Utf16ToUtf8(reinterpret_cast<const char16_t*>(name)).c_str()) ? 1 : 0;
}

BOOL RemoveFontResourceExW(LPCWSTR name, DWORD flags, PVOID) {
  if (!name || !(flags & FR_PRIVATE)) return FALSE;
  return FontRemovePrivateFile(Utf16ToUtf8(reinterpret_cast<const char16_t*>(name)).c_str()) ? TRUE : FALSE;
}

bool FontIsFaceInstalled(const char16_t* face, int gdiCharSet) {
  if (!face || !face[0]) return false;
  std::lock_guard<std::mutex> guard(g_lock);
  FaceFile found;
  return FindFace(face, 400, false, gdiCharSet, &found);
}

std::vector<std::u16string> FontListFaces(bool japaneseOnly, int gdiCharSet, const char16_t* filter) {
  std::vector<std::u16string> names;
  std::lock_guard<std::mutex> guard(g_lock);
  if (!InitFontconfig()) return names;
  const char* language = japaneseOnly ? "ja" : CharSetLanguage(gdiCharSet);
  // The Windows names stand for the Japanese faces they map to.
  auto mappedInstalled = [&](const char16_t* windows) {
    if (language && std::strcmp(language, "ja") != 0) return false;
    for (const std::string& name : FontFaceCandidates(windows))
      if (!ListFamily(name, language).empty()) return true;
    return false;
  };
  if (filter && filter[0] && !FontFaceCandidates(filter).empty()) {
    if (mappedInstalled(filter)) names.push_back(filter);
    return names;
  }
  const HeldPattern pattern = PatternFor(language);
  FcPatternAddBool(pattern.get(), FC_OUTLINE, FcTrue);
  if (filter && filter[0]) {
    std::string family = Utf16ToUtf8(filter);
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  }
  const HeldObjectSet objects(FcObjectSetBuild(FC_FAMILY, nullptr), FcObjectSetDestroy);
  const HeldFontSet set(FcFontList(nullptr, pattern.get(), objects.get()), FcFontSetDestroy);
  std::vector<std::string> families;
  if (set) {
    for (int i = 0; i < set->nfont; ++i) {
      FcChar8* name = nullptr;
      if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &name) == FcResultMatch)
        families.push_back(reinterpret_cast<const char*>(name));
    }
  }
  std::sort(families.begin(), families.end());
  families.erase(std::unique(families.begin(), families.end()), families.end());
  for (const std::string& family : families) {
    std::u16string name = Utf8ToUtf16(family.c_str());
    if (!name.empty() && name[0] != u'@') names.push_back(name);
  }
  if (!filter || !filter[0])
    for (const FaceMapping& m : kFaceMap)
      if (mappedInstalled(m.Windows)) names.push_back(m.Windows);
  return names;
}

std::u16string FontFamilyCovering(uint32_t code) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!InitFontconfig()) return std::u16string();
  const HeldPattern pattern(FcPatternCreate(), FcPatternDestroy);
  const HeldCharSet chars(FcCharSetCreate(), FcCharSetDestroy);
  FcCharSetAddChar(chars.get(), code);
  FcPatternAddCharSet(pattern.get(), FC_CHARSET, chars.get());
  FcPatternAddBool(pattern.get(), FC_OUTLINE, FcTrue);
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  const HeldFontSet sorted(FcFontSort(nullptr, pattern.get(), FcTrue, nullptr, &result), FcFontSetDestroy);
  std::u16string family;
  for (int i = 0; sorted && i < sorted->nfont && family.empty(); ++i) {
    FcCharSet* has = nullptr;
    FcChar8* name = nullptr;
    if (FcPatternGetCharSet(sorted->fonts[i], FC_CHARSET, 0, &has) == FcResultMatch && FcCharSetHasChar(has, code) &&
        FcPatternGetString(sorted->fonts[i], FC_FAMILY, 0, &name) == FcResultMatch)
      family = Utf8ToUtf16(reinterpret_cast<const char*>(name));
  }
  return family;
}

PlatFont* FontCreate(const char16_t* face, int height, int weight, bool italic, int gdiCharSet) {
  if (height <= 0) height = 16;
  std::lock_guard<std::mutex> guard(g_lock);
  FaceFile file;
  if (!FindFace(face, weight, italic, gdiCharSet, &file)) return nullptr;
  FT_Library library = Library();
  if (!library) return nullptr;
  PlatFont* font = new PlatFont;
  FontFile* mapped = MapFontFile(file.Path);
  if (mapped ? FT_New_Memory_Face(library, mapped->Data, mapped->Size, file.Index, &font->Face) != 0
             : FT_New_Face(library, file.Path.c_str(), file.Index, &font->Face) != 0) {
    delete font;
    return nullptr;
  }
  FT_Face ft = font->Face;
  font->Name = face ? std::u16string(face) : std::u16string();
  font->Outline = FT_IS_SCALABLE(ft);
  font->Emboldened = weight >= 600 && FcWeightToOpenType(file.Weight) < 600;
  font->Slanted = italic && file.Slant == FC_SLANT_ROMAN;
  FontTextMetrics& m = font->Metrics;
  if (font->Outline) {
    // GDI's cell height is winAscent + winDescent in design units; the em follows from it.
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
    const TT_HoriHeader* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(ft, FT_SFNT_HHEA));
    int64_t ascent = ft->ascender, descent = -ft->descender;
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
      ascent = os2->usWinAscent;
      descent = os2->usWinDescent;
    }
    if (ascent + descent <= 0) ascent = ft->units_per_EM, descent = 0;
    int64_t cell = ascent + descent;
    int em = std::max(1, RoundDiv(int64_t(height) * ft->units_per_EM, cell));
    m.Height = height;
    m.Ascent = RoundDiv(int64_t(height) * ascent, cell);
    m.Descent = height - m.Ascent;
    m.InternalLeading = std::max(0, height - em);
    int lineGap = hhea ? hhea->Line_Gap : 0;
    m.ExternalLeading = std::max(0, RoundDiv(int64_t(lineGap) * em, ft->units_per_EM));
    int maxAdvance = hhea ? hhea->advance_Width_Max : static_cast<int>(ft->max_advance_width);
    // The glyph cells are sized from this: a header's claim is checked against the glyphs' own
    // advances, and no advance counts wider than two em, so that a font cannot make a cell of
    // any size it likes.
    int widest;
    if (!mapped) {
      widest = WidestAdvance(ft, maxAdvance);
    } else if (auto known = mapped->WidestAdvance.find(file.Index); known != mapped->WidestAdvance.end()) {
      widest = known->second;
    } else {
      widest = mapped->WidestAdvance[file.Index] = WidestAdvance(ft, maxAdvance);
    }
    maxAdvance = std::min(maxAdvance, widest);
    m.MaxCharWidth = std::min(RoundDiv(int64_t(maxAdvance) * em, ft->units_per_EM), 2 * em);
    FT_Set_Pixel_Sizes(ft, 0, static_cast<FT_UInt>(em));
  } else {
    // Bitmap-only faces: the strike nearest to the height.
    int best = 0;
    for (int i = 1; i < ft->num_fixed_sizes; ++i)
      if (std::abs(ft->available_sizes[i].height - height) < std::abs(ft->available_sizes[best].height - height)) best = i;
    if (ft->num_fixed_sizes <= 0 || FT_Select_Size(ft, best) != 0) {
      FT_Done_Face(ft);
      delete font;
      return nullptr;
    }
    const FT_Size_Metrics& sm = ft->size->metrics;
    m.Ascent = static_cast<int>((sm.ascender + 63) >> 6);
    m.Descent = static_cast<int>((-sm.descender + 63) >> 6);
    m.Height = m.Ascent + m.Descent;
    m.InternalLeading = std::max(0, m.Height - static_cast<int>(sm.y_ppem));
    m.ExternalLeading = 0;
    m.MaxCharWidth = static_cast<int>((sm.max_advance + 63) >> 6);
  }
  if (font->Slanted) {
    // The shear GDI gives a synthesised italic.
    FT_Matrix shear = {0x10000, 0x0366A, 0, 0x10000};
    FT_Set_Transform(ft, &shear, nullptr);
  }
  return font;
}

void FontDelete(PlatFont* font) {
  if (!font) return;
  std::lock_guard<std::mutex> guard(g_lock);
  FT_Done_Face(font->Face);
  delete font;
}

std::u16string FontFaceName(const PlatFont* font) { return font->Name; }

void FontGetTextMetrics(const PlatFont* font, FontTextMetrics* metrics) { *metrics = font->Metrics; }

bool FontHasOutlines(const PlatFont* font) { return font->Outline; }

uint32_t FontGlyphIndex(PlatFont* font, uint32_t code, uint32_t selector) {
  if (selector) return FT_Face_GetCharVariantIndex(font->Face, code, selector);
  return FT_Get_Char_Index(font->Face, code);
}

uint32_t FontGetGlyph(PlatFont* font, uint32_t code, unsigned format, FontGlyphMetrics* metrics,
                      uint32_t bufferSize, void* buffer) {
  unsigned kind = format & ~GGO_GLYPH_INDEX;
  if (kind != GGO_BITMAP && kind != GGO_GRAY4_BITMAP && kind != GGO_GRAY8_BITMAP) return GDI_ERROR;
  FT_Face ft = font->Face;
  FT_UInt index = (format & GGO_GLYPH_INDEX) ? code : FT_Get_Char_Index(ft, code);
  if (index >= static_cast<FT_UInt>(ft->num_glyphs)) return GDI_ERROR;
  bool mono = kind == GGO_BITMAP;
  FT_GlyphSlot slot = ft->glyph;
  bool ink;
  if (font->SlotReady && font->SlotIndex == index && font->SlotKind == kind) {
    ink = font->SlotInk;
  } else {
    font->SlotReady = false;
    FT_Int32 flags = mono ? (FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) : FT_LOAD_TARGET_NORMAL;
    if (FT_Load_Glyph(ft, index, flags) != 0) return GDI_ERROR;
    slot = ft->glyph;
    const bool outline = slot->format == FT_GLYPH_FORMAT_OUTLINE;
    ink = !outline || slot->outline.n_points > 0;
    if (font->Emboldened && outline && ink) FT_GlyphSlot_Embolden(slot);
    if (ink && FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) return GDI_ERROR;
    // A stroke thinner than a pixel can be hinted away to nothing in grey (the underscore of a
    // Gothic face at 9 to 12 pixels): such a glyph is drawn as its one-bit form, whose dropout
    // control keeps every stroke, never left out. Its advance stays the grey one, as its
    // neighbours' are.
    if (ink && outline && !mono && (slot->bitmap.width == 0 || slot->bitmap.rows == 0)) {
      const FT_Vector advance = slot->advance;
      if (FT_Load_Glyph(ft, index, FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0) return GDI_ERROR;
      slot = ft->glyph;
      if (font->Emboldened) FT_GlyphSlot_Embolden(slot);
      if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return GDI_ERROR;
      slot->advance = advance;
    }
    font->SlotReady = true;
    font->SlotIndex = index;
    font->SlotKind = kind;
    font->SlotInk = ink;
  }
  const FT_Bitmap& bitmap = slot->bitmap;
  unsigned width = ink ? bitmap.width : 0, rows = ink ? bitmap.rows : 0;
  FontGlyphMetrics gm{};
  gm.CellIncX = static_cast<int>((slot->advance.x + 32) >> 6);
  gm.CellIncY = 0;
  if (width == 0 || rows == 0) {
    // A glyph without ink: GDI reports a one-pixel box and no bitmap.
    gm.BlackBoxX = gm.BlackBoxY = 1;
    gm.OriginX = slot->bitmap_left;
    gm.OriginY = slot->bitmap_top;
    if (metrics) *metrics = gm;
    return 0;
  }
  gm.BlackBoxX = width;
  gm.BlackBoxY = rows;
  gm.OriginX = slot->bitmap_left;
  gm.OriginY = slot->bitmap_top;
  if (metrics) *metrics = gm;
  uint32_t pitch = mono ? ((width + 31) / 32) * 4 : (width + 3) & ~3u;
  uint32_t size = pitch * rows;
  if (!buffer) return size;
  if (bufferSize < size) return GDI_ERROR;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  std::memset(out, 0, size);
  int levels = kind == GGO_GRAY4_BITMAP ? 16 : 64;
  for (unsigned y = 0; y < rows; ++y) {
    const uint8_t* src = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
    uint8_t* dst = out + y * pitch;
    for (unsigned x = 0; x < width; ++x) {
      int value;  // coverage 0..255
      if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) value = (src[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
      else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) value = src[x];
      else if (bitmap.pixel_mode == FT_PIXEL_MODE_BGRA) value = src[x * 4 + 3];
      else value = 0;
      if (mono) {
        if (value >= 128) dst[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      } else {
        dst[x] = static_cast<uint8_t>((value * levels + 127) / 255);
      }
    }
  }
  return size;
}

bool FontTextOut(PlatFont* font, uint32_t code, uint32_t selector, uint8_t* bits, int pitch, int width, int height,
                 int* extentX, int* extentY) {
  FT_Face ft = font->Face;
  *extentX = 0;
  *extentY = font->Metrics.Height;
  for (int y = 0; y < height; ++y) std::memset(bits + static_cast<ptrdiff_t>(y) * pitch, 0, static_cast<size_t>(width));
  FT_UInt index = FontGlyphIndex(font, code, selector);
  if (index == 0 && selector) index = FT_Get_Char_Index(ft, code);
  if (index == 0) return false;
  font->SlotReady = false;
  if (FT_Load_Glyph(ft, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) return false;
  FT_GlyphSlot slot = ft->glyph;
  *extentX = static_cast<int>((slot->advance.x + 32) >> 6);
  const FT_Bitmap& bitmap = slot->bitmap;
  const int left = slot->bitmap_left, top = font->Metrics.Ascent - slot->bitmap_top;
  for (unsigned r = 0; r < bitmap.rows; ++r) {
    int y = top + static_cast<int>(r);
    if (y < 0 || y >= height) continue;
    const uint8_t* src = bitmap.buffer + static_cast<ptrdiff_t>(r) * bitmap.pitch;
    for (unsigned c = 0; c < bitmap.width; ++c) {
      int x = left + static_cast<int>(c);
      if (x < 0 || x >= width) continue;
      bool ink = bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? ((src[c >> 3] >> (7 - (c & 7))) & 1) != 0
                 : bitmap.pixel_mode == FT_PIXEL_MODE_GRAY ? src[c] >= 128
                                                           : false;
      if (ink) bits[static_cast<ptrdiff_t>(y) * pitch + x] = 0xFF;
    }
  }
  return true;
}

std::vector<FontKerningPair> FontGetKerningPairs(PlatFont* font) {
  std::vector<FontKerningPair> pairs;
  FT_Face ft = font->Face;
  FT_ULong length = 0;
  if (!FT_IS_SFNT(ft) || FT_Load_Sfnt_Table(ft, TTAG_kern, 0, nullptr, &length) != 0 || length < 4) return pairs;
  std::vector<uint8_t> table(length);
  if (FT_Load_Sfnt_Table(ft, TTAG_kern, 0, table.data(), &length) != 0) return pairs;
  auto u16 = [&](size_t at) { return at + 2 <= table.size() ? static_cast<unsigned>(table[at] << 8 | table[at + 1]) : 0u; };
  // Each glyph's characters, for turning glyph pairs back into character pairs.
  std::multimap<FT_UInt, uint32_t> chars;
  FT_UInt gindex = 0;
  for (FT_ULong c = FT_Get_First_Char(ft, &gindex); gindex != 0; c = FT_Get_Next_Char(ft, c, &gindex)) chars.emplace(gindex, static_cast<uint32_t>(c));
  unsigned subtables = u16(2);
  size_t at = 4;
  int em = ft->size ? ft->size->metrics.x_ppem : 0;
  for (unsigned s = 0; s < subtables && at + 6 <= table.size(); ++s) {
    unsigned subLength = u16(at + 2), coverage = u16(at + 4);
    // Horizontal format-0 pairs only; GDI ignores the rest.
    if ((coverage >> 8) == 0 && (coverage & 1) && !(coverage & 4)) {
      unsigned count = u16(at + 6);
      size_t p = at + 14;
      for (unsigned i = 0; i < count && p + 6 <= table.size(); ++i, p += 6) {
        FT_UInt left = u16(p), right = u16(p + 2);
        int value = static_cast<int16_t>(u16(p + 4));
        int amount = RoundDiv(int64_t(value) * em, ft->units_per_EM);
        auto ls = chars.equal_range(left);
        auto rs = chars.equal_range(right);
        for (auto l = ls.first; l != ls.second; ++l)
          for (auto r = rs.first; r != rs.second; ++r) pairs.push_back({l->second, r->second, amount});
      }
    }
    if (subLength < 6) break;
    at += subLength;
  }
  return pairs;
}

}  // namespace vzplat
