// vzimage: images through the library's loading front and writers, as a game loads and saves them.
//
//   vzimage info IN          one JSON object: width, height and the layout
//   vzimage decode IN OUT    OUT: raw R, G, B, A bytes per pixel, straight alpha, rows top to bottom
//   vzimage convert IN OUT   OUT written by the writer its extension names (bmp, png, jpg, dds)
// It writes no log unless --log names a folder for it.
#include <cstdio>
#include <cctype>
#include <cstring>
#include <fstream>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "ToolLog.h"
#include "VzArchive_.h"
#include "VzBase.h"
#include "VzBaseImageFile.h"
#include "VzChar.h"
#include "VzDecodeShare.h"
#include "VzMemory.h"

using namespace VuZor;
namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "usage: vzimage info IN [--log FOLDER]\n"
    "       vzimage decode IN OUT [--log FOLDER]\n"
    "       vzimage convert IN OUT [--log FOLDER]\n";

int Usage() {
  std::fprintf(stderr, "%s", kUsage);
  return 2;
}

int Help() {
  std::printf("%s\n"
              "Reads IN as a game loads an image (BMP, PNG, JPEG, TGA, DDS, TIFF, GIF).\n\n"
              "  info IN         print the size and the pixel layout as one JSON object\n"
              "  decode IN OUT   write the pixels to OUT as raw R, G, B, A bytes, straight alpha, rows top\n"
              "                  to bottom\n"
              "  convert IN OUT  write the image to OUT as the type its extension names (.bmp, .png, .jpg,\n"
              "                  .dds)\n"
              "  --log FOLDER    write the library's log (Log.txt) into FOLDER; by default none is written\n"
              "  --help          print this help and end\n",
              kUsage);
  return 0;
}

int BadArgument(const std::string& reason) {
  std::fprintf(stderr, "vzimage: %s\n", reason.c_str());
  return Usage();
}

int Fail(const std::string& reason) {
  std::fprintf(stderr, "vzimage: %s\n", reason.c_str());
  return 1;
}

std::u16string ToWide(const std::string& s) {
  std::vector<char16_t> buf(s.size() + 2);
  Char_ConvertString(s.c_str(), -1, CHAR_CODE_FORMAT_UTF8, buf.data(), buf.size() * 2, CHAR_CODE_FORMAT_UTF16LE);
  return std::u16string(buf.data());
}

// Default parameters, less the graphics defaults: no colour key, no premultiplication.
bool Load(const std::string& path, BASEIMAGE* image, int sizeOnly) {
  BASEIMAGE_LOAD_PARAMS params;
  BaseImage_InitUserLoaderParams(&params, sizeOnly);
  BaseImage_InitLoadParams(&params, sizeOnly);
  params.UseTransparentColor = 0;
  params.PremultiplyAlpha = 0;
  params.AlwaysDecompress = 0;
  std::u16string wide = ToWide(fs::absolute(path).string());
  std::memset(image, 0, sizeof(*image));
  return BaseImage_CreateGraphImageOrDIB(&params, wide.c_str(), nullptr, 0, 0, 0, 0, 0, image, nullptr, nullptr) == 0;
}

// The kind of image the first bytes announce (a TGA has no mark: its extension names it); null
// for none the loading front reads.
const char* KindOf(const std::string& head, const std::string& path) {
  auto starts = [&](const char* mark, size_t n) { return head.size() >= n && head.compare(0, n, mark, n) == 0; };
  if (starts("\x89PNG\r\n\x1A\n", 8)) return "PNG";
  if (starts("\xFF\xD8\xFF", 3)) return "JPEG";
  if (starts("BM", 2)) return "BMP";
  if (starts("GIF87a", 6) || starts("GIF89a", 6)) return "GIF";
  if (starts("II*\0", 4) || starts("MM\0*", 4)) return "TIFF";
  if (starts("DDS ", 4)) return "DDS";
  std::string ext = fs::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".tga") return "TGA";
  if (ext == ".bgra" || ext == ".dbim") return ext == ".bgra" ? "BGRA" : "DBIM";
  return nullptr;
}

// Why the loading front refused the file: the library's own reason when it gave one (a size past
// what a picture may have, more than the decode share), else as far as its bytes tell. The reason
// the tool prints after the file's name.
std::string LoadProblem(const std::string& path) {
  const std::string refusal = DecodeShare_TakeRefusal();
  const std::string said = " is not loaded: ";
  if (const size_t at = refusal.find(said); at != std::string::npos) return refusal.substr(at + 1);
  const std::string unreadable = Tool_InputFileProblem(path);
  if (!unreadable.empty()) return unreadable.substr(path.size() + 2) + " (nor found in an archive)";
  std::ifstream in(path, std::ios::binary);
  std::string head(64, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  if (head.empty()) return "is empty";
  const char* kind = KindOf(head, path);
  if (!kind) return "is not an image of a format the loading front reads";
  const std::string name(kind);
  BASEIMAGE image{};
  if (!Load(path, &image, 1)) return "is a " + name + " file whose header is damaged or truncated";
  const std::string size = std::to_string(image.Width) + " x " + std::to_string(image.Height);
  BaseImage_Release(&image);
  return "is a " + name + " image of " + size + " whose data is damaged or truncated";
}

// The image as ARGB8, converted by the blit's rules; block formats are decoded first.
bool ToArgb(BASEIMAGE* image, BASEIMAGE* argb) {
  if (image->Format.BlockFormat != 0 && BaseImage_Decompress(image, 1) != 0) return false;
  if (BaseImage_MakeARGB8(image->Width, image->Height, argb) != 0) return false;
  const BASEIMAGE_RECT rect{0, 0, image->Width, image->Height};
  BaseImage_ConvertBlt(argb->Pixels, argb->Pitch, &argb->Format, image->Pixels, image->Pitch, &image->Format, nullptr,
                       0, nullptr, 0, 0, &rect, 0, 0, 0, 0, 0, 0, 0, 0);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (Tool_WantsHelp(argc, argv)) return Help();
  std::vector<std::string> words;
  std::string logFolder, error;
  if (!Tool_ReadWords(argc, argv, &words, &logFolder, &error)) return BadArgument(error);
  if (words.empty()) return BadArgument("needs a command");
  const std::string cmd = words[0];
  const size_t files = cmd == "info" ? 1 : cmd == "decode" || cmd == "convert" ? 2 : 0;
  if (files == 0) return BadArgument("unknown command: " + cmd);
  if (words.size() < files + 1) return BadArgument(cmd + (files == 1 ? " needs IN" : " needs IN and OUT"));
  if (words.size() > files + 1) return BadArgument("unexpected argument: " + words[files + 1]);
  const std::string inPath = words[1], outPath = files == 2 ? words[2] : "";
  // Only a folder is refused here: the loading front also reads files packed in archives.
  if (std::error_code ec; std::filesystem::is_directory(inPath, ec)) return Fail(inPath + ": is a folder");
  Base_SetCharFormat(CHAR_CODE_FORMAT_UTF8);
  if (!Tool_KeepLog("vzimage", logFolder)) return 1;
  Archive_InitDirLayer();
  BaseImage_InitWIC();
  int result = 0;
  BASEIMAGE image{};
  if (cmd == "info") {
    if (!Load(inPath, &image, 0)) return Fail(inPath + ": " + LoadProblem(inPath));
    const COLOR_FORMAT& f = image.Format;
    std::printf(
        "{\"width\": %d, \"height\": %d, \"pitch\": %d, \"bitDepth\": %d, \"bytesPerPixel\": %d, "
        "\"blockFormat\": %d, \"channelCount\": %d, \"channelBits\": %d, \"isFloat\": %d, "
        "\"redMask\": %u, \"greenMask\": %u, \"blueMask\": %u, \"alphaMask\": %u, \"maxPaletteIndex\": %d, "
        "\"mipLevelCount\": %d, \"faceCount\": %d}\n",
        image.Width, image.Height, image.Pitch, f.BitDepth, f.BytesPerPixel, f.BlockFormat, f.ChannelCount,
        f.ChannelBits, f.IsFloat, f.RedMask, f.GreenMask, f.BlueMask, f.AlphaMask, f.MaxPaletteIndex,
        image.MipLevelCount, image.FaceCount);
  } else if (cmd == "decode") {
    if (!Load(inPath, &image, 0)) return Fail(inPath + ": " + LoadProblem(inPath));
    BASEIMAGE argb{};
    if (!ToArgb(&image, &argb)) result = Fail("cannot convert the image");
    std::string rgba;
    if (result == 0) rgba.reserve(size_t(argb.Width) * size_t(argb.Height) * 4);
    for (int y = 0; result == 0 && y < argb.Height; ++y) {
      const uint8_t* s = static_cast<const uint8_t*>(argb.Pixels) + int64_t{y} * argb.Pitch;
      for (int x = 0; x < argb.Width; ++x)
        rgba += {char(s[x * 4 + 2]), char(s[x * 4 + 1]), char(s[x * 4]), char(s[x * 4 + 3])};
    }
    if (result == 0 && !Tool_WriteOutput(outPath, rgba)) result = Fail(std::string("cannot write ") + outPath);
    BaseImage_Release(&argb);
  } else {
    if (!Load(inPath, &image, 0)) return Fail(inPath + ": " + LoadProblem(inPath));
    std::string ext = fs::path(outPath).extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (image.Format.BlockFormat != 0 && BaseImage_Decompress(&image, 1) != 0) return Fail("cannot decode blocks");
    std::function<int(const char16_t*)> save;
    if (ext == ".bmp") {
      save = [&](const char16_t* wide) { return BaseImage_SaveBMP(wide, &image); };
    } else if (ext == ".png") {
      save = [&](const char16_t* wide) { return BaseImage_SavePNG(wide, &image, 6); };
    } else if (ext == ".jpg" || ext == ".jpeg") {
      save = [&](const char16_t* wide) { return BaseImage_SaveJPEG(wide, &image, 90, 0); };
    } else if (ext == ".dds") {
      save = [&](const char16_t* wide) {
        BASEIMAGE level = image;
        level.MipLevelCount = 0;
        level.FaceCount = 0;
        return BaseImage_SaveDDS(wide, &level, 0, 0);
      };
    } else {
      BaseImage_Release(&image);
      return Fail("unknown output type " + ext);
    }
    if (!Tool_WriteOutputWith(outPath, save)) result = Fail(std::string("cannot write ") + outPath);
  }
  BaseImage_Release(&image);
  BaseImage_TermWIC();
  return result;
}
