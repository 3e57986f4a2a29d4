// The JSON that automated play prints: valid UTF-8 whatever bytes the game's texts hold, and the
// report of a run written whole or with what found no memory left out.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>

#include "ShortOfMemory.h"
#include "TempFolder.h"
#include "interpreter/Variables.h"
#include "map/CurrentMap.h"
#include "shell/AutoPlay.h"
#include "vzplat/WinUser.h"

TEST(AutoPlayJson, TextsAreAlwaysValidUtf8) {
  // A damaged name from a save: stray and cut bytes, an overlong form and a surrogate become
  // U+FFFD one byte at a time; characters, quotes and control bytes come out as ever.
  const std::vector<std::string> texts = {"Save\xFF.sav", "\xE3\x81\x82\xE3\x81", "\xC0\xAF", "\xED\xA0\x80",
                                          "\"q\"\n\x01"};
  EXPECT_EQ(AutoPlay_TextListJson(texts),
            "[\"Save\xEF\xBF\xBD.sav\",\"\xE3\x81\x82\xEF\xBF\xBD\xEF\xBF\xBD\",\"\xEF\xBF\xBD\xEF\xBF\xBD\","
            "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\",\"\\\"q\\\"\\n\\u0001\"]");
}

// The report written into a folder of the test's own.
class AutoPlayReport : public ::testing::Test {
 protected:
  std::string read() const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  vztest::TempFolder folder{"vz-autoplay"};
  const std::string path = (folder / "report.json").string();
};

// The report of a run, written at its end short of memory: a part that cannot get memory is left
// out (null), named in "leftOut" and said on standard error; the rest is written. With no memory
// at all it is said that the report could not be written, and nothing throws.
TEST_F(AutoPlayReport, WhatCannotGetMemoryIsLeftOutAndSaid) {
  Var_Running.stringVars.assign(1, std::string(size_t{4} << 20, 'v'));
  const std::vector<std::string> reports = {"a report"};
  ASSERT_TRUE(AutoPlay_WriteReport(path, 7, "software", reports));
  std::string report = read();
  EXPECT_NE(report.find("\"strings\":[\"vvvv"), std::string::npos);
  EXPECT_EQ(report.find("leftOut"), std::string::npos);

  testing::internal::CaptureStderr();
  bool written;
  {
    vztest::ShortOfMemory fail(size_t{2} << 20);
    written = AutoPlay_WriteReport(path, 7, "software", reports);
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(written);
  report = read();
  EXPECT_EQ(report.rfind("{\"frames\":7,\"variables\":null,\"map\":{", 0), 0u) << report.substr(0, 80);
  EXPECT_NE(report.find(",\"renderer\":\"software\",\"wall\":\""), std::string::npos);
  EXPECT_NE(report.find(",\"reports\":[\"a report\"],\"leftOut\":[\"variables\"]}\n"), std::string::npos);
  EXPECT_EQ(err, "Game: the report leaves out the variables: there was no memory for them\n");

  // Each part found memory but the whole did not: the largest goes, and the rest is written.
  Var_Running.stringVars.assign(1, std::string(1150000, 'v'));
  CurrentMap.events.resize(15000);
  const std::vector<std::string> longReports = {std::string(1000000, 'r')};
  testing::internal::CaptureStderr();
  {
    vztest::ShortOfMemory fail(size_t{5} << 19);
    written = AutoPlay_WriteReport(path, 7, "software", longReports);
  }
  err = testing::internal::GetCapturedStderr();
  CurrentMap.events.clear();
  EXPECT_TRUE(written);
  report = read();
  EXPECT_EQ(report.rfind("{\"frames\":7,\"variables\":null,\"map\":{", 0), 0u) << report.substr(0, 80);
  EXPECT_NE(report.find("}]},\"renderer\""), std::string::npos);  // the map kept, with its events
  EXPECT_NE(report.find("rrrr\"],\"leftOut\":[\"variables\"]}\n"), std::string::npos);
  EXPECT_EQ(err, "Game: the report leaves out the variables: there was no memory for them\n");

  testing::internal::CaptureStderr();
  {
    vztest::ShortOfMemory fail(0);
    written = AutoPlay_WriteReport(path, 8, "software", reports);
  }
  err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(written);
  EXPECT_EQ(err, "Game: the report could not be written: there was no memory for it\n");
  EXPECT_NE(read().find("\"frames\":7"), std::string::npos);  // the last report stays
  Var_Running.stringVars.clear();
}

// A report written as a termination signal ends the game looks at the signal every mebibyte of text
// it escapes: a part that runs longer is left out, named in "leftOut" and said on standard error,
// and the rest is written, so that the end comes within a second. A short report is written whole.
TEST_F(AutoPlayReport, ASignalLeavesOutAPartThatRunsLong) {
  const std::vector<std::string> reports = {"a report"};
  vzplat::Process_SetTerminationSignalForTest(SIGTERM);
  // Outside a report (vzrun's JSON) nothing looks.
  const std::string json = AutoPlay_TextListJson({std::string(size_t{2} << 20, 'j')});
  Var_Running.stringVars.assign(1, std::string(size_t{16} << 20, 'v'));
  testing::internal::CaptureStderr();
  const bool cut = AutoPlay_WriteReport(path, 7, "software", reports);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string report = read();
  Var_Running.stringVars.assign(1, std::string(size_t{1} << 19, 'w'));
  const bool whole = AutoPlay_WriteReport(path, 8, "software", reports);
  const std::string after = AutoPlay_TextListJson({std::string(size_t{2} << 20, 'j')});
  vzplat::Process_SetTerminationSignalForTest(0);
  EXPECT_EQ(json.size(), (size_t{2} << 20) + 4);
  EXPECT_EQ(after, json);
  Var_Running.stringVars.clear();
  EXPECT_TRUE(cut);
  EXPECT_EQ(report.rfind("{\"frames\":7,\"variables\":null,\"map\":{", 0), 0u) << report.substr(0, 80);
  EXPECT_NE(report.find(",\"reports\":[\"a report\"],\"leftOut\":[\"variables\"]}\n"), std::string::npos);
  EXPECT_EQ(err, "Game: the report leaves out the variables: the game was ending\n");
  EXPECT_TRUE(whole);
  EXPECT_NE(read().find("\"strings\":[\"wwww"), std::string::npos);
  EXPECT_EQ(read().find("leftOut"), std::string::npos);
}
