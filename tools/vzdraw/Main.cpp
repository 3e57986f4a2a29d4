// vzdraw SCRIPT OUT.png [--raw OUT.raw] [--log FOLDER] [--renderer NAME] [--gpu-script FILE] [--keep-going]
// Starts the library headless (on the software renderer unless told otherwise), runs the script's calls and writes the
// back screen (before any present; read back from the device on a hardware back end) as PNG and,
// with --raw, its pixels exactly as stored.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "DrawCalls.h"
#include "RoDudUzi.h"
#include "RoVirozeruScreen.h"
#include "ToolLog.h"
#include "ToolScreen.h"
#include "VzBase.h"
#include "VzScript.h"
#include "VzScriptLog.h"
#include "VzScriptSound.h"
#include "VzWindowPublic.h"
#include "Windows/VzGraphicsHw.h"
#include "Windows/VzSystemWin.h"
#include "vzplat/Audio.h"
#include "vzplat/Gpu.h"

using namespace VuZor;

namespace {

// Turns one command line into one picture. main checks the arguments and reads the whole script
// before it touches the library, then sets up the headless environment, because those settings
// have to stand before the library starts. The start itself happens inside the script run, through
// the callback given to OnSystemInit, so calls placed before that line still act as settings.
// After the run the back screen is viewed once, written from that one view, released, and the
// library ended, in that order. Status 1 stands for a failed run, output or call; bad arguments go
// through BadArgument.
const char kUsage[] =
    "usage: vzdraw SCRIPT OUT.png [--raw OUT.raw] [--log FOLDER] [--renderer software|d3d11|d3d9]\n"
    "              [--gpu-script FILE] [--keep-going]\n";

int Help() {
  std::printf("%s\n"
              "Starts the library headless on the software renderer, runs SCRIPT's calls of the\n"
              "graphics, image, font, mask, filter and sound functions and writes the back screen as\n"
              "PNG. SCRIPT holds one call a line; texts are UTF-8, file paths relative to SCRIPT's\n"
              "folder; calls before a \"System_Init\" line run before the library starts:\n"
              "    Graphics_SetScreenMode 320 240 32 60\n"
              "    System_Init\n"
              "    $g = Graphics_LoadImageAsGraph \"picture.png\" 1\n"
              "    Graphics_DrawImageAt 10 20 $g 1\n\n"
              "  --raw OUT.raw   also write the back screen's pixels as stored: rows top to bottom, no\n"
              "                  padding, little-endian (2 bytes a pixel at 16 bits, 4 at 32; with\n"
              "                  d3d11 the device's bytes red, green, blue, alpha; with d3d9 blue,\n"
              "                  green, red, alpha)\n"
              "  --log FOLDER    write the library's log (Log.txt) into FOLDER; by default none is written\n"
              "  --renderer NAME software (the default), or d3d11: the Direct3D 11 back end with the\n"
              "                  hardware device headless on EGL; ends with status 1 when it does not\n"
              "                  start; d3d9: the same with the Direct3D 9 back end\n"
              "  --gpu-script FILE  the Direct3D 9 device's answers from FILE, one statement a line\n"
              "                  (\"d3d9-caps PixelShaderVersion 1.1\" draws below shader model 2.0)\n"
              "  --keep-going    end with status 0 although calls failed (each failure is printed on\n"
              "                  standard error with its line either way)\n"
              "  --help          print this help and end\n",
              kUsage);
  return 0;
}

int BadArgument(const std::string& reason) { return Tool_RefuseArguments("vzdraw", kUsage, reason); }

// Gives the path with forward slashes, independent of the current folder. When the absolute form
// cannot be worked out, the path comes back as typed, so a later open reports the trouble.
std::string Absolute(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  return ec ? path : p.generic_string();
}

bool WriteRaw(const std::string& path, const BASEIMAGE& screen) {
  const int bytes = screen.Format.BytesPerPixel;
  std::string raw;
  // Rows are copied one at a time because Pitch, the step from row to row, may be larger than the
  // visible bytes. A 320 pixel wide screen at 4 bytes a pixel gives 1280 bytes a row whatever the
  // pitch. The widening casts keep the products out of int arithmetic.
  for (int y = 0; y < screen.Height; ++y)
    raw.append(static_cast<const char*>(screen.Pixels) + static_cast<ptrdiff_t>(y) * screen.Pitch,
               static_cast<size_t>(screen.Width) * static_cast<size_t>(bytes));
  return Tool_WriteOutput(path, raw);
}

}  // namespace

int main(int argc, char** argv) {
  if (Tool_WantsHelp(argc, argv)) return Help();
  bool keepGoing = false;
  // --keep-going has no value, while the option map below pairs a name with a value, so the flag
  // is taken out first. The other arguments keep their order, with the program name still at index
  // 0.
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::string(argv[i]) == "--keep-going")
      keepGoing = true;
    else
      args.push_back(argv[i]);
  }
  // From here argv points into args, which must stay alive and unchanged while argv is in use. It
  // has no closing null entry, so read it by argc.
  argc = static_cast<int>(args.size());
  argv = args.data();
  std::vector<std::string> files;
  // The preset values are the defaults: an empty string means the option was not given, and the
  // renderer falls back to software.
  std::map<std::string, std::string> options{
      {"--raw", std::string()}, {"--log", std::string()}, {"--renderer", std::string("software")},
      {"--gpu-script", std::string()}};
  std::string problem;
  if (!Tool_ReadOptions(argc, argv, &options, &files, &problem)) return BadArgument(problem);
  if (files.size() > 2) return BadArgument("unexpected argument: " + files[2]);
  std::string rawPath = options["--raw"], logFolder = options["--log"];
  if (files.size() < 2) return BadArgument("needs a SCRIPT and an OUT.png");
  const std::string renderer = options["--renderer"];
  if (renderer != "software" && renderer != "d3d11" && renderer != "d3d9")
    return BadArgument("unknown renderer " + renderer + " (software, d3d11 or d3d9)");
  std::string text;
  {
    // A folder is refused by itself because opening one as a stream can succeed on some systems
    // and would then look like an empty script.
    std::error_code ec;
    if (std::filesystem::is_directory(files[0], ec)) {
      std::fprintf(stderr, "vzdraw: %s: is a folder, not a script\n", files[0].c_str());
      return 1;
    }
    std::ifstream in(files[0], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "vzdraw: %s: cannot be read\n", files[0].c_str());
      return 1;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The names are fixed against the folder the tool was started in, before any script call runs.
  // files[0] stays as typed and is what RunText is given as the script's name.
  const std::string scriptPath = Absolute(files[0]), pngPath = Absolute(files[1]);
  if (!rawPath.empty()) rawPath = Absolute(rawPath);
  if (!logFolder.empty()) logFolder = Absolute(logFolder);

  // Headless: SDL's dummy video and silent sound.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  // The final 1 replaces a value the caller's environment already holds. SDL looks at both
  // variables when it initialises video and audio, so they must be set before the library starts.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  // 65001 is the code page number of UTF-8, the encoding the help promises for the script's texts.
  Base_SetCharFormat(65001);
  if (!Tool_KeepLog("vzdraw", logFolder)) return 1;
  // Two channels, 48000 frames a second, 16-bit integer samples. The format is fixed here since
  // this tool writes no sound.
  vzplat::AudioFormat device{2, 48000, 16, 16, false};
  vzplat::Audio_UseNullOutput(&device);
  Window_ChangeWindowMode(1);
  Window_SetAlwaysRunFlag(1);

  // Software draws with the hardware left alone; Direct3D 11 or 9 on the device headless, and never
  // a software picture in their place.
  const int api = renderer == "d3d11" ? 2 : renderer == "d3d9" ? 1 : 0;
  if (api) vzplat::Gpu_SetHeadless(true);
  else Graphics_SetHardwareWanted(0);
  // Direct3D 11 is ruled out before the start, so that a d3d9 run does not end up on it. The start
  // callback still compares the back end that came up with the one asked for.
  if (api == 1) GraphicsHw_SetUseDirect3D11(0);
  // The device's answers must be in place before the library starts and asks for them. The file is
  // read and checked with any renderer, software included.
  if (!options["--gpu-script"].empty()) {
    std::ifstream in(options["--gpu-script"], std::ios::binary);
    const std::string gpu((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string why;
    // Reading through istreambuf_iterator leaves the stream's state alone, so a false stream here
    // means the file did not open. An empty file therefore goes on to Gpu_D3D9Script.
    if (!in || !vzplat::Gpu_D3D9Script(gpu, &why))
      return BadArgument("--gpu-script " + options["--gpu-script"] + ": " + (in ? why : "cannot be read"));
  }

  vzscript::Script script;
  // Runs when the script reaches its System_Init line, or from the extra run below. api is
  // captured by value; 0 means software and skips the back end check.
  script.OnSystemInit([api](std::string* error) {
    if (System_Init() != 0) {
      *error = "the library did not start";
      return false;
    }
    if (api && Graphics_GetApiType() != api) {
      // The library is already up at this point, but the start is reported as failed. main calls
      // System_End on a failed run only if Started() holds, so the callback ends the library
      // itself.
      System_End();
      *error = api == 2 ? "the Direct3D 11 back end did not start" : "the Direct3D 9 back end did not start";
      return false;
    }
    return true;
  });
  // Paths in the script are relative to its folder.
  script.SetFolder(std::filesystem::path(scriptPath).parent_path().generic_string());
  script.SetToolName("vzdraw");
  vzscript::CollectLibraryReasons(script);
  vzdraw::RegisterDrawing(script);
  vzscript::RegisterSound(script);
  std::string error;
  // A false result stops the tool with no picture. Calls that fail without stopping the script are
  // counted in Failures() and weighed after the outputs are written.
  bool ok = script.RunText(files[0], text, &error);
  // A script with no System_Init line has made its settings but started nothing. Running that one
  // line now gives the back screen a library to come from, so a script holding just
  // Graphics_SetScreenMode still yields a picture.
  if (ok && !script.Started()) ok = script.RunText(files[0], "System_Init", &error);
  if (!ok) {
    std::fprintf(stderr, "vzdraw: %s\n", error.c_str());
    if (script.Started()) System_End();
    return 1;
  }
  BASEIMAGE screen{};
  int result = 0;
  // The chain stops at the first failure: without a view nothing is written, and a PNG that cannot
  // be written means the raw file is not tried.
  if (!Tool_ViewBackScreen(&screen)) {
    std::fprintf(stderr, "vzdraw: the back screen cannot be read\n");
    result = 1;
  } else if (!Tool_WriteImagePng(pngPath, screen)) {
    std::fprintf(stderr, "vzdraw: cannot write %s\n", pngPath.c_str());
    result = 1;
  } else if (!rawPath.empty() && !WriteRaw(rawPath, screen)) {
    std::fprintf(stderr, "vzdraw: cannot write %s\n", rawPath.c_str());
    result = 1;
  }
  // Both writers read through screen.Pixels, so the view is released after them and before the
  // library ends. Do not use screen below this line.
  Tool_ReleaseBackScreen();
  System_End();
  // By now the files are written, so failed calls change the status but leave the picture in
  // place. An earlier output error has already set status 1 and skips this message.
  if (result == 0 && script.Failures() > 0 && !keepGoing) {
    std::fprintf(stderr, "vzdraw: %d call%s failed; --keep-going ends with status 0 all the same\n",
                 script.Failures(), script.Failures() == 1 ? "" : "s");
    result = 1;
  }
  return result;
}
