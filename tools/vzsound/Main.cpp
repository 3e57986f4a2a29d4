// vzsound decode IN OUT.wav [--log FOLDER]
// Decodes IN through the conversion front as loading a sound does (every decoder in turn), writes
// the PCM it hands out as WAV and prints one JSON object: the source format, the sample count and
// the loop the file carries ("smpl", the Ogg comments, or a loop text beside it).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ToolLog.h"
#include "VzBase.h"
#include "VzMemory.h"
#include "VzSound.h"
#include "VzSoundConvInternal.h"
#include "WavWriter.h"

using namespace VuZor;

namespace {

const char kUsage[] = "usage: vzsound decode IN OUT.wav [--log FOLDER]\n";

// Exit code 2 stands for a wrong command line; main returns 1 when the log, the input, the
// decoding or the output fails, and 0 on success or help.
int Usage() {
  std::fprintf(stderr, "%s", kUsage);
  return 2;
}

int Help() {
  std::printf("%s\n"
              "  decode IN OUT.wav  decode IN (WAV, ADPCM WAV, Ogg Vorbis, Ogg Opus, MP3, AAC or ALAC in MP4/M4A,\n"
              "                     WMA in ASF, or FLAC) as a game loads a sound, write its PCM to OUT.wav and\n"
              "                     print the format, the sample count and the loop (the file's own, or\n"
              "                     NAME_loop.txt beside IN) as JSON\n"
              "  --log FOLDER       write the library's log (Log.txt) into FOLDER; by default none is written\n"
              "  --help             print this help and end\n",
              kUsage);
  return 0;
}

int BadArgument(const std::string& reason) {
  std::fprintf(stderr, "vzsound: %s\n", reason.c_str());
  return Usage();
}

// Needs a conv that is set up and not yet terminated. The result is a literal, so it stays valid
// after SoundConv_Terminate; main compares it with "mp3", so that spelling must match there.
const char* KindName(SOUNDCONV& c) {
  switch (c.Kind) {
    case SOUNDCONV_WAV: return "wav";
    case SOUNDCONV_OGG: return "ogg-vorbis";
    case SOUNDCONV_OPUS: return "ogg-opus";
    case SOUNDCONV_MF: return "media";
    default: return SoundConv_WinIsMP3(&c) ? "mp3" : "compressed-wav";
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (Tool_WantsHelp(argc, argv)) return Help();
  std::vector<std::string> words;
  std::string logFolder, error;
  if (!Tool_ReadWords(argc, argv, &words, &logFolder, &error)) return BadArgument(error);
  if (words.empty()) return BadArgument("needs a command");
  if (words[0] != "decode") return BadArgument("unknown command: " + words[0]);
  if (words.size() < 3) return BadArgument("decode needs IN and OUT.wav");
  if (words.size() > 3) return BadArgument("unexpected argument: " + words[3]);
  const char* inPath = words[1].c_str();
  const char* outPath = words[2].c_str();
  // 65001 is the UTF-8 code page; it is set before any path reaches the library.
  Base_SetCharFormat(65001);
  if (!Tool_KeepLog("vzsound", logFolder)) return 1;
  if (!Tool_CheckInputFile("vzsound", inPath)) return 1;
  std::ifstream in(inPath, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "vzsound: cannot read %s\n", inPath);
    return 1;
  }
  std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Keeps the size within a signed 32-bit number, so the cast below loses nothing.
  if (image.size() > 0x7FFFFFFF) {
    std::fprintf(stderr, "vzsound: %s is too large\n", inPath);
    return 1;
  }
  MEMORY_STREAM* m = File_CreateMemoryStream(image.data(), static_cast<uint32_t>(image.size()));
  STREAM_SOURCE stream{*File_GetMemoryStreamFunctions(), m};
  SOUNDCONV conv;
  // The null test comes first, so the decoders are never set up on a missing stream. On this path
  // conv was not set up and only the stream is closed.
  if (!m || SoundConv_Setup(&conv, &stream, 0, 2, 0) != 0) {
    std::fprintf(stderr, "vzsound: no decoder takes %s\n", inPath);
    if (m) File_MemoryStreamClose(m);
    return 1;
  }
  void* pcm = nullptr;
  int size = 0;
  // -1 means no loop, and is what gets printed if neither the file nor a loop text supplies one.
  int64_t loopStart = -1, loopEnd = -1;
  // A failure is only remembered here: conv and the stream must still be released below, before
  // any return.
  bool ok = SoundConv_DecodeAll(&conv, &pcm, &size) == 0;
  SoundConv_GetLoopArea(&conv, &loopStart, &loopEnd);
  // A loop text beside the file overrides the file's own loop, as loading does.
  std::string text(inPath);
  size_t dot = text.find_last_of('.'), slash = text.find_last_of('/');
  // Only a dot after the last slash begins an extension: "snd/x.ogg" gives "snd/x_loop.txt", while
  // "a.b/song" keeps its folder name and gives "a.b/song_loop.txt".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) text.erase(dot);
  text += "_loop.txt";
  std::u16string text16(text.begin(), text.end());
  int64_t s, e;
  // s and e hold nothing until the read succeeds, so they are copied only then; otherwise the
  // file's own loop stays.
  if (std::ifstream(text).good() && Sound_ReadLoopText(text16.c_str(), &s, &e) == 0) loopStart = s, loopEnd = e;
  SOUND_WAVEFORMAT f;
  SoundConv_GetFormat(&conv, &f);
  const char* kind = KindName(conv);
  // Format, loop and kind have all been read from conv by now. The stream is closed after it,
  // since conv reads through the stream.
  SoundConv_Terminate(&conv);
  File_MemoryStreamClose(m);
  // The MP3 reader is the last one tried and takes any bytes; without one frame they are no sound.
  if (ok && size == 0 && std::string(kind) == "mp3") {
    if (pcm) VZ_FREE(pcm);
    std::fprintf(stderr, "vzsound: %s is not a sound file of a kind the game reads\n", inPath);
    return 1;
  }
  // Nothing is written when decoding failed, as the || stops first; both failures share one
  // message. pcm is still owned here and is freed on either path.
  if (!ok || !Wav_WriteFile(outPath, WavFormat{f.nChannels, f.nSamplesPerSec, f.wBitsPerSample, false}, pcm,
                               static_cast<size_t>(size))) {
    if (pcm) VZ_FREE(pcm);
    std::fprintf(stderr, "vzsound: cannot decode %s into %s\n", inPath, outPath);
    return 1;
  }
  VZ_FREE(pcm);
  // A sample counts once for all channels: 176400 bytes of 16-bit stereo, 4 bytes a block, print
  // as 44100. A loop from 1000 to 45100 has length 44100; with either end negative the length is
  // -1.
  std::printf(
      "{\"format\": \"%s\", \"channels\": %d, \"rate\": %u, \"bits\": %d, \"samples\": %d, \"loop_start\": %lld, "
      "\"loop_length\": %lld}\n",
      kind, f.nChannels, f.nSamplesPerSec, f.wBitsPerSample, size / f.nBlockAlign, static_cast<long long>(loopStart),
      static_cast<long long>(loopStart >= 0 && loopEnd >= 0 ? loopEnd - loopStart : -1));
  return 0;
}
