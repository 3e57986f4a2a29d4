// The script reader (lines, variables, numbers, texts, comments, System_Init, errors naming the
// line) and vzmix run as the user runs it: a script that loads and loops a WAV renders it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PrivateFolder.h"
#include "RunCommand.h"
#include "VzScript.h"

namespace {

const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("vzmixtest");

using vzscript::Args;
using vzscript::Value;

TEST(VzScriptTest, ReadsCallsVariablesAndArguments) {
  vzscript::Script script;
  std::vector<std::string> calls;
  int inits = 0;
  script.OnSystemInit([&](std::string*) {
    calls.push_back("init");
    ++inits;
    return true;
  });
  script.Register("Load", [&](const Args& a) {
    a.Expect(2);
    calls.push_back("Load " + a.Text(0) + " " + std::to_string(a.Int(1)));
    return Value::Int(static_cast<int64_t>(a.Text16(0).size()));
  });
  script.Register("Mix", [&](const Args& a) {
    calls.push_back("Mix " + std::to_string(a.Int(0)) + " " + std::to_string(a.Float(1)) + " " + std::to_string(a.Int(2)));
    return Value::Int(0);
  });
  std::string error;
  ASSERT_TRUE(script.RunText("s", "# a comment\n\n  $h = Load \"b\\\"ä.wav\" -1   # trailing\r\nMix $h 0.5 0x10\n", &error))
      << error;
  EXPECT_EQ(inits, 1);
  std::vector<std::string> want = {"init", "Load b\"ä.wav -1", "Mix 7 0.500000 16"};
  EXPECT_EQ(calls, want);
  EXPECT_EQ(script.Variable("h")->i, 7);
}

// A script whose start and one function "Set" write what they do into calls.
void RecordCalls(vzscript::Script* script, std::vector<std::string>* calls) {
  script->OnSystemInit([calls](std::string*) {
    calls->push_back("init");
    return true;
  });
  script->Register("Set", [calls](const Args&) {
    calls->push_back("Set");
    return Value::Int(0);
  });
}

TEST(VzScriptTest, SystemInitLineStartsTheLibraryWhereItStands) {
  vzscript::Script script;
  std::vector<std::string> calls;
  RecordCalls(&script, &calls);
  std::string error;
  ASSERT_TRUE(script.RunText("s", "System_Init\nSet\n", &error)) << error;
  EXPECT_EQ(calls, (std::vector<std::string>{"init", "Set"}));
  EXPECT_FALSE(script.RunText("s", "System_Init\n", &error));
  EXPECT_EQ(error, "s:1: the library is already started");
}

TEST(VzScriptTest, CallsBeforeASystemInitLineRunBeforeTheStart) {
  vzscript::Script script;
  std::vector<std::string> calls;
  RecordCalls(&script, &calls);
  std::string error;
  ASSERT_TRUE(script.RunText("s", "Set\n# System_Init in a comment\nSet\n  System_Init  # here\nSet\n", &error)) << error;
  EXPECT_EQ(calls, (std::vector<std::string>{"Set", "Set", "init", "Set"}));
}

TEST(VzScriptTest, ErrorsNameTheLine) {
  struct Case {
    std::string text, error;
  } cases[] = {
      {"Nope 1", "s:1: unknown function Nope"},
      {"\nF \"open", "s:2: a text is not closed"},
      {"F $x", "s:1: $x is not set"},
      {"F 12abc", "s:1: \"12abc\" is not a number"},
      {"F \"a\" 1", "s:1: F: argument 1 must be an integer, not a text"},
      {"F", "s:1: F: argument 1 is missing"},
      {"$ = F 1", "s:1: a variable name must follow \"$\""},
      {"$v F 1", "s:1: \"=\" must follow $v"},
      {"F \"\xff\"", "s:1: text is not UTF-8"},
      {"F 99999999999", "s:1: F: argument 1 is out of range"},
  };
  for (const Case& c : cases) {
    vzscript::Script script;
    script.Register("F", [](const Args& a) { return Value::Int(a.IntArg(0)); });
    std::string error;
    EXPECT_FALSE(script.RunText("s", c.text, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

void WriteWav(const std::string& path, const std::vector<int16_t>& frames) {
  std::vector<uint8_t> w;
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) w.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  uint32_t size = static_cast<uint32_t>(frames.size() * 2);
  for (char c : std::string("RIFF")) w.push_back(c);
  put(36 + size, 4);
  for (char c : std::string("WAVEfmt ")) w.push_back(c);
  put(16, 4), put(1, 2), put(1, 2), put(48000, 4), put(96000, 4), put(2, 2), put(16, 2);
  for (char c : std::string("data")) w.push_back(c);
  put(size, 4);
  for (int16_t s : frames) put(static_cast<uint16_t>(s), 2);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(w.data()), static_cast<std::streamsize>(w.size()));
}

TEST(VzMixTest, RendersAScriptThatLoadsAndLoopsAWav) {
  std::vector<int16_t> tone(4800);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>((i % 100) * 300 - 15000);
  WriteWav("tone.wav", tone);
  std::ofstream("loop.txt") << "$h = Sound_LoadSoundFile \"tone.wav\" 3 -1 0\nSound_Play $h 3 1\n";
  int status = 0;
  tooltest::RunCommand(std::string(VZMIX_PATH) + " loop.txt out.wav --seconds 0.5 --channels 1", &status);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::ifstream in("out.wav", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 44u + 24000 * 2);
  // A one-channel device gets the average of the sound's two equal sides: the tone, looped.
  for (size_t f = 0; f < 24000; f += 7) {
    int16_t got = static_cast<int16_t>(bytes[44 + 2 * f] | bytes[45 + 2 * f] << 8);
    ASSERT_EQ(got, tone[f % 4800]) << f;
  }
  // A bad line is reported with its number and nothing is written.
  std::ofstream("bad.txt") << "\nSound_Play 1\n";
  std::string out = tooltest::RunCommand(std::string(VZMIX_PATH) + " bad.txt bad.wav --seconds 1 2>&1", &status);
  EXPECT_NE(WEXITSTATUS(status), 0);
  EXPECT_NE(out.find("bad.txt:2: Sound_Play: takes 3 arguments, not 1"), std::string::npos) << out;
  EXPECT_FALSE(std::ifstream("bad.wav").good());
  // A play that returns at the sound's end would wait for ever on an output nothing pulls yet.
  std::ofstream("wait.txt") << "$h = Sound_LoadSoundFile \"tone.wav\" 3 -1 0\nSound_Play $h 0 1\n";
  out = tooltest::RunCommand(std::string(VZMIX_PATH) + " wait.txt wait.wav --seconds 1 2>&1", &status);
  EXPECT_NE(WEXITSTATUS(status), 0);
  EXPECT_NE(out.find("wait.txt:2: Sound_Play: play type 0 waits for the end of the sound"), std::string::npos) << out;
}

// --help names every option and ends well; a wrong argument is named; the mix leaves no
// "Log.txt" in the current folder (where the script and its sounds are) unless --log names one.
TEST(VzMixTest, HelpArgumentsAndNoLog) {
  int status = 0;
  for (const char* flag : {" --help", " -h"}) {
    std::string help = tooltest::RunCommand(std::string(VZMIX_PATH) + flag, &status);
    EXPECT_EQ(status, 0) << flag;
    for (const char* option : {"  --seconds N", "  --rate R", "  --channels C", "  --float", "  --log FOLDER", "  --help"})
      EXPECT_NE(help.find(option), std::string::npos) << flag << " " << option;
  }
  std::ofstream("quiet.txt") << "$h = Sound_LoadSoundFile \"missing.wav\" 3 -1 0\n";
  struct Case {
    std::string args, said;
  } cases[] = {
      {"quiet.txt", "needs a SCRIPT and an OUT.wav"},
      {"quiet.txt arg.wav", "--seconds is required"},
      {"quiet.txt arg.wav --seconds x", "--seconds needs a number from 0 to 3600: x"},
      {"quiet.txt arg.wav --seconds 1 --rate 999", "--rate needs a number from 1000 to 384000: 999"},
      {"quiet.txt arg.wav --seconds 1 --channels 9", "--channels needs a number from 1 to 8: 9"},
      {"quiet.txt arg.wav --seconds 1 --loud", "unknown option: --loud"},
      {"quiet.txt arg.wav more.wav --seconds 1", "unexpected argument: more.wav"},
      {"quiet.txt arg.wav --seconds 1 --log", "--log needs a value"},
      {"quiet.txt arg.wav --seconds 3600 --rate 384000 --channels 8 --float", "too many frames for a WAV file; mix fewer seconds"},
  };
  for (const Case& c : cases) {
    std::string out = tooltest::RunCommand(std::string(VZMIX_PATH) + " " + c.args + " 2>&1", &status);
    EXPECT_EQ(WEXITSTATUS(status), 2) << c.args;
    EXPECT_EQ(out.rfind("vzmix: " + c.said + "\n", 0), 0u) << c.args << "\n" << out;
  }
  EXPECT_FALSE(std::ifstream("arg.wav").good());
  // The missing sound and the sound module's start and end are logged, but nowhere by default.
  tooltest::RunCommand(std::string(VZMIX_PATH) + " quiet.txt out.wav --seconds 0.1 --keep-going", &status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(std::ifstream("Log.txt").good());
  std::filesystem::create_directory("logs");
  tooltest::RunCommand(std::string(VZMIX_PATH) + " quiet.txt out.wav --seconds 0.1 --log logs --keep-going", &status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream log("logs/Log.txt");
  EXPECT_NE(std::string(std::istreambuf_iterator<char>(log), {}).find("missing.wav"), std::string::npos);
  EXPECT_FALSE(std::ifstream("Log.txt").good());
}

// File paths in a script are taken from the script's folder wherever vzmix is started; a call
// that fails inside the library is printed with its line and the library's reason, the mix goes
// on, and the status is 1 unless --keep-going is given.
TEST(VzMixTest, PathsFromTheScriptsFolderAndFailedCalls) {
  std::filesystem::create_directories("sounds");
  WriteWav("sounds/tone.wav", std::vector<int16_t>(4800, 1000));
  std::ofstream("sounds/play.txt") << "$h = Sound_LoadSoundFile \"tone.wav\" 3 -1 0\nSound_Play $h 3 1\n";
  tooltest::ToolResult r = tooltest::RunTool(VZMIX_PATH, "sounds/play.txt played.wav --seconds 0.05 --channels 1");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "");
  std::ifstream in("played.wav", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 46u);
  EXPECT_EQ(static_cast<int16_t>(bytes[44] | bytes[45] << 8), 1000);

  std::ofstream("sounds/fail.txt") << "# a missing sound, then a deleted handle\n"
                                      "$h = Sound_LoadSoundFile \"nowhere.wav\" 3 -1 0\n"
                                      "Sound_Play 12345 3 1\n";
  r = tooltest::RunTool(VZMIX_PATH, "sounds/fail.txt failed.wav --seconds 0.05");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("vzmix: sounds/fail.txt:2: Sound_LoadSoundFile failed: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("nowhere.wav"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("vzmix: sounds/fail.txt:3: Sound_Play failed: "), std::string::npos) << r.out;
  EXPECT_TRUE(std::filesystem::exists("failed.wav"));
  r = tooltest::RunTool(VZMIX_PATH, "sounds/fail.txt failed.wav --seconds 0.05 --keep-going");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("sounds/fail.txt:2: Sound_LoadSoundFile failed: "), std::string::npos) << r.out;
}

// An int argument takes -2^31 .. 2^32 - 1 and passes its low 32 bits, so a 32-bit colour code
// (0xFF000000 + RGB) reaches int parameters; a query's -1 is a value, not a failure.
TEST(VzScriptTest, IntArgumentsTakeTheirLow32Bits) {
  vzscript::Script script;
  script.Register("Test_GetInt", [](const Args& a) { return Value::Int(a.IntArg(0)); });
  script.Register("Graphics_GetColor", [](const Args&) { return Value::Int(-1); });
  std::string error;
  ASSERT_TRUE(script.RunText("s", "$a = Test_GetInt 4294967295\n$b = Test_GetInt 0xFF102030\n$c = Test_GetInt -2147483648\n$d = Graphics_GetColor\n",
                             &error))
      << error;
  EXPECT_EQ(script.Variable("a")->i, -1);
  EXPECT_EQ(script.Variable("b")->i, static_cast<int32_t>(0xFF102030u));
  EXPECT_EQ(script.Variable("c")->i, INT32_MIN);
  EXPECT_EQ(script.Failures(), 0);
  for (const char* text : {"Test_GetInt 4294967296\n", "Test_GetInt -2147483649\n"}) {
    EXPECT_FALSE(script.RunText("s", text, &error)) << text;
    EXPECT_EQ(error, "s:1: Test_GetInt: argument 1 is out of range") << text;
  }
}

}  // namespace
