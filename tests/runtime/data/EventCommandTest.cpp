// Event commands and move routes: the data-file layout, the save-buffer form and what an
// impossible or cut stream does.
#include <cstring>

#include "DataTestUtil.h"
#include "EventCommand.h"
#include "EventWriter.h"

namespace {

using datatest::DataTest;

// The three commands cover the ends of the layout: no arguments and an empty text, several
// arguments with a negative and a wide value, and a text of 254 characters. With its closing zero
// byte that last text takes 255, the most its one-byte length can hold.
Game_MoveRoute SampleRoute() {
  Game_MoveRoute r;
  r.moveType = 1;
  r.animationSpeed = 4;
  r.moveSpeed = 5;
  r.moveFrequency = 6;
  r.optionBits = 0xC3;
  r.routeFlags = 5;
  r.commands.push_back({7, {}, ""});
  r.commands.push_back({0x2A, {1, -2, 300000}, "chara.png"});
  r.commands.push_back({9, {4}, std::string(254, 'x')});
  return r;
}

// The bytes are a bare body with nothing in front to tell the text encoding, so the flag is set by
// hand after the load. With 1 the command strings are taken as the UTF-8 they are stored in.
void LoadBody(const gdw::Bytes& out) {
  Data_LoadBytes(out.data.data(), out.data.size(), "t.dat");
  Data_File.utf8Flag = 1;
}

class EventCommandTest : public DataTest {};

TEST_F(EventCommandTest, CommandRoundTripWithStringsIndentAndRoute) {
  Game_EventCommand c;
  c.args = {201, -5, 0x7FFFFFFF};
  c.indent = 3;
  c.strings = {"", "テキスト", "a"};
  c.routes = {SampleRoute()};
  gdw::Bytes out;
  gdw::WriteEventCommand(out, c, {2, 0});
  LoadBody(out);
  Game_EventCommand r = EventCommand_Construct();
  ASSERT_TRUE(EventCommand_Read(r));
  // A cursor exactly at the end shows that each count and length was taken at its right width;
  // equal fields alone would not show bytes left over.
  EXPECT_EQ(Data_File.cursor, Data_File.size);
  EXPECT_EQ(r.args, c.args);
  EXPECT_EQ(r.indent, 3);
  EXPECT_EQ(r.strings, c.strings);
  ASSERT_EQ(r.routes.size(), 1u);
  EXPECT_EQ(r.routes[0].commands.size(), 3u);
  EXPECT_EQ(r.routes[0].commands[1].args, (std::vector<int32_t>{1, -2, 300000}));
  EXPECT_EQ(r.routes[0].commands[2].text, std::string(254, 'x'));
  // These two lists are not part of the stored command, so a read of a fresh command leaves them
  // empty.
  EXPECT_TRUE(r.jumpTargets.empty());
  EXPECT_TRUE(r.operands.empty());
}

TEST_F(EventCommandTest, RouteFlagByte) {
  // 0 and 128-255 carry no route; 1-127 carry exactly one.
  const struct {
    uint8_t flag;
    bool route;
  } cases[] = {{0x00, false}, {0x80, false}, {0xFF, false}, {0x01, true}, {0x02, true},
               {0x7F, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.flag));
    Game_EventCommand c;
    c.args = {201};
    if (k.route) c.routes = {SampleRoute()};
    gdw::Bytes out;
    gdw::WriteEventCommand(out, c, {k.flag, k.flag});
    out.U8(0xEE);  // a byte behind the command must stay unread
    LoadBody(out);
    Game_EventCommand r;
    r.routes.resize(3);  // a longer list is cut to one route when one is stored
    // Without a route the list starts empty, so this case says nothing about what a read does with
    // routes left from before.
    if (!k.route) r.routes.clear();
    ASSERT_TRUE(EventCommand_Read(r));
    EXPECT_EQ(r.routes.size(), k.route ? 1u : 0u);
    EXPECT_EQ(Data_File.cursor, Data_File.size - 1);
  }
}

TEST_F(EventCommandTest, CodePageFileConvertsStringsButNotMoveTexts) {
  Game_EventCommand c;
  c.args = {201};
  c.strings = {"\x82\xa0"};  // "あ" in code page 932
  Game_MoveRoute route;
  route.commands.push_back({1, {}, "\x82\xa0"});
  c.routes = {route};
  gdw::Bytes out;
  gdw::WriteEventCommand(out, c);
  Data_LoadBytes(out.data.data(), out.data.size(), "t.dat");
  // LoadBody would set this flag to 1. With 0 the two stored bytes in the command's string become
  // the three UTF-8 bytes of the same letter, while the same two bytes in a move command pass
  // through unconverted.
  Data_File.utf8Flag = 0;
  Game_EventCommand r;
  ASSERT_TRUE(EventCommand_Read(r));
  EXPECT_EQ(r.strings[0], "あ");
  EXPECT_EQ(r.routes[0].commands[0].text, "\x82\xa0");  // kept as stored
}

TEST_F(EventCommandTest, StoredSettingOrderIsOneTwoThreeZeroFourFive) {
  gdw::Bytes out;
  // Six different values, so that any two settings exchanged would show. The bytes 4, 5, 6 are the
  // animation speed, move speed and frequency; then come the move type 1, the option bits 3 and
  // the route flags 2.
  const uint8_t stored[] = {0x04, 0x05, 0x06, 0x01, 0x03, 0x02};
  out.Raw(stored, 6);
  out.I32(0);
  LoadBody(out);
  Game_MoveRoute r;
  // The second argument picks the source: 0 reads from Data_File, 1 from Data_Save.
  ASSERT_TRUE(MoveRoute_Read(r, 0));
  EXPECT_EQ(r.moveType, 1);
  EXPECT_EQ(r.animationSpeed, 4);
  EXPECT_EQ(r.moveSpeed, 5);
  EXPECT_EQ(r.moveFrequency, 6);
  EXPECT_EQ(r.optionBits, 3);
  EXPECT_EQ(r.routeFlags, 2);
}

TEST_F(EventCommandTest, RouteCountLimit) {
  // 65536 is the largest count accepted; one more, or a negative one, is refused.
  for (int32_t count : {65536, 65537, -1}) {
    SCOPED_TRACE(count);
    gdw::Bytes out;
    const uint8_t stored[] = {1, 2, 3, 4, 5, 6};
    out.Raw(stored, 6);
    out.I32(count);
    // The smallest command is three bytes: code, argument count 0, text length 0. All three counts
    // get the same 65536 commands behind them, so 65537 is one command more than the data holds.
    for (int32_t i = 0; i < 65536; ++i) out.Raw("\x01\x00\x00", 3);
    LoadBody(out);
    Game_MoveRoute r;
    // Two entries put in beforehand show that a refused count leaves the list as it was.
    r.commands.resize(2);
    const bool ok = MoveRoute_Read(r, 0);
    EXPECT_EQ(ok, count == 65536);
    EXPECT_EQ(r.animationSpeed, 1);  // the setting bytes are read either way
    EXPECT_EQ(r.commands.size(), ok ? 65536u : 2u);
    // The count is refused by its value before any command is read, so even 65537 does not run
    // past the end.
    EXPECT_FALSE(Data_File.overrun);
  }
}

TEST_F(EventCommandTest, MoveCommandTextLengthByte) {
  // Length 0 is an empty text; the text ends at its first zero byte.
  gdw::Bytes out;
  out.Raw("\x05\x00\x00", 3);
  // The literal is split because a hex escape takes in every hex digit that follows, and "a" and
  // "b" are hex digits. The size is given because the bytes hold zeros. The length byte 4 moves
  // the cursor over all four text bytes, though only "ab" is kept.
  out.Raw("\x06\x00\x04" "ab\0c", 7);
  LoadBody(out);
  Game_MoveCommand a, b;
  ASSERT_TRUE(MoveRoute_ReadCommand(a, 0));
  ASSERT_TRUE(MoveRoute_ReadCommand(b, 0));
  EXPECT_EQ(a.text, "");
  EXPECT_EQ(b.text, "ab");
  EXPECT_EQ(Data_File.cursor, Data_File.size);
}

TEST_F(EventCommandTest, CommandListEndsWithCodeMinusOne) {
  std::vector<Game_EventCommand> list(3);
  list[0].args = {101, 1};
  list[1].args = {0};
  list[2].args = {123, 4, 5};
  gdw::Bytes out;
  gdw::WriteCommandList(out, list);
  LoadBody(out);
  // It starts longer than the stored list, so the read has to shrink it to three.
  std::vector<Game_EventCommand> read(7);
  ASSERT_TRUE(EventCommand_ReadList(read));
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0].args[0], 101);
  // The last command's code, 123 here, comes back as -1 whatever it was; its other arguments stay.
  EXPECT_EQ(read[2].args, (std::vector<int32_t>{-1, 4, 5}));
}

// Streams whose counts are impossible or that end early: each read fails; only a stream that
// ends early (or whose count cannot fit) marks the buffer as overrun.
TEST_F(EventCommandTest, ImpossibleAndCutCommandStreams) {
  Game_EventCommand c;
  c.args = {150, 1, 2};
  c.strings = {"abc"};
  c.routes = {SampleRoute()};
  gdw::Bytes good;
  gdw::WriteCommandList(good, {c});
  const std::vector<uint8_t>& g = good.data;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool overrun;
  };
  // Each damaged stream is the good one with a single byte changed, so its failure comes from that
  // byte alone.
  auto with = [&](size_t at, uint8_t v) {
    std::vector<uint8_t> b = g;
    b[at] = v;
    return b;
  };
  // Offsets in the good stream: the list count is at 0, the argument count at 4, three arguments
  // of four bytes from 5, the indent at 17, the string count at 18 and the first string's length
  // at 19 to 22. Numbers are stored low byte first, so 0x7F at 22 makes that length huge. The
  // counts at 4 and 18 are signed bytes: 0x80 is -128. An argument count of 100 asks for 400
  // bytes, more than the whole stream has.
  std::vector<Case> cases = {
      {"list count 0", {0, 0, 0, 0}, false},
      {"list count -1", {0xFF, 0xFF, 0xFF, 0xFF}, false},
      {"list count past the end", with(0, 2), true},
      {"argument count 0", with(4, 0), false},
      {"argument count negative", with(4, 0x80), false},
      {"argument count past the end", with(4, 100), true},
      {"string count negative", with(4 + 1 + 12 + 1, 0xFF), false},
      {"string count past the end", with(4 + 1 + 12 + 1, 120), true},
      {"string length past the end", with(4 + 1 + 12 + 1 + 1 + 3, 0x7F), true},
  };
  // Cuts of 1, 8, 15 and so on fall inside fields as well as between them; the first leaves one
  // byte of the four-byte list count.
  for (size_t cut = 1; cut < g.size(); cut += 7)
    cases.push_back({"cut", std::vector<uint8_t>(g.begin(), g.begin() + cut), true});
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Data_LoadBytes(k.bytes.data(), k.bytes.size(), "t.dat");
    std::vector<Game_EventCommand> read;
    EXPECT_FALSE(EventCommand_ReadList(read));
    EXPECT_EQ(Data_File.overrun != 0, k.overrun);
    // A failed read must not leave the cursor past the end either.
    EXPECT_LE(Data_File.cursor, Data_File.size);
  }
}

class SaveBufferRouteTest : public DataTest {
 protected:
  // Data_Save only points into this vector, so it has to stay alive and keep its size while a test
  // uses the buffer.
  std::vector<uint8_t> buffer_;
  void UseSaveBuffer(size_t size) {
    buffer_.assign(size, 0);
    // Taken after the assign, which may move the storage.
    Data_Save.bytes = buffer_.data();
    Data_Save.size = static_cast<int32_t>(size);
    Data_Save.cursor = 0;
    Data_Save.overrun = 0;
    Data_Save.measuring = false;
  }
};

TEST_F(SaveBufferRouteTest, MeasureWriteAndReadBack) {
  const Game_MoveRoute route = SampleRoute();
  UseSaveBuffer(0);
  // While measuring, a write only moves the cursor, so it succeeds with a buffer of size 0.
  Data_Save.measuring = true;
  ASSERT_TRUE(MoveRoute_Write(Game_MoveRoute{}));
  // An empty route is six setting bytes and a four-byte command count.
  EXPECT_EQ(Data_Save.cursor, 10);
  // The cursor adds up over writes, so it goes back to 0 before the next measurement.
  Data_Save.cursor = 0;
  ASSERT_TRUE(MoveRoute_Write(route));
  // 10 + per command 2 + 4 x arguments + 1 + (text length + 1).
  const int32_t expected = 10 + (2 + 0 + 1 + 1) + (2 + 12 + 1 + 10) + (2 + 4 + 1 + 255);
  // 10 + 4 + 25 + 262 = 301 bytes.
  EXPECT_EQ(Data_Save.cursor, expected);

  // The buffer has exactly the measured size, so a write even one byte longer than its measurement
  // would set the overrun flag.
  UseSaveBuffer(static_cast<size_t>(expected));
  ASSERT_TRUE(MoveRoute_Write(route));
  EXPECT_EQ(Data_Save.cursor, expected);
  EXPECT_FALSE(Data_Save.overrun);
  // The write agrees with the data-file writer byte for byte.
  gdw::Bytes file;
  gdw::WriteMoveRoute(file, route);
  EXPECT_EQ(file.data, buffer_);

  // Writing and reading share one cursor, so it is rewound before the route is read back.
  Data_Save.cursor = 0;
  Game_MoveRoute back;
  ASSERT_TRUE(MoveRoute_Read(back, 1));
  EXPECT_EQ(Data_Save.cursor, expected);
  EXPECT_FALSE(Data_Save.overrun);
  EXPECT_EQ(back.moveType, route.moveType);
  EXPECT_EQ(back.optionBits, route.optionBits);
  EXPECT_EQ(back.routeFlags, route.routeFlags);
  ASSERT_EQ(back.commands.size(), route.commands.size());
  for (size_t i = 0; i < route.commands.size(); ++i) {
    EXPECT_EQ(back.commands[i].code, route.commands[i].code);
    EXPECT_EQ(back.commands[i].args, route.commands[i].args);
    EXPECT_EQ(back.commands[i].text, route.commands[i].text);
  }
}

// 300 characters and the closing zero byte need a length of 301, which would wrap to 45 in one
// byte and put everything after it out of step. The text is cut to 254 characters instead, giving
// the length 255.
TEST_F(SaveBufferRouteTest, OverlongTextIsCutNotWrapped) {
  Game_MoveRoute route;
  route.commands.push_back({1, {}, std::string(300, 'y')});
  UseSaveBuffer(10 + 2 + 1 + 255);
  ASSERT_TRUE(MoveRoute_Write(route));
  EXPECT_EQ(Data_Save.cursor, Data_Save.size);
  Data_Save.cursor = 0;
  Game_MoveRoute back;
  ASSERT_TRUE(MoveRoute_Read(back, 1));
  EXPECT_EQ(back.commands[0].text, std::string(254, 'y'));
}

TEST_F(SaveBufferRouteTest, ShortSaveBufferSetsOverrun) {
  // Every cut of a stored route fails and sets the overrun flag; a field may end at the size.
  const Game_MoveRoute route = SampleRoute();
  gdw::Bytes file;
  gdw::WriteMoveRoute(file, route);
  for (size_t size = 0; size < file.data.size(); ++size) {
    SCOPED_TRACE(size);
    UseSaveBuffer(size);
    // An empty vector may give a null pointer, which memcpy must not get even for zero bytes.
    if (size) std::memcpy(buffer_.data(), file.data.data(), size);
    Game_MoveRoute back;
    EXPECT_FALSE(MoveRoute_Read(back, 1));
    EXPECT_TRUE(Data_Save.overrun);
    EXPECT_LE(Data_Save.cursor, Data_Save.size);
  }
  // The counterpart to the cuts: with the last byte present the same route reads, and ending
  // exactly at the size is no overrun.
  UseSaveBuffer(file.data.size());
  std::memcpy(buffer_.data(), file.data.data(), file.data.size());
  Game_MoveRoute back;
  EXPECT_TRUE(MoveRoute_Read(back, 1));
  EXPECT_FALSE(Data_Save.overrun);
}

TEST(MoveRouteDefaults, FillDefaultsAndConstruct) {
  Game_MoveRoute routes[2];
  // The second route is filled with other values first, to show that the defaults replace what was
  // there and empty the command list, for each route up to the given count.
  routes[1].moveType = 9;
  routes[1].commands.resize(4);
  MoveRoute_FillDefaults(routes, 2);
  for (const Game_MoveRoute& r : routes) {
    EXPECT_EQ(r.moveType, 0);
    EXPECT_EQ(r.animationSpeed, 3);
    EXPECT_EQ(r.moveSpeed, 3);
    EXPECT_EQ(r.moveFrequency, 3);
    EXPECT_EQ(r.optionBits, 3);
    EXPECT_EQ(r.routeFlags, 2);
    EXPECT_TRUE(r.commands.empty());
  }
  const Game_EventCommand c = EventCommand_Construct();
  // A new command already has one argument, so its code, args[0], can be read at once.
  EXPECT_EQ(c.args, std::vector<int32_t>{0});
  EXPECT_EQ(c.indent, 0);
}

}  // namespace
