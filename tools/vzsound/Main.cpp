// vzsound decode IN OUT.wav
// Decodes IN through the conversion front as loading a sound does (every decoder in turn), writes
// the PCM it hands out as WAV and prints one JSON object: the source format, the sample count and
// the loop the file carries ("smpl", the Ogg comments, or a loop text beside it).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "VzBase.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "VzSound.h"
#include "VzSoundConvInternal.h"

using namespace VuZor;

namespace {

int Usage() {
  std::fprintf(stderr, "usage: vzsound decode IN OUT.wav\n");
  return 2;
}

void Put(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Tag(std::vector<uint8_t>& out, const char* text) {
  while (*text) out.push_back(static_cast<uint8_t>(*text++));
}

bool WriteWav(const char* path, const SOUND_WAVEFORMAT& f, const void* data, uint32_t size) {
  std::vector<uint8_t> head;
  Tag(head, "RIFF");
  Put(head, 36 + size, 4);
  Tag(head, "WAVEfmt ");
  Put(head, 16, 4);
  Put(head, 1, 2);
  Put(head, f.nChannels, 2);
  Put(head, f.nSamplesPerSec, 4);
  Put(head, f.nAvgBytesPerSec, 4);
  Put(head, f.nBlockAlign, 2);
  Put(head, f.wBitsPerSample, 2);
  Tag(head, "data");
  Put(head, size, 4);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
  out.write(static_cast<const char*>(data), size);
  return static_cast<bool>(out);
}

const char* KindName(SOUNDCONV& c) {
  switch (c.Kind) {
    case SOUNDCONV_WAV: return "wav";
    case SOUNDCONV_OGG: return "ogg-vorbis";
    case SOUNDCONV_OPUS: return "ogg-opus";
    default: return SoundConv_WinIsMP3(&c) ? "mp3" : "compressed-wav";
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || std::string(argv[1]) != "decode") return Usage();
  Log_SetLogDisabled(0);
  Base_SetCharFormat(65001);
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "vzsound: cannot read %s\n", argv[2]);
    return 1;
  }
  std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (image.size() > 0x7FFFFFFF) {
    std::fprintf(stderr, "vzsound: %s is too large\n", argv[2]);
    return 1;
  }
  MEMORY_STREAM* m = File_CreateMemoryStream(image.data(), static_cast<uint32_t>(image.size()));
  STREAM_SOURCE stream{*File_GetMemoryStreamFunctions(), m};
  SOUNDCONV conv;
  if (!m || SoundConv_Setup(&conv, &stream, 0, 2, 0) != 0) {
    std::fprintf(stderr, "vzsound: no decoder takes %s\n", argv[2]);
    if (m) File_MemoryStreamClose(m);
    return 1;
  }
  void* pcm = nullptr;
  int size = 0;
  int64_t loopStart = -1, loopEnd = -1;
  bool ok = SoundConv_DecodeAll(&conv, &pcm, &size) == 0;
  SoundConv_GetLoopArea(&conv, &loopStart, &loopEnd);
  // A loop text beside the file overrides the file's own loop, as loading does.
  std::string text(argv[2]);
  size_t dot = text.find_last_of('.'), slash = text.find_last_of('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) text.erase(dot);
  text += "_loop.txt";
  std::u16string text16(text.begin(), text.end());
  int64_t s, e;
  if (std::ifstream(text).good() && Sound_ReadLoopText(text16.c_str(), &s, &e) == 0) loopStart = s, loopEnd = e;
  SOUND_WAVEFORMAT f;
  SoundConv_GetFormat(&conv, &f);
  const char* kind = KindName(conv);
  SoundConv_Terminate(&conv);
  File_MemoryStreamClose(m);
  if (!ok || !WriteWav(argv[3], f, pcm, static_cast<uint32_t>(size))) {
    if (pcm) VZ_FREE(pcm);
    std::fprintf(stderr, "vzsound: cannot decode %s into %s\n", argv[2], argv[3]);
    return 1;
  }
  VZ_FREE(pcm);
  std::printf(
      "{\"format\": \"%s\", \"channels\": %d, \"rate\": %u, \"bits\": %d, \"samples\": %d, \"loop_start\": %lld, "
      "\"loop_length\": %lld}\n",
      kind, f.nChannels, f.nSamplesPerSec, f.wBitsPerSample, size / f.nBlockAlign, static_cast<long long>(loopStart),
      static_cast<long long>(loopStart >= 0 && loopEnd >= 0 ? loopEnd - loopStart : -1));
  return 0;
}
