// vzmix SCRIPT OUT.wav --seconds N [--rate R] [--channels C] [--float] [--log FOLDER] [--keep-going]
// Starts the sound module headless on the null output in the chosen format, runs the script's
// calls, then pulls N seconds from the mixer in blocks of 480 frames, running the per-tick steps
// between blocks as the sound stream thread would every 10 ms, and writes the frames as WAV.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ToolLog.h"
#include "VzBase.h"
#include "VzScript.h"
#include "VzScriptLog.h"
#include "VzScriptSound.h"
#include "VzSound.h"
#include "VzSoundInternal.h"
#include "WavWriter.h"
#include "vzplat/Audio.h"

using namespace VuZor;
using vzscript::Args;
using vzscript::Value;

namespace {

// Renders a script's sound into memory and then into one WAV file. main settles the output format
// from the options first, since the null device, the buffer size and the file header all follow
// from it. The script run starts the sound module and sets sounds playing; the mixing begins after
// the whole script has run, so its calls all take effect before the first frame. The module is
// shut down before the file is written, which works because the buffer belongs to main.
const char kUsage[] =
    "usage: vzmix SCRIPT OUT.wav --seconds N [--rate R] [--channels C] [--float] [--log FOLDER] [--keep-going]\n";

int Help() {
  std::printf("%s\n"
              "Runs SCRIPT's calls of the library's sound functions headless on a silent output, mixes\n"
              "N seconds as the sound thread would and writes them to OUT.wav. SCRIPT holds one call a\n"
              "line; file paths are relative to SCRIPT's folder:\n"
              "    $h = Sound_LoadSoundFile \"music.ogg\" 3 -1 0\n"
              "    Sound_Play $h 3 1\n\n"
              "  --seconds N     mix N seconds (0 to 3600; required)\n"
              "  --rate R        the output's frames a second (1000 to 384000, default 48000)\n"
              "  --channels C    the output's channels (1 to 8, default 2)\n"
              "  --float         write 32-bit float samples instead of 16-bit integers\n"
              "  --log FOLDER    write the library's log (Log.txt) into FOLDER; by default none is written\n"
              "  --keep-going    end with status 0 although calls failed (each failure is printed on\n"
              "                  standard error with its line either way)\n"
              "  --help          print this help and end\n",
              kUsage);
  return 0;
}

int BadArgument(const std::string& reason) { return Tool_RefuseArguments("vzmix", kUsage, reason); }

// A number from low to high in text; false when the text is anything else.
bool ParseNumber(const char* text, double low, double high, double* out) {
  char* end = nullptr;
  *out = std::strtod(text, &end);
  // Empty text and trailing characters are refused, so "10s" fails, while "1e3" passes as 1000. A
  // NaN fails the comparisons and an infinity the upper bound. *out is overwritten even when the
  // result is false.
  return *text && end && *end == 0 && *out >= low && *out <= high;
}

}  // namespace

int main(int argc, char** argv) {
  if (Tool_WantsHelp(argc, argv)) return Help();
  std::vector<std::string> files;
  std::string logFolder;
  double seconds = -1;
  WavFormat format;
  bool keepGoing = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool takesValue = a == "--seconds" || a == "--rate" || a == "--channels" || a == "--log";
    // This one check lets the branches below step to argv[++i] without testing the bounds again.
    if (takesValue && i + 1 >= argc) return BadArgument(a + " needs a value");
    double v = 0;
    if (a == "--seconds") {
      if (!ParseNumber(argv[++i], 0, 3600, &seconds))
        return BadArgument(std::string("--seconds needs a number from 0 to 3600: ") + argv[i]);
    } else if (a == "--rate") {
      if (!ParseNumber(argv[++i], 1000, 384000, &v))
        return BadArgument(std::string("--rate needs a number from 1000 to 384000: ") + argv[i]);
      // The fraction is cut off, so 44100.7 becomes 44100. The range was checked before the cast,
      // which keeps the value within the field; the same goes for the channels.
      format.rate = static_cast<uint32_t>(v);
    } else if (a == "--channels") {
      if (!ParseNumber(argv[++i], 1, 8, &v))
        return BadArgument(std::string("--channels needs a number from 1 to 8: ") + argv[i]);
      format.channels = static_cast<uint16_t>(v);
    } else if (a == "--keep-going") {
      keepGoing = true;
    } else if (a == "--float") {
      format.bits = 32, format.isFloat = true;
    } else if (a == "--log") {
      logFolder = argv[++i];
    } else if (a.size() > 1 && a[0] == '-') {
      // A lone "-" is not taken for an option and counts as a file name.
      return BadArgument("unknown option: " + a);
    } else if (files.size() < 2) {
      files.push_back(a);
    } else {
      return BadArgument("unexpected argument: " + a);
    }
  }
  if (files.size() < 2) return BadArgument("needs a SCRIPT and an OUT.wav");
  // The starting value -1 marks a missing option, as ParseNumber accepts nothing below 0. Zero
  // seconds is allowed and gives a file without frames.
  if (seconds < 0) return BadArgument("--seconds is required");
  const std::string scriptPath = files[0], outPath = files[1];
  // Adding 0.5 rounds to the nearest frame: 1.00001 seconds at 44100 is 44100.441 frames and
  // becomes 44100.
  const uint64_t total = static_cast<uint64_t>(seconds * format.rate + 0.5);
  const uint32_t frameBytes = format.channels * format.bits / 8u;
  // A WAV file's RIFF size is a 32-bit field that counts 36 header bytes besides the samples. The
  // product is computed in 64 bits, so it cannot wrap first. At 384000 frames, 8 channels and
  // float, a second takes 12288000 bytes and about 349 seconds fit.
  if (total * frameBytes > UINT32_MAX - 36) return BadArgument("too many frames for a WAV file; mix fewer seconds");

  Base_SetCharFormat(65001);
  if (!Tool_KeepLog("vzmix", logFolder)) return 1;
  // The device takes the same format as the file, so the pulled bytes go into the WAV without
  // conversion.
  vzplat::AudioFormat device{format.channels, format.rate, format.bits, format.bits, format.isFloat};
  vzplat::Audio_UseNullOutput(&device);
  vzscript::Script script;
  // Here a System_Init line starts the sound module alone, not the whole library.
  script.OnSystemInit([](std::string* error) {
    if (Sound_Startup() == 0) return true;
    *error = "the sound module did not start";
    return false;
  });
  script.SetToolName("vzmix");
  vzscript::CollectLibraryReasons(script);
  vzscript::RegisterSound(script);
  std::string error;
  bool ok = script.RunFile(scriptPath, &error);
  // Without a System_Init line the module would not be running, and the mixing below needs it.
  if (ok && !script.Started()) ok = script.RunText(scriptPath, "System_Init", &error);
  if (!ok) {
    std::fprintf(stderr, "vzmix: %s\n", error.c_str());
    if (script.Started()) Sound_Shutdown();
    return 1;
  }
  // 480 frames last 10 ms at the default rate of 48000.
  const uint32_t kBlock = 480;
  std::vector<uint8_t> data(total * frameBytes);
  for (uint64_t done = 0; done < total;) {
    // The last block takes what is left: 1000 frames are pulled as 480, 480 and 40.
    uint32_t n = static_cast<uint32_t>(total - done < kBlock ? total - done : kBlock);
    vzplat::Audio_PullNull(data.data() + done * frameBytes, n);
    done += n;
    // These steps follow the pull, so what they change is heard from the next block on.
    Sound_RunStreamPass();
    Sound_ReleaseFinishedOneShots();
  }
  Sound_Shutdown();
  if (!Wav_WriteFile(outPath, format, data.data(), data.size())) {
    std::fprintf(stderr, "vzmix: cannot write %s\n", outPath.c_str());
    return 1;
  }
  // The WAV is already written here; failed calls affect the status, not the file.
  if (script.Failures() > 0 && !keepGoing) {
    std::fprintf(stderr, "vzmix: %d call%s failed; --keep-going ends with status 0 all the same\n",
                 script.Failures(), script.Failures() == 1 ? "" : "s");
    return 1;
  }
  return 0;
}
