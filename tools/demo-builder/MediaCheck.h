// Whether the player would take a picture or a sound the sources hold, asked of the media
// library's own readers, so that the build refuses what the game would refuse in play.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace demo::media {

// Turns the library's log off (the builder writes nothing but the game) and readies its readers.
void Start();
// The largest picture file the player reads.
uint64_t PictureFileBound();
// Why the player would not show these picture bytes; empty when it would.
std::string PictureProblem(const std::vector<uint8_t>& bytes);
// Why no decoder of the player takes these sound bytes (a WAV, Ogg or other sound); empty when one does.
std::string SoundProblem(const std::vector<uint8_t>& bytes);
// Why the player's MIDI reader would not play these bytes; empty when it would.
std::string MidiProblem(const std::vector<uint8_t>& bytes);

}  // namespace demo::media
