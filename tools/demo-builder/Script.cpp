/*
 * Turns script lines into a flat list of event commands, each carrying its block depth. Statement
 * picks the statement by a line's first word, and blocks recurse through Block, If and Choice.
 * ParseOperand packs a variable's kind and index into one integer ID and reports the kind, so that
 * mixing numbers and texts fails in the build. Names are resolved to numbers here, so the
 * databases must be loaded first. The read position is shared by the caller and the nested blocks,
 * and each block takes its own end line.
 */
#include "Script.h"

#include <set>
#include <string>

#include "Route.h"

namespace demo {

namespace {

constexpr int32_t kLiteralLimit = 1000000;  // IDs below this are their own value
constexpr int kMaxIndent = 100;

// Unknown marks an ID whose type the build cannot tell, such as a raw @ID or a cell of an item the
// type does not have. Most type checks let it through.
enum class ValueKind { Literal, Number, Text, Unknown };

struct Operand {
  int32_t id = 0;
  ValueKind kind = ValueKind::Literal;
  int32_t rangeCount = -1;  // V[a..b]: b - a further destinations
  bool changeableCell = false;
  int32_t cell[3] = {0, 0, 0};  // type, data, item of a changeable-database cell
};

// The command code is stored as the first argument, so the values given here follow it: code 180
// with {30} is stored as 180, 30.
Game_EventCommand Command(int32_t code, int indent, std::vector<int32_t> args = {},
                          std::vector<std::string> strings = {}) {
  Game_EventCommand c;
  c.args = {code};
  c.args.insert(c.args.end(), args.begin(), args.end());
  c.indent = static_cast<uint8_t>(indent);
  c.strings = std::move(strings);
  return c;
}

// A number or a name inside brackets; names go through `find`, which returns -1 for none.
template <typename Find>
int32_t IndexOrName(Cursor& c, const char* what, int64_t high, Find find) {
  // A number is checked only against the upper bound and may lie beyond the rows that exist, while
  // a name has to be found.
  const Token* t = c.Peek();
  if (t && t->kind == TokenKind::Number) return c.Int(what, 0, high);
  const std::string name = c.Name(what);
  const int found = find(name);
  if (found < 0) c.Fail(std::string("no ") + what + " named \"" + name + "\"");
  return found;
}

const DemoDatabase& Db(const ScriptContext& x, const DemoDatabase* db, const Cursor& c) {
  if (!db) c.Fail("the databases are not loaded here");
  (void)x;
  return *db;
}

// Gives each kind of variable its own range of IDs by adding a base to the index, so V[12] becomes
// 2000012. Only an assignment's destination allows a range of variables.
Operand ParseOperand(Cursor& c, const ScriptContext& x, bool allowRange) {
  Operand o;
  const Token* t = c.Peek();
  if (!t) c.Fail("expected a value at the end of the line");
  if (t->kind == TokenKind::Number) {
    o.id = c.Int("the number");
    o.kind = ValueKind::Literal;
    return o;
  }
  // A raw ID skips the names and bounds. Below a million it is the same as the plain number.
  if (c.Accept("@")) {
    o.id = c.Int("the variable ID");
    o.kind = o.id < kLiteralLimit ? ValueKind::Literal : ValueKind::Unknown;
    return o;
  }
  // The bracket is checked before the word is taken, so the message can still quote what stands
  // there.
  if (t->kind != TokenKind::Word || !c.IsNext("[", 1))
    c.Fail("expected a value (a number, V[..], S[..], self[..], sys[..], rand[..], udb/cdb/sdb[type, data, item] or @ID), found \"" + t->text + "\"");
  const std::string word = c.Word("a value");
  c.Expect("[");
  if (word == "V") {
    const DemoDatabase& sys = Db(x, x.system, c);
    // The names of the normal variables are the row names of system type 14; those of the string
    // variables come from type 4.
    const int32_t n = IndexOrName(c, "normal variable", 99999, [&](const std::string& s) { return FindData(sys, 14, s); });
    o.id = 2000000 + n;
    o.kind = ValueKind::Number;
    if (c.Accept("..")) {
      if (!allowRange) c.Fail("a range of variables can only be assigned to");
      const int32_t last = c.Int("the last variable of the range", n, 99999);
      // V[10..14] gives the ID 2000010 and the count 4. V[10..10] gives 0, which is still a range,
      // unlike -1.
      o.rangeCount = last - n;
    }
  } else if (word == "S") {
    const DemoDatabase& sys = Db(x, x.system, c);
    o.id = 3000000 + IndexOrName(c, "string variable", 999999, [&](const std::string& s) { return FindData(sys, 4, s); });
    o.kind = ValueKind::Text;
  } else if (word == "self") {
    // The same word means different storage: common events have slots 0 to 99, of which 5 to 9
    // hold texts, while other scripts have ten number variables.
    if (x.commonEvent) {
      const int32_t n = c.Int("the self slot", 0, 99);
      o.id = 1600000 + n;
      o.kind = n >= 5 && n <= 9 ? ValueKind::Text : ValueKind::Number;
    } else {
      o.id = 1100000 + c.Int("the self variable", 0, 9);
      o.kind = ValueKind::Number;
    }
  } else if (word == "sys") {
    o.id = 9000000 + c.Int("the system value", 0, 99999);
    o.kind = ValueKind::Number;
  } else if (word == "rand") {
    o.id = 8000000 + c.Int("the random limit", 0, 999999);
    o.kind = ValueKind::Number;
  } else if (word == "udb" || word == "cdb" || word == "sdb") {
    const DemoDatabase& db = Db(x, word == "udb" ? x.user : word == "cdb" ? x.changeable : x.system, c);
    const int32_t type = IndexOrName(c, "type", 99, [&](const std::string& s) { return FindType(db, s); });
    c.Expect(",");
    const int32_t data = IndexOrName(c, "data", 9999, [&](const std::string& s) { return FindData(db, type, s); });
    c.Expect(",");
    const int32_t item = IndexOrName(c, "item", 99, [&](const std::string& s) { return FindItem(db, type, s); });
    const int32_t base = word == "udb" ? 1000000000 : word == "cdb" ? 1100000000 : 1300000000;
    // udb[2, 15, 3] becomes 1000000000 + 2000000 + 1500 + 3 = 1002001503. The bounds of 9999 and
    // 99 above keep data and item from spilling into the type's digits, and the largest sum still
    // fits 32 bits.
    o.id = base + type * 1000000 + data * 100 + item;
    // Stays so when the type or the item does not exist, which is possible when they are given as
    // numbers.
    o.kind = ValueKind::Unknown;
    if (static_cast<size_t>(type) < db.data.size() &&
        static_cast<size_t>(item) < db.data[static_cast<size_t>(type)].itemKinds.size())
      o.kind = db.data[static_cast<size_t>(type)].itemKinds[static_cast<size_t>(item)] >= 2000 ? ValueKind::Text
                                                                                              : ValueKind::Number;
    o.changeableCell = word == "cdb";
    o.cell[0] = type;
    o.cell[1] = data;
    o.cell[2] = item;
  } else {
    c.Fail("unknown kind of variable \"" + word + "\" (V, S, self, sys, rand, udb, cdb, sdb)");
  }
  c.Expect("]");
  return o;
}

// An operand the runtime resolves as a value: a literal of a million or more would read as an ID.
Operand ResolvedValue(Cursor& c, const ScriptContext& x) {
  // Only literals are limited: an @ID of a million or more is Unknown and passes, so that is the
  // way to write an ID on purpose.
  Operand o = ParseOperand(c, x, false);
  if (o.kind == ValueKind::Literal && o.id >= kLiteralLimit)
    c.Fail("a number of 1000000 or more would be read as a variable ID here");
  return o;
}

// The position in the list is the operator's code in the command, "==" being 2, so the order must
// be kept.
int ComparisonOperator(Cursor& c) {
  static const char* const kOps[] = {">", ">=", "==", "<=", "<", "!=", "&"};
  for (int i = 0; i < 7; ++i)
    if (c.Accept(kOps[i])) return i;
  c.Fail("expected a comparison (>, >=, ==, <=, <, != or & for all bits)");
}

// One condition of an if, holding either the number form or the text form as `text` says.
struct Case {
  bool text = false;
  NumberCondition number;
  int32_t textWord = 0;   // left ID, right kind and operator
  int32_t textRight = 0;  // the right variable, 0 for a literal text
  std::string textLiteral;
};

Case ParseCase(Cursor& c, const ScriptContext& x) {
  Operand left = ResolvedValue(c, x);
  Case k;
  // An Unknown left side is compared as a number. The right side may be a literal of any size,
  // because the condition records that it is one.
  if (left.kind != ValueKind::Text) {
    int op = ComparisonOperator(c);
    Operand right = ParseOperand(c, x, false);
    if (right.kind == ValueKind::Text) c.Fail("a number is compared with a text");
    k.number = {left.id, right.id, op, right.kind == ValueKind::Literal};
    return k;
  }
  // Texts: equal, differ, contain, begin with.
  int op;
  if (c.Accept("==")) op = 0;
  else if (c.Accept("!=")) op = 1;
  else if (c.Accept("contains")) op = 2;
  else if (c.Accept("begins")) op = 3;
  else c.Fail("texts compare with ==, !=, contains or begins");
  // The ID shares one integer with the flags above bit 23. S[5], 3000005, fits, but a database
  // cell starts at 1000000000 and does not.
  if (left.id < 0 || left.id > 0xFFFFFF) c.Fail("this text variable cannot be compared (its ID needs more than 24 bits)");
  k.text = true;
  const Token* t = c.Peek();
  if (t && t->kind == TokenKind::Text) {
    k.textLiteral = c.Text("the text");
  } else {
    // A variable on the right is kept by its ID; only a plain number or a number variable is
    // refused, since an Unknown one may hold a text.
    Operand right = ParseOperand(c, x, false);
    if (right.kind == ValueKind::Literal || right.kind == ValueKind::Number)
      c.Fail("a text is compared with a number");
    k.textRight = right.id;
  }
  // S[5] contains S[6] packs 3000005, bit 24 for the variable on the right and operator 2 at bit
  // 28, which gives 556648133.
  k.textWord = static_cast<int32_t>(static_cast<uint32_t>(left.id) | (k.textRight != 0 ? 1u << 24 : 0u) |
                                    (static_cast<uint32_t>(op) << 28));
  return k;
}

// Compiles one command list by recursive descent. The position always points at the next unread
// line, so a statement that opens a block can go straight on to read its body.
class Compiler {
 public:
  Compiler(const SourceFile& file, size_t& pos, const ScriptContext& x) : file_(file), pos_(pos), x_(x) {}

  // Compiles lines until one of the words in `stops` (always "end") starts a line; returns it.
  std::string Block(int indent, int loops, std::vector<Game_EventCommand>& out, const Line& opener,
                    std::initializer_list<const char*> stops) {
    // Bounds the recursion; the error names the line that opened the block.
    if (indent > kMaxIndent) Fail(opener, "blocks are nested too deeply");
    while (pos_ < file_.lines.size()) {
      const Line& line = file_.lines[pos_++];
      Cursor c(line);
      for (const char* stop : stops)
        if (c.IsNext(stop)) {
          // The stop line is already passed here, so callers read it again at pos_ - 1 to check
          // what follows the word.
          c.Accept(stop);
          return stop;
        }
      if (c.IsNext("elif") || c.IsNext("else")) c.Fail("\"" + c.Peek()->text + "\" outside of an if");
      Statement(c, indent, loops, out);
    }
    Fail(opener, "this block has no \"end\"");
  }

 private:
  // Tries the keywords first, then the named commands, then raw "cmd" lines; what is left has to
  // be an assignment. Each branch must use up its line, as nothing later looks at the rest.
  void Statement(Cursor& c, int indent, int loops, std::vector<Game_EventCommand>& out) {
    if (c.Accept("if")) return If(c, indent, loops, out);
    // Without a count the loop is endless (170), with one it is counted (179); both are closed by
    // 498. Only this statement raises `loops`, which is what lets break and continue through.
    if (c.Accept("loop")) {
      Game_EventCommand start;
      if (c.AtEnd()) {
        start = Command(170, indent);
      } else {
        Operand n = ResolvedValue(c, x_);
        if (n.kind == ValueKind::Text) c.Fail("a loop counts with a number");
        start = Command(179, indent, {n.id});
      }
      c.ExpectEnd();
      out.push_back(start);
      Block(indent + 1, loops + 1, out, c.line(), {"end"});
      EndLine();
      out.push_back(Command(498, indent));
      return;
    }
    if (c.Accept("break") || c.Accept("continue")) {
      // The word has already been taken from the cursor, so the line's first token tells which of
      // the two it was.
      const bool isBreak = c.line().tokens[0].text == "break";
      if (loops == 0) c.Fail(std::string(isBreak ? "break" : "continue") + " outside of a loop");
      c.ExpectEnd();
      out.push_back(Command(isBreak ? 171 : 176, indent));
      return;
    }
    if (c.Accept("wait")) {
      Operand n = ResolvedValue(c, x_);
      c.ExpectEnd();
      out.push_back(Command(180, indent, {n.id}));
      return;
    }
    if (c.Accept("exit")) {
      c.ExpectEnd();
      out.push_back(Command(172, indent));
      return;
    }
    for (const auto& [word, code] : {std::pair<const char*, int32_t>{"comment", 103}, {"debug", 106}, {"message", 101}}) {
      if (c.Accept(word)) {
        std::string text = c.Text("the text");
        c.ExpectEnd();
        out.push_back(Command(code, indent, {}, {text}));
        return;
      }
    }
    if (Named(c, indent, loops, out)) return;
    // Writes any command by its number. Texts and values go to separate lists, each in the order
    // written: cmd 140 V[3] "x" 5 gives the arguments 140, 2000003, 5 and the string "x". Large
    // literals pass as they are.
    if (c.Accept("cmd")) {
      const int32_t code = c.Int("the command code");
      Game_EventCommand raw = Command(code, indent);
      while (!c.AtEnd()) {
        const Token* t = c.Peek();
        if (t->kind == TokenKind::Text)
          raw.strings.push_back(c.Text("a text"));
        else
          raw.args.push_back(ParseOperand(c, x_, false).id);
      }
      out.push_back(raw);
      return;
    }
    // Every value that can be assigned to is a word with a bracket ("V[", "S[", ...): a word
    // without one was meant as a command.
    if (const Token* t = c.Peek(); t && t->kind == TokenKind::Word && !c.IsNext("[", 1))
      c.Fail("unknown command \"" + t->text + "\"");
    Assignment(c, indent, out);
  }


  // A value operand the runtime resolves: a number, a variable, or a row name of system type
  // `type` (maps, sounds) when `type` is not -1.
  int32_t Value(Cursor& c, int type = -1) {
    // A quoted name counts only where the caller gives a type; otherwise it falls to
    // ResolvedValue, which refuses it. The name becomes its row number now, so the command holds
    // no name.
    const Token* t = c.Peek();
    if (t && t->kind == TokenKind::Text && type >= 0) {
      const std::string name = c.Text("a name");
      const int found = x_.system ? FindData(*x_.system, type, name) : -1;
      if (found < 0) c.Fail("system type " + std::to_string(type) + " has no row named \"" + name + "\"");
      return found;
    }
    Operand o = ResolvedValue(c, x_);
    if (o.kind == ValueKind::Text) c.Fail("expected a number here, found a text variable");
    return o.id;
  }

  // "word N" options after a command: each known word once, with its value.
  std::vector<int32_t> Options(Cursor& c, std::initializer_list<std::pair<const char*, int32_t>> defaults,
                               std::initializer_list<const char*> flags = {}, uint32_t* flagBits = nullptr) {
    // The results come back in the order of `defaults`, not in the order written, so callers can
    // use fixed indexes. A word that is left out keeps its default.
    std::vector<std::pair<const char*, int32_t>> values(defaults);
    while (!c.AtEnd()) {
      bool known = false;
      for (auto& [word, value] : values)
        if (c.Accept(word)) {
          // A word given a second time replaces the earlier value.
          value = Value(c);
          known = true;
        }
      // A flag's bit follows its place in the list: the third is 4. Bits are only added, so the
      // caller starts from 0, and it must pass `flagBits` whenever it names flags.
      uint32_t bit = 1;
      for (const char* f : flags) {
        if (!known && c.Accept(f)) {
          *flagBits |= bit;
          known = true;
        }
        bit <<= 1;
      }
      if (!known) c.Fail("unexpected \"" + c.Peek()->text + "\" after the command");
    }
    std::vector<int32_t> out;
    for (auto& v : values) out.push_back(v.second);
    return out;
  }

  // The named commands: what games of this kind write with their editor's command dialogs.
  bool Named(Cursor& c, int indent, int loops, std::vector<Game_EventCommand>& out) {
    // Choice returns nothing; the comma makes the whole expression true, which tells Statement
    // that the line was handled.
    if (c.Accept("choice")) return Choice(c, indent, loops, out), true;
    if (c.Accept("transfer")) {
      // transfer player MAP X Y [transition] | transfer this X Y | transfer event ID X Y
      int32_t target;
      int32_t map = -1;
      if (c.Accept("player")) target = -1;
      else if (c.Accept("this")) target = -2;
      else {
        c.Expect("event");
        target = c.Int("the event ID", 0, 999999);
      }
      // Only the player can change maps. The map may be given by its row name in system type 0;
      // for the other targets it stays -1.
      if (target == -1) map = Value(c, 0);
      // Separate declarators are evaluated from left to right. Reading the values inside the
      // argument list instead would leave their order open for a plain function call.
      const int32_t tx = Value(c), ty = Value(c);
      uint32_t flags = 0;
      Options(c, {}, {"transition", "half"}, &flags);
      // Moves the option bits to their places in the command: "transition" alone gives 16, "half"
      // 1, both 17.
      int32_t options = (flags & 1 ? 1 << 4 : 0) | (flags & 2 ? 1 : 0);
      out.push_back(Command(130, indent, {target, tx, ty, map, options}));
      return true;
    }
    // The index serves twice: it goes into the flags from bit 4, and plus one it is the system
    // type whose rows name the sounds.
    for (int kind = 0; kind < 3; ++kind) {
      static const char* const kKinds[] = {"music", "bgs", "se"};
      if (!c.Accept(kKinds[kind])) continue;
      // music N|"Name"|file "F" [fade N] [volume N] [tempo N] [delay N]; music stop [fade N]
      int32_t flags = kind << 4;
      std::vector<std::string> strings;
      int32_t number = 0;
      if (c.Accept("stop")) {
        // Stop fills the whole 16-bit number field, which is why a real sound number ends at
        // 65534.
        flags |= 0xFFFF << 8;
      } else if (c.Accept("file")) {
        flags |= 2 << 24;
        strings.push_back(c.File("the sound file", *x_.namedFiles, true));
      } else {
        number = Value(c, kind + 1);
        // Also keeps variables out, as their IDs start far above this bound; the number is part of
        // the packed flags. For se 5 these are 32 + 5 * 256 = 1312.
        if (number < 0 || number > 0xFFFE) c.Fail("the sound number is 0 to 65534");
        if (number >= 0) flags |= number << 8;
      }
      std::vector<int32_t> o = Options(c, {{"fade", 0}, {"volume", 0}, {"tempo", 0}, {"delay", 0}, {"start", 0}});
      // The command wants another order than the options list: fade, 0, delay, volume, tempo,
      // start.
      out.push_back(Command(140, indent, {flags, o[0], 0, o[3], o[1], o[2], o[4]}, strings));
      return true;
    }
    if (c.Accept("picture")) return Picture(c, indent, out), true;
    if (c.Accept("tone") || c.Accept("flash")) {
      // tone R G B [frames N]: percentages, 100 unchanged; flash R G B [frames N]
      const bool flash = c.line().tokens[0].text == "flash";
      const int32_t r = Value(c), g = Value(c), b = Value(c);
      std::vector<int32_t> o = Options(c, {{"frames", 0}});
      // Tone and flash are one command, told apart by bit 24 of its first value.
      out.push_back(Command(151, indent, {flash ? 1 << 24 : 0, o[0], r, g, b}));
      return true;
    }
    if (c.Accept("transition")) {
      // transition prepare: hold the screen; transition: run the game's transition from it
      const bool prepare = c.Accept("prepare");
      c.ExpectEnd();
      out.push_back(Command(prepare ? 161 : 162, indent));
      return true;
    }
    // replay N: the save of slot N loaded into a restarted game, whose recorded keys then play
    for (auto [word, mode] : {std::pair<const char*, int32_t>{"save", 0}, {"load", 1}, {"replay", 2}}) {
      if (!c.Accept(word)) continue;
      const int32_t slot = Value(c);
      c.ExpectEnd();
      out.push_back(Command(220, indent, {mode, slot}));
      return true;
    }
    for (auto [word, code] : {std::pair<const char*, int32_t>{"title", 174}, {"quit", 175}, {"close_message", 105}}) {
      if (!c.Accept(word)) continue;
      c.ExpectEnd();
      out.push_back(Command(code, indent));
      return true;
    }
    if (c.Accept("erase")) {
      // erase [ID] [frames N]: the running event (or event ID) fades out and is gone
      int32_t target = -1;
      const Token* t = c.Peek();
      // Only a literal number is taken as the event; anything else is left for the options, and -1
      // stands for the running event.
      if (t && t->kind == TokenKind::Number) target = c.Int("the event ID", 0, 999999);
      std::vector<int32_t> o = Options(c, {{"frames", 0}});
      out.push_back(Command(173, indent, {target, o[0]}));
      return true;
    }
    if (c.Accept("call")) {
      // call "Common name" | call N: a common event with no arguments
      int32_t index;
      const Token* t = c.Peek();
      if (t && t->kind == TokenKind::Number) index = c.Int("the common-event number", 0, 99999);
      else {
        const std::string name = c.Text("the common-event name");
        if (!x_.commonNames || !x_.commonNames->count(name)) c.Fail("no common event named \"" + name + "\"");
        index = x_.commonNames->at(name);
      }
      c.ExpectEnd();
      // Common events are called by an ID that starts at 500000, so call 3 gives 500003. The final
      // 0 passes no arguments.
      out.push_back(Command(210, indent, {500000 + index, 0}));
      return true;
    }
    if (c.Accept("key")) {
      // key V[n] [wait] [decide] [cancel] [sub] [four|eight]: the basic keys into V[n]
      Operand dest = ParseOperand(c, x_, false);
      // Refuses Unknown too, so an @ID cannot be the destination here.
      if (dest.kind != ValueKind::Number) c.Fail("the key goes into a number variable");
      uint32_t bits = 0;
      Options(c, {}, {"wait", "decide", "cancel", "sub", "four", "eight"}, &bits);
      // The bits come in the order of the words and are moved to the command's own places: "wait
      // decide four" is 1 + 2 + 16 on the left and 128 + 16 + 1 = 145 in the command.
      int32_t flags = (bits & 1 ? 1 << 7 : 0) | (bits & 2 ? 1 << 4 : 0) | (bits & 4 ? 1 << 5 : 0) |
                      (bits & 8 ? 1 << 6 : 0) | (bits & 16 ? 1 : 0) | (bits & 32 ? 2 : 0);
      out.push_back(Command(123, indent, {dest.id, flags, 0}));
      return true;
    }
    if (c.Accept("route")) {
      // route player|this|follower N|event ID [repeat] [skip] [wait]: steps...
      int32_t target;
      // These targets are not those of transfer: here the player is -2 and the running event -1,
      // there it is the other way round. Followers 1 to 5 become -3 to -7.
      if (c.Accept("player")) target = -2;
      else if (c.Accept("this")) target = -1;
      else if (c.Accept("follower")) target = -2 - c.Int("the follower", 1, 5);
      else {
        c.Expect("event");
        target = c.Int("the event ID", 0, 999999);
      }
      Game_MoveRoute route;
      // The flags belong before the colon; after it the same "wait" is a route step that takes a
      // number.
      route.routeFlags = ParseRouteFlags(c, 0);
      c.Expect(":");
      ParseRouteSteps(c, route);
      Game_EventCommand command = Command(201, indent, {target});
      command.routes.push_back(route);
      out.push_back(command);
      return true;
    }
    if (c.Accept("party")) {
      // party join "file" | party leave N | party replace N "file" | party hide | party show
      if (c.Accept("hide") || c.Accept("show")) {
        // The second token tells which word was accepted, since "party" is the first.
        const bool hide = c.line().tokens[1].text == "hide";
        c.ExpectEnd();
        // The party-wide actions: 5 makes the six characters transparent, 6 opaque again.
        out.push_back(Command(270, indent, {4 | ((hide ? 5 : 6) << 4), 0}));
      } else if (c.Accept("join")) {
        std::string file = c.File("the graphic file", *x_.namedFiles);
        c.ExpectEnd();
        // Inserted behind the player: the new member becomes follower 1.
        out.push_back(Command(270, indent, {1, 2}, {file}));
      } else if (c.Accept("leave")) {
        const int32_t n = Value(c);
        c.ExpectEnd();
        out.push_back(Command(270, indent, {0, n}));
      } else {
        c.Expect("replace");
        const int32_t n = Value(c);
        std::string file = c.File("the graphic file", *x_.namedFiles);
        c.ExpectEnd();
        out.push_back(Command(270, indent, {2, n}, {file}));
      }
      return true;
    }
    if (c.Accept("label") || c.Accept("goto")) {
      const bool label = c.line().tokens[0].text == "label";
      std::string name = c.Text("the label");
      c.ExpectEnd();
      // Label and goto carry the same text, and the jump goes by that text rather than by a
      // position in the list.
      out.push_back(Command(label ? 212 : 213, indent, {}, {name}));
      return true;
    }
    return false;
  }

  // choice "A" "B" ... [cancel [N]], then "case N" / "case cancel" blocks, closed by "end".
  // Choice k leaves the branch value k + 1; cancel leaves the value of choice N or, bare, its
  // own case after the last choice; without "cancel" the window cannot be cancelled.
  void Choice(Cursor& c, int indent, int loops, std::vector<Game_EventCommand>& out) {
    std::vector<std::string> texts;
    while (!c.AtEnd() && c.Peek()->kind == TokenKind::Text) texts.push_back(c.Text("a choice"));
    if (texts.empty() || texts.size() > 10) c.Fail("a choice has 1 to 10 texts");
    const int32_t n = static_cast<int32_t>(texts.size());
    // With three texts, no cancel gives 1, "cancel 2" gives 3, the value of case 2, and a bare
    // "cancel" gives 5, one above the last choice's 4.
    int32_t cancelValue = 1;  // the window's cancel result + 2; 1 means no cancel
    bool cancelCase = false;
    if (c.Accept("cancel")) {
      if (!c.AtEnd()) {
        const int32_t k = c.Int("the choice cancel stands for", 1, n);
        cancelValue = k + 1;
      } else {
        cancelValue = n + 2;
        cancelCase = true;
      }
    }
    c.ExpectEnd();
    // The count takes the low four bits, enough for 10, and the cancel value follows from bit 4:
    // three texts with a bare cancel give 3 + 5 * 16 = 83.
    out.push_back(Command(102, indent, {n | (cancelValue << 4)}, texts));
    const Line& opener = c.line();
    std::set<int32_t> seen;
    bool first = true;
    for (;;) {
      if (pos_ >= file_.lines.size()) Fail(opener, "this choice has no \"end\"");
      // Outside a case only "case" or "end" may start a line, so a statement before the first case
      // is refused.
      Cursor k(file_.lines[pos_++]);
      if (k.Accept("end")) {
        k.ExpectEnd();
        if (first) k.Fail("a choice needs at least one case");
        break;
      }
      if (!k.Accept("case")) k.Fail("a choice holds \"case N\" or \"case cancel\" blocks");
      int32_t value;
      if (k.Accept("cancel")) {
        if (!cancelCase) k.Fail("this choice has no cancel case (write \"cancel\" after its texts)");
        value = cancelValue;
      } else {
        // Case values start at 2, unlike those of an if, whose branches count from 1.
        value = k.Int("the choice number", 1, n) + 1;
      }
      k.ExpectEnd();
      // Cases may come in any order and some may be left out, but two with the same value are
      // refused.
      if (!seen.insert(value).second) k.Fail("this case is given twice");
      first = false;
      out.push_back(Command(402, indent, {value}));
      // A case ends where the next case or the choice's end starts.
      while (pos_ < file_.lines.size()) {
        // Only looks at the line: the position moves on once it is known to belong to this case,
        // so the outer loop still finds the next "case" or "end". This differs from Block, which
        // takes its stop line.
        Cursor peek(file_.lines[pos_]);
        if (peek.IsNext("case") || peek.IsNext("end")) break;
        ++pos_;
        if (peek.IsNext("elif") || peek.IsNext("else")) peek.Fail("\"" + peek.Peek()->text + "\" outside of an if");
        // The position is already past this line, as a nested block reads its body from there.
        Statement(peek, indent + 1, loops, out);
      }
    }
    out.push_back(Command(499, indent));
  }

  // picture show N "file" [x X] [y Y] [center] [opacity O] [zoom Z] [angle A] [frames F]
  //                       [window W H] [cells X Y] [pattern P] [blend B] [red R] [green G] [blue B]
  // picture text N "text" ... (the same options);  picture move N [the same options];
  // picture erase N [frames F]
  void Picture(Cursor& c, int indent, std::vector<Game_EventCommand>& out) {
    // Text pictures have the kind 4 only inside this function; the command carries them as shown
    // pictures with a content mark in the flags.
    int32_t kind;
    if (c.Accept("show")) kind = 0;
    else if (c.Accept("text")) kind = 4;
    else if (c.Accept("move")) kind = 1;
    else if (c.Accept("erase")) kind = 2;
    else c.Fail("picture show, text, move or erase");
    const int32_t number = Value(c);
    std::vector<std::string> strings;
    if (kind == 0) strings.push_back(c.File("the picture file", *x_.namedFiles));
    if (kind == 4) strings.push_back(c.Text("the text"));
    // Erasing has a short form of its own and takes no option but the frames.
    if (kind == 2) {
      std::vector<int32_t> o = Options(c, {{"frames", 0}});
      out.push_back(Command(150, indent, {2, number, o[0], 0}));
      return;
    }
    int32_t width = 1, height = 1;
    bool window = false;
    // The entries are used by index below (2 opacity, 5 frames, 7 blend, 9 to 11 the colours), so
    // a new option belongs at the end.
    std::vector<std::pair<const char*, int32_t>> values = {
        {"x", 0}, {"y", 0}, {"opacity", 255}, {"zoom", 100}, {"angle", 0}, {"frames", 0},
        {"pattern", 1}, {"blend", 0}, {"delay", 0}, {"red", 100}, {"green", 100}, {"blue", 100}};
    // For a move, opacity, zoom, angle and pattern get -1000000 when not written, in place of the
    // values a newly shown picture starts with.
    if (kind == 1) values[2].second = values[3].second = values[4].second = values[6].second = -1000000;
    int32_t anchor = 0;
    while (!c.AtEnd()) {
      if (c.Accept("center")) {
        anchor = 1;
        continue;
      }
      if (c.IsNext("window") || c.IsNext("cells")) {
        // A window picture: the nine-part image stretched to W x H; else the image's cells.
        window = c.Accept("window");
        if (!window) c.Accept("cells");
        // Window size and cell counts share these two values, so of "window" and "cells" the one
        // written last decides.
        width = c.Int("the width or cells across", 1, 9999);
        height = c.Int("the height or cells down", 1, 9999);
        continue;
      }
      bool known = false;
      for (auto& [word, value] : values)
        if (c.Accept(word)) {
          value = Value(c);
          known = true;
        }
      if (!known) c.Fail("unexpected \"" + c.Peek()->text + "\" in the picture command");
    }
    if (window && kind != 0) c.Fail("only a shown picture can be a window picture");
    // Kind in the low bits, the anchor from bit 8 and four bits of blend from bit 12: a centred
    // picture shown with blend 1 gives 256 + 4096 = 4352.
    int32_t flags = (kind == 4 ? 0 : kind) | (anchor << 8) | ((values[7].second & 15) << 12);
    // The content mark sits from bit 4: 32 for a text, 48 for a window picture, 0 for a plain
    // image file.
    if (kind == 4) flags |= 2 << 4;
    if (kind == 0 && window) flags |= 3 << 4;
    // The colour goes as three percentages (operands 16 to 18, marked by bit 25 of operand 13): a
    // packed colour in operand 13 itself would be read as a variable ID.
    out.push_back(Command(150, indent,
                          {flags, number, values[5].second, width, height, values[6].second, values[2].second,
                           values[0].second, values[1].second, values[3].second, values[4].second, 0, 1 << 25,
                           values[8].second, 0, values[9].second, values[10].second, values[11].second},
                          strings));
  }

  // The "end" line after a block: nothing may follow the word.
  void EndLine() {
    // Call it right after Block, while pos_ - 1 is still the line that Block stopped at.
    Cursor c(file_.lines[pos_ - 1]);
    c.Word("end");
    c.ExpectEnd();
  }

  // The branch command comes first in the output and lists all conditions, which are known only
  // once the whole if is read. The bodies are therefore compiled into lists of their own and
  // joined on behind it.
  void If(Cursor& c, int indent, int loops, std::vector<Game_EventCommand>& out) {
    std::vector<Case> cases;
    std::vector<std::vector<Game_EventCommand>> bodies;
    std::vector<Game_EventCommand> elseBody;
    bool hasElse = false;
    const Line& opener = c.line();
    cases.push_back(ParseCase(c, x_));
    c.ExpectEnd();
    for (;;) {
      bodies.emplace_back();
      // The line that opened this body, the if or the latest elif, so that a missing "end" is
      // reported there.
      const Line& at = file_.lines[pos_ - 1];
      const std::string stop = Block(indent + 1, loops, bodies.back(), at, {"end", "elif", "else"});
      Cursor s(file_.lines[pos_ - 1]);
      s.Word("end, elif or else");
      if (stop == "end") {
        s.ExpectEnd();
        break;
      }
      if (stop == "elif") {
        if (cases.size() >= 15) s.Fail("an if has at most 15 conditions");
        cases.push_back(ParseCase(s, x_));
        // A single command, 111 for numbers or 112 for texts, holds all the conditions, so they
        // have to be of one sort.
        if (cases.back().text != cases.front().text)
          s.Fail("one if compares either numbers or texts, not both");
        s.ExpectEnd();
        continue;
      }
      s.ExpectEnd();
      hasElse = true;
      // Only "end" closes the else body; an elif or a second else there is refused by Block.
      Block(indent + 1, loops, elseBody, s.line(), {"end"});
      EndLine();
      break;
    }
    (void)opener;
    const int32_t n = static_cast<int32_t>(cases.size());
    Game_EventCommand branch = Command(cases.front().text ? 112 : 111, indent, {n});
    if (cases.front().text) {
      // Texts are laid out in groups: first all packed words, then all right sides, with one
      // string for each condition even where it is empty, so that the positions match.
      for (const Case& k : cases) branch.args.push_back(k.textWord);
      for (const Case& k : cases) {
        branch.args.push_back(k.textRight);
        branch.strings.push_back(k.textLiteral);
      }
    } else {
      for (const Case& k : cases) {
        branch.args.push_back(k.number.left);
        branch.args.push_back(k.number.right);
        // Bit 4 marks a literal right side: if V[3] >= 10 is stored as 111, 1, 2000003, 10, 17.
        branch.args.push_back(k.number.op | (k.number.rightLiteral ? 0x10 : 0));
      }
    }
    out.push_back(branch);
    for (int32_t k = 0; k < n; ++k) {
      // Each body follows a marker with its condition's number, counted from 1.
      out.push_back(Command(401, indent, {k + 1}));
      out.insert(out.end(), bodies[static_cast<size_t>(k)].begin(), bodies[static_cast<size_t>(k)].end());
    }
    if (hasElse) {
      // No condition held: the branch result is 0.
      out.push_back(Command(420, indent, {0}));
      out.insert(out.end(), elseBody.begin(), elseBody.end());
    }
    out.push_back(Command(499, indent));
  }

  // Reads destination, operator, one or two values and the closing words, then packs them into one
  // command. A plain value is sent as "value + 0", so V[1] += 5 has the values 5 and 0 and the
  // flags 256.
  void Assignment(Cursor& c, int indent, std::vector<Game_EventCommand>& out) {
    Operand dest = ParseOperand(c, x_, true);
    if (dest.kind == ValueKind::Literal) c.Fail("a number cannot be assigned to; expected a variable");
    int assign = -1;
    static const char* const kAssign[] = {"=", "+=", "-=", "*=", "/=", "%="};
    // The position is the operator's code, 0 to 5; max= and min= continue with 6 and 7, and the
    // functions with 8 to 11.
    for (int i = 0; i < 6 && assign < 0; ++i)
      if (c.Accept(kAssign[i])) assign = i;
    // Looks at two tokens, since the word and its "=" are read separately.
    if (assign < 0 && (c.IsNext("max") || c.IsNext("min")) && c.IsNext("=", 1)) {
      assign = c.Accept("max") ? 6 : (c.Accept("min"), 7);
      c.Expect("=");
    }
    if (assign < 0) c.Fail("expected an assignment (=, +=, -=, *=, /=, %=, max= or min=)");

    int calc = 0;
    Operand a, b;
    bool haveB = false;
    // A function takes the place of the "=" code, so it cannot follow += and the like. Angle reads
    // its two values here; abs, sin and cos go on to the general path and may take a calculation
    // such as V[1] + V[2].
    if (assign == 0 && (c.IsNext("abs") || c.IsNext("sin") || c.IsNext("cos") || c.IsNext("angle"))) {
      const std::string fn = c.Word("a function");
      assign = fn == "abs" ? 8 : fn == "angle" ? 9 : fn == "sin" ? 10 : 11;
      if (assign == 9) {
        a = ParseOperand(c, x_, false);
        b = ParseOperand(c, x_, false);
        haveB = true;
      }
    } else if (c.Accept("random")) {
      // Random is a calculation, not an assignment code, so it works with any operator: V[1] +=
      // random 1 6.
      a = ParseOperand(c, x_, false);
      b = ParseOperand(c, x_, false);
      haveB = true;
      calc = 6;
    }
    if (!haveB && calc == 0 && assign != 9) {
      a = ParseOperand(c, x_, false);
      // The position is the calculation's code: V[1] = V[2] * 3 gives 2 at bit 12, so the flags
      // are 8192.
      static const char* const kCalc[] = {"+", "-", "*", "/", "%", "&"};
      for (int i = 0; i < 6 && !haveB; ++i)
        if (c.Accept(kCalc[i])) {
          calc = i;
          b = ParseOperand(c, x_, false);
          haveB = true;
        }
    }
    int32_t flags = 0;
    while (!c.AtEnd()) {
      if (c.Accept("clamp")) flags |= 1;
      else if (c.Accept("real")) flags |= 2;
      else c.Fail("unexpected \"" + c.Peek()->text + "\" after the value (clamp and real may follow)");
    }

    if (dest.kind == ValueKind::Text) {
      if (dest.rangeCount >= 0) c.Fail("a range of text variables cannot be assigned");
      if (assign != 0 && assign != 1) c.Fail("a text variable takes = or += (append)");
      // A single text also passes, as its calculation code is 0; this refuses random as well.
      if (calc != 0) c.Fail("texts are joined with +");
      // Unknown is not counted as a number, so a raw @ID may still be given to a text variable.
      auto number = [](const Operand& o) { return o.kind == ValueKind::Literal || o.kind == ValueKind::Number; };
      if (number(a) || (haveB && number(b)))
        c.Fail("a text variable takes texts: S[..], self[5..9] or a text cell");
    }
    // Literal operands of a million or more would read as variable IDs: mark them literal.
    if (a.kind == ValueKind::Literal && (a.id >= kLiteralLimit)) flags |= 1 << 2;
    // V[1] = 0 + 2000000 sets bit 3, which keeps the number from being taken for the variable
    // V[0].
    if (b.kind == ValueKind::Literal && (b.id >= kLiteralLimit)) flags |= 1 << 3;
    flags |= assign << 8;
    flags |= calc << 12;
    std::vector<int32_t> args = {dest.id, a.id, haveB ? b.id : 0, flags};
    if (dest.rangeCount >= 0) {
      // Bit 16 announces the extra argument with the number of further destinations: V[10..14] = 0
      // sends 2000010 and, at the end, 4.
      args[3] |= 1 << 16;
      args.push_back(dest.rangeCount);
    } else if (dest.changeableCell && dest.id == 1100000000) {
      // This exact ID means "the cell given by arguments 5 to 7".
      args.insert(args.end(), {dest.cell[0], dest.cell[1], dest.cell[2]});
    }
    out.push_back(Command(121, indent, args));
  }

  const SourceFile& file_;
  // A reference to the caller's position, which is how the caller learns where the list ended.
  size_t& pos_;
  const ScriptContext& x_;
};

}  // namespace

// Unlike the conditions of an if, a literal may stand on the left at any size, because the result
// records for each side whether it is one.
NumberCondition ParseNumberCondition(Cursor& c, const ScriptContext& context) {
  Operand left = ParseOperand(c, context, false);
  if (left.kind == ValueKind::Text) c.Fail("this condition compares numbers");
  const int op = ComparisonOperator(c);
  Operand right = ParseOperand(c, context, false);
  if (right.kind == ValueKind::Text) c.Fail("this condition compares numbers");
  return {left.id, right.id, op, right.kind == ValueKind::Literal, left.kind == ValueKind::Literal};
}

std::vector<Game_EventCommand> CompileCommands(const SourceFile& file, size_t& pos,
                                               const ScriptContext& context) {
  std::vector<Game_EventCommand> out;
  // The position must already be past the line that opens the list, so it is at least 1; on return
  // it is past the closing "end".
  const Line& opener = file.lines[pos - 1];
  Compiler compiler(file, pos, context);
  compiler.Block(0, 0, out, opener, {"end"});
  Cursor end(file.lines[pos - 1]);
  end.Word("end");
  end.ExpectEnd();
  // The reader turns the last command into the end of the list.
  out.push_back(Command(0, 0));
  return out;
}

}  // namespace demo
