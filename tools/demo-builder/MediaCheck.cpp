/*
 * Tests picture, sound and MIDI bytes by handing them to the media library's readers and dropping
 * the result at once. Each check returns an empty string when the bytes are taken and otherwise a
 * reason worded to follow the file's name. Start has to run before the checks, as it readies the
 * picture readers.
 */
#include "MediaCheck.h"

#include <climits>

#include "ToolLog.h"
#include "VzBase.h"
#include "VzBaseImage.h"
#include "VzBaseImageFile.h"
#include "VzFile.h"
#include "VzFileHold.h"
#include "VzSoundConv.h"
#include "vzplat/Midi.h"

namespace demo::media {

namespace {

// The list entry the MIDI check takes for a moment: far from any a game uses.
constexpr int kCheckedSong = INT_MAX;

}  // namespace

void Start() {
  VuZor::Base_SetCharFormat(65001);
  Tool_KeepLog("demo-builder", "");
  VuZor::BaseImage_InitWIC();
}

uint64_t PictureFileBound() { return static_cast<uint64_t>(VuZor::FileHold_MaxBytes); }

std::string PictureProblem(const std::vector<uint8_t>& bytes) {
  // The second bound keeps the cast to int below from overflowing.
  if (bytes.size() > PictureFileBound() || bytes.size() > INT_MAX) return "it is larger than the picture files the player reads";
  VuZor::BASEIMAGE_LOAD_PARAMS params;
  VuZor::BaseImage_InitUserLoaderParams(&params, 0);
  VuZor::BaseImage_InitLoadParams(&params, 0);
  VuZor::BASEIMAGE image{};
  bool refused = false;
  int result = -1;
  {
    // The whole decode, as the player decodes the picture: its readers' bounds and all.
    const VuZor::BaseImage_DecodeScope scope;
    result = VuZor::BaseImage_CreateGraphImageOrDIB(&params, nullptr, bytes.data(), static_cast<int>(bytes.size()), 1,
                                                    0, 0, 0, &image, nullptr, nullptr);
    // Asked while the decode scope is still open, to tell a picture over the pixel limit from a
    // damaged one.
    refused = VuZor::BaseImage_DecodeRefused();
  }
  if (result == 0) {
    VuZor::BaseImage_Release(&image);
    return "";
  }
  return refused ? "it holds more pixels than the player decodes in one picture"
                 : "its readers cannot decode it (the file is damaged or truncated)";
}

std::string SoundProblem(const std::vector<uint8_t>& bytes) {
  if (bytes.size() > UINT32_MAX) return "it is larger than the sound files the player reads";
  VuZor::MEMORY_STREAM* m = VuZor::File_CreateMemoryStream(bytes.data(), static_cast<uint32_t>(bytes.size()));
  if (!m) return "there is no memory to look at it";
  const VuZor::STREAM_SOURCE stream{*VuZor::File_GetMemoryStreamFunctions(), m};
  VuZor::SOUNDCONV conv;
  const bool taken = VuZor::SoundConv_Setup(&conv, &stream, 0, 2, 0) == 0;
  // Only a converter that was set up is terminated, and before the stream it reads from is closed.
  if (taken) VuZor::SoundConv_Terminate(&conv);
  VuZor::File_MemoryStreamClose(m);
  return taken ? "" : "no decoder of the player takes its bytes (sounds: WAV, Ogg Vorbis or Opus, MP3)";
}

std::string MidiProblem(const std::vector<uint8_t>& bytes) {
  if (bytes.size() > INT_MAX) return "it is larger than the MIDI files the player reads";
  if (vzplat::SMP4AddListFromMemory(bytes.data(), static_cast<int>(bytes.size()), 0, kCheckedSong) != 0)
    return "it is no Standard MIDI File the player reads";
  // Takes the entry out again at once, so that the next check can use the same number.
  vzplat::SMP4DeleteListItem(kCheckedSong);
  return "";
}

}  // namespace demo::media
