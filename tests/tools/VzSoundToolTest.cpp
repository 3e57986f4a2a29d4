// vzsound decode as the user runs it: files made by oggenc and lame come out as the reference
// decoders' PCM with their format and loop in the printed line; a loop text beside the file wins;
// a file no decoder takes ends with one line and a failure status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "PrivateFolder.h"
#include "RunCommand.h"

namespace {

const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("vzsoundtooltest");

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Data(const std::string& wav) {
  size_t at = wav.find("data");
  return at == std::string::npos ? "" : wav.substr(at + 8);
}

TEST(VzSoundToolTest, DecodesToTheReferencePcmAndPrintsTheLoop) {
  std::string dir = std::string(VZ_TEST_DATA) + "/sound/";
  int status = 0;
  std::string out = tooltest::RunCommand(std::string(VZSOUND_PATH) + " decode " + dir + "vorbis_loop.ogg out.wav", &status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_EQ(out,
            "{\"format\": \"ogg-vorbis\", \"channels\": 1, \"rate\": 22050, \"bits\": 16, \"samples\": 5512, "
            "\"loop_start\": 1000, \"loop_length\": 2000}\n");
  EXPECT_EQ(Data(Slurp("out.wav")), Data(Slurp(dir + "ref_vorbis_loop.wav")));
  out = tooltest::RunCommand(std::string(VZSOUND_PATH) + " decode " + dir + "mp3_mpeg1_cbr_id3v23.mp3 out.wav", &status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_NE(out.find("\"format\": \"mp3\""), std::string::npos) << out;
  EXPECT_EQ(Data(Slurp("out.wav")), Data(Slurp(dir + "ref_mp3_mpeg1_cbr_id3v23.wav")));
  // A loop text beside the file.
  std::ofstream("copy.ogg", std::ios::binary) << Slurp(dir + "vorbis_loop.ogg");
  std::ofstream("copy_loop.txt") << "LOOPSTART=10\nLOOPLENGTH=90\n";
  out = tooltest::RunCommand(std::string(VZSOUND_PATH) + " decode copy.ogg out.wav", &status);
  EXPECT_NE(out.find("\"loop_start\": 10, \"loop_length\": 90"), std::string::npos) << out;
  std::ofstream("junk.bin") << "this is not a sound";
  out = tooltest::RunCommand(std::string(VZSOUND_PATH) + " decode junk.bin out.wav 2>&1", &status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_EQ(out, "vzsound: no decoder takes junk.bin\n");
}

// The media framework's files (made by ffmpeg at build time) as the user decodes them: the PCM of
// ffmpeg's own decode, and random bytes of any size refused.
TEST(VzSoundToolTest, DecodesMediaFilesAndRefusesRandomBytes) {
  struct Case {
    std::string file, line;
  } cases[] = {
      {"aac_stereo.m4a", "\"channels\": 2, \"rate\": 44100, \"bits\": 16"},
      {"wma.wma", "\"channels\": 2, \"rate\": 44100, \"bits\": 16"},
      {"flac16.flac", "\"channels\": 2, \"rate\": 44100, \"bits\": 16"},
      {"flac24.flac", "\"channels\": 2, \"rate\": 48000, \"bits\": 24"},
  };
  int status = 0;
  for (const Case& c : cases) {
    const std::string path = std::string(VZ_SOUNDS) + "/" + c.file;
    std::string out = tooltest::RunCommand(std::string(VZSOUND_PATH) + " decode " + path + " out.wav", &status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.file << out;
    EXPECT_EQ(out.rfind("{\"format\": \"media\", " + c.line, 0), 0u) << out;
    const std::string ref = Slurp(path + (c.file == "flac24.flac" ? ".s24" : ".s16"));
    const std::string pcm = Data(Slurp("out.wav"));
    // Decoded whole, a sound is as long as its duration says: lossy files end within a frame of
    // the decoder's last one.
    if (c.file.find(".flac") != std::string::npos) EXPECT_TRUE(pcm == ref) << c.file;
    else EXPECT_TRUE(pcm.size() + 8192 >= ref.size() && pcm == ref.substr(0, pcm.size())) << c.file;
  }
  std::mt19937 random(11);
  for (size_t size : {3, 64, 2000, 40000}) {
    std::string junk(size, 0);
    for (char& b : junk) b = static_cast<char>(random());
    std::ofstream("random.bin", std::ios::binary) << junk;
    std::string out = tooltest::RunCommand(std::string(VZSOUND_PATH) + " decode random.bin out.wav 2>&1", &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << size << out;
  }
}

// --help names the command and every option and ends well; a wrong argument is named; decoding
// leaves no "Log.txt" in the current folder or beside the sound.
TEST(VzSoundToolTest, HelpArgumentsAndNoLog) {
  int status = 0;
  for (const char* flag : {" --help", " -h"}) {
    std::string help = tooltest::RunCommand(std::string(VZSOUND_PATH) + flag, &status);
    EXPECT_EQ(status, 0) << flag;
    for (const char* option : {"  decode IN OUT.wav", "  --log FOLDER", "  --help"})
      EXPECT_NE(help.find(option), std::string::npos) << flag << " " << option;
  }
  struct Case {
    std::string args, said;
  } cases[] = {
      {"", "needs a command"},
      {"play a.ogg a.wav", "unknown command: play"},
      {"decode a.ogg", "decode needs IN and OUT.wav"},
      {"decode a.ogg a.wav b.wav", "unexpected argument: b.wav"},
      {"decode a.ogg a.wav --loud", "unknown option: --loud"},
      {"decode a.ogg a.wav --log", "--log needs a folder"},
  };
  for (const Case& c : cases) {
    std::string out = tooltest::RunCommand(std::string(VZSOUND_PATH) + " " + c.args + " 2>&1", &status);
    EXPECT_EQ(WEXITSTATUS(status), 2) << c.args;
    EXPECT_EQ(out.rfind("vzsound: " + c.said + "\n", 0), 0u) << c.args << "\n" << out;
  }
  std::filesystem::create_directory("in");
  std::ofstream("in/copy.ogg", std::ios::binary) << Slurp(std::string(VZ_TEST_DATA) + "/sound/vorbis_loop.ogg");
  std::ofstream("in/junk.bin") << "this is not a sound";
  tooltest::RunCommand(std::string(VZSOUND_PATH) + " decode in/copy.ogg quiet.wav", &status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  tooltest::RunCommand(std::string(VZSOUND_PATH) + " decode in/junk.bin quiet.wav 2>/dev/null", &status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_FALSE(std::filesystem::exists("Log.txt"));
  EXPECT_FALSE(std::filesystem::exists("in/Log.txt"));
}

}  // namespace
