#include "Script.h"

#include <string>

namespace demo {

namespace {

constexpr int32_t kLiteralLimit = 1000000;  // IDs below this are their own value
constexpr int kMaxIndent = 100;

enum class ValueKind { Literal, Number, Text, Unknown };

struct Operand {
  int32_t id = 0;
  ValueKind kind = ValueKind::Literal;
  int32_t rangeCount = -1;  // V[a..b]: b - a further destinations
  bool changeableCell = false;
  int32_t cell[3] = {0, 0, 0};  // type, data, item of a changeable-database cell
};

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

Operand ParseOperand(Cursor& c, const ScriptContext& x, bool allowRange) {
  Operand o;
  const Token* t = c.Peek();
  if (!t) c.Fail("expected a value at the end of the line");
  if (t->kind == TokenKind::Number) {
    o.id = c.Int("the number");
    o.kind = ValueKind::Literal;
    return o;
  }
  if (c.Accept("@")) {
    o.id = c.Int("the variable ID");
    o.kind = o.id < kLiteralLimit ? ValueKind::Literal : ValueKind::Unknown;
    return o;
  }
  if (t->kind != TokenKind::Word || !c.IsNext("[", 1))
    c.Fail("expected a value (a number, V[..], S[..], self[..], sys[..], rand[..], udb/cdb/sdb[type, data, item] or @ID), found \"" + t->text + "\"");
  const std::string word = c.Word("a value");
  c.Expect("[");
  if (word == "V") {
    const DemoDatabase& sys = Db(x, x.system, c);
    const int32_t n = IndexOrName(c, "normal variable", 99999, [&](const std::string& s) { return FindData(sys, 14, s); });
    o.id = 2000000 + n;
    o.kind = ValueKind::Number;
    if (c.Accept("..")) {
      if (!allowRange) c.Fail("a range of variables can only be assigned to");
      const int32_t last = c.Int("the last variable of the range", n, 99999);
      o.rangeCount = last - n;
    }
  } else if (word == "S") {
    const DemoDatabase& sys = Db(x, x.system, c);
    o.id = 3000000 + IndexOrName(c, "string variable", 999999, [&](const std::string& s) { return FindData(sys, 4, s); });
    o.kind = ValueKind::Text;
  } else if (word == "self") {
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
    o.id = base + type * 1000000 + data * 100 + item;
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
  Operand o = ParseOperand(c, x, false);
  if (o.kind == ValueKind::Literal && o.id >= kLiteralLimit)
    c.Fail("a number of 1000000 or more would be read as a variable ID here");
  return o;
}

int ComparisonOperator(Cursor& c) {
  static const char* const kOps[] = {">", ">=", "==", "<=", "<", "!=", "&"};
  for (int i = 0; i < 7; ++i)
    if (c.Accept(kOps[i])) return i;
  c.Fail("expected a comparison (>, >=, ==, <=, <, != or & for all bits)");
}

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
  if (left.id < 0 || left.id > 0xFFFFFF) c.Fail("this text variable cannot be compared (its ID needs more than 24 bits)");
  k.text = true;
  const Token* t = c.Peek();
  if (t && t->kind == TokenKind::Text) {
    k.textLiteral = c.Text("the text");
  } else {
    Operand right = ParseOperand(c, x, false);
    if (right.kind == ValueKind::Literal || right.kind == ValueKind::Number)
      c.Fail("a text is compared with a number");
    k.textRight = right.id;
  }
  k.textWord = static_cast<int32_t>(static_cast<uint32_t>(left.id) | (k.textRight != 0 ? 1u << 24 : 0u) |
                                    (static_cast<uint32_t>(op) << 28));
  return k;
}

class Compiler {
 public:
  Compiler(const SourceFile& file, size_t& pos, const ScriptContext& x) : file_(file), pos_(pos), x_(x) {}

  // Compiles lines until one of the words in `stops` (always "end") starts a line; returns it.
  std::string Block(int indent, int loops, std::vector<Game_EventCommand>& out, const Line& opener,
                    std::initializer_list<const char*> stops) {
    if (indent > kMaxIndent) Fail(opener, "blocks are nested too deeply");
    while (pos_ < file_.lines.size()) {
      const Line& line = file_.lines[pos_++];
      Cursor c(line);
      for (const char* stop : stops)
        if (c.IsNext(stop)) {
          c.Accept(stop);
          return stop;
        }
      if (c.IsNext("elif") || c.IsNext("else")) c.Fail("\"" + c.Peek()->text + "\" outside of an if");
      Statement(c, indent, loops, out);
    }
    Fail(opener, "this block has no \"end\"");
  }

 private:
  void Statement(Cursor& c, int indent, int loops, std::vector<Game_EventCommand>& out) {
    if (c.Accept("if")) return If(c, indent, loops, out);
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
    Assignment(c, indent, out);
  }

  // The "end" line after a block: nothing may follow the word.
  void EndLine() {
    Cursor c(file_.lines[pos_ - 1]);
    c.Word("end");
    c.ExpectEnd();
  }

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
        if (cases.back().text != cases.front().text)
          s.Fail("one if compares either numbers or texts, not both");
        s.ExpectEnd();
        continue;
      }
      s.ExpectEnd();
      hasElse = true;
      Block(indent + 1, loops, elseBody, s.line(), {"end"});
      EndLine();
      break;
    }
    (void)opener;
    const int32_t n = static_cast<int32_t>(cases.size());
    Game_EventCommand branch = Command(cases.front().text ? 112 : 111, indent, {n});
    if (cases.front().text) {
      for (const Case& k : cases) branch.args.push_back(k.textWord);
      for (const Case& k : cases) {
        branch.args.push_back(k.textRight);
        branch.strings.push_back(k.textLiteral);
      }
    } else {
      for (const Case& k : cases) {
        branch.args.push_back(k.number.left);
        branch.args.push_back(k.number.right);
        branch.args.push_back(k.number.op | (k.number.rightLiteral ? 0x10 : 0));
      }
    }
    out.push_back(branch);
    for (int32_t k = 0; k < n; ++k) {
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

  void Assignment(Cursor& c, int indent, std::vector<Game_EventCommand>& out) {
    Operand dest = ParseOperand(c, x_, true);
    if (dest.kind == ValueKind::Literal) c.Fail("a number cannot be assigned to; expected a variable");
    int assign = -1;
    static const char* const kAssign[] = {"=", "+=", "-=", "*=", "/=", "%="};
    for (int i = 0; i < 6 && assign < 0; ++i)
      if (c.Accept(kAssign[i])) assign = i;
    if (assign < 0 && (c.IsNext("max") || c.IsNext("min")) && c.IsNext("=", 1)) {
      assign = c.Accept("max") ? 6 : (c.Accept("min"), 7);
      c.Expect("=");
    }
    if (assign < 0) c.Fail("expected an assignment (=, +=, -=, *=, /=, %=, max= or min=)");

    int calc = 0;
    Operand a, b;
    bool haveB = false;
    if (assign == 0 && (c.IsNext("abs") || c.IsNext("sin") || c.IsNext("cos") || c.IsNext("angle"))) {
      const std::string fn = c.Word("a function");
      assign = fn == "abs" ? 8 : fn == "angle" ? 9 : fn == "sin" ? 10 : 11;
      if (assign == 9) {
        a = ParseOperand(c, x_, false);
        b = ParseOperand(c, x_, false);
        haveB = true;
      }
    } else if (c.Accept("random")) {
      a = ParseOperand(c, x_, false);
      b = ParseOperand(c, x_, false);
      haveB = true;
      calc = 6;
    }
    if (!haveB && calc == 0 && assign != 9) {
      a = ParseOperand(c, x_, false);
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
      if (calc != 0) c.Fail("texts are joined with +");
      auto number = [](const Operand& o) { return o.kind == ValueKind::Literal || o.kind == ValueKind::Number; };
      if (number(a) || (haveB && number(b)))
        c.Fail("a text variable takes texts: S[..], self[5..9] or a text cell");
    }
    // Literal operands of a million or more would read as variable IDs: mark them literal.
    if (a.kind == ValueKind::Literal && (a.id >= kLiteralLimit)) flags |= 1 << 2;
    if (b.kind == ValueKind::Literal && (b.id >= kLiteralLimit)) flags |= 1 << 3;
    flags |= assign << 8;
    flags |= calc << 12;
    std::vector<int32_t> args = {dest.id, a.id, haveB ? b.id : 0, flags};
    if (dest.rangeCount >= 0) {
      args[3] |= 1 << 16;
      args.push_back(dest.rangeCount);
    } else if (dest.changeableCell && dest.id == 1100000000) {
      // This exact ID means "the cell given by arguments 5 to 7".
      args.insert(args.end(), {dest.cell[0], dest.cell[1], dest.cell[2]});
    }
    out.push_back(Command(121, indent, args));
  }

  const SourceFile& file_;
  size_t& pos_;
  const ScriptContext& x_;
};

}  // namespace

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
