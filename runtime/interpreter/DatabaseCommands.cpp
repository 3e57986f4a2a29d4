// The database commands: one cell read or written by number or by name, with counts, resets and
// names (code 250); CSV export and import of rows (code 251); rows of the changeable database
// inserted, removed or copied (code 252).
#include <algorithm>

#include "CommandHandlers.h"
#include "Database.h"
#include "ErrorReport.h"
#include "FastCodes.h"
#include "Globals.h"
#include "RuntimeSystem.h"
#include "interpreter/CommandInterpreter.h"
#include "presentation/TextCodes.h"
#include "TextUtil.h"
#include "Variables.h"
#include "EscapedText.h"

namespace {

inline int32_t Arg(const Game_EventCommand& c, size_t n) { return n < c.args.size() ? c.args[n] : 0; }

void Report(const std::string& a, const std::string& b, const std::string& c) {
  App_ShowErrorMessage(true, a, b, c);
}
std::string Where() { return Interp_FormatEventLocation(); }

// The index comes from a four-bit field of the flags, so 3 to 15 can reach this and give null.
// Read returns on null before it touches the database, and the CSV command dereferences the result
// only after RowStart has refused such an index.
Game_Database* DatabaseOf(int32_t index) {
  switch (index) {
    case 0: return &Db_ChangeableDb;
    case 1: return &Db_SystemDb;
    case 2: return &Db_UserDb;
    default: return nullptr;
  }
}

// The runner's own map event, common event and map ids go along, so codes in the text are resolved
// for the event that runs the command.
std::string Expand(const Game_CommandInterpreter& r, const std::string& text) {
  return Text_ExpandValueCodes(text, r.mapEventId, r.commonEventId, r.mapId, 0, 0, nullptr, nullptr, 0);
}

// New value of a number from its current value and the operand. An operator outside 0 to 7 leaves
// the current value as it is.
int32_t Combine(int32_t op, int32_t cur, int32_t v) {
  // A zero divisor counts as 1 and raises no report: with a current value of 7, division by 0
  // gives 7 and the remainder gives 0.
  if ((op == 4 || op == 5) && v == 0) v = 1;
  switch (op) {
    case 0: return v;
    case 1: return WrapAdd(cur, v);
    case 2: return WrapSub(cur, v);
    case 3: return WrapMul(cur, v);
    case 4: return WrapDiv(cur, v);
    case 5: return WrapMod(cur, v);
    case 6: return v > cur ? v : cur;
    case 7: return v < cur ? v : cur;
    default: return cur;
  }
}

// Assign (0) or append (1) a text; other operators do nothing on texts. A joined text too long to
// keep is refused before it is made.
void StoreText(Game_CommandInterpreter& r, int32_t op, int32_t id, const std::string& text) {
  if (op == 0) {
    Interp_StoreString(r, id, text);
  } else if (op == 1) {
    std::string held;
    // The reference may point straight into the stored text and holds only until the next store.
    // The joined text is therefore built in a string of its own and moved in at the end.
    const std::string& current = Interp_ResolveStringRef(r, id, &held);
    if (Interp_StringTooLong(r, id, current.size() + text.size())) return;
    std::string joined;
    joined.reserve(current.size() + text.size());
    joined.append(current).append(text);
    Interp_StoreString(r, id, std::move(joined));
  }
}

// Type and data given by name (bits 16 and 17): false after the report of a missing name.
bool TypeAndDataByName(const Game_EventCommand& c, int32_t db, int32_t flags, int32_t* type, int32_t* data) {
  // True here means there is nothing to look up, so the numbers the caller resolved from the
  // operands stand. A command with fewer than four strings is treated the same way, which also
  // keeps the indexing of strings 1 to 3 in range.
  if (!(flags & 0x30000) || c.strings.size() < 4 || db < 0 || db > 2) return true;
  if (flags & 0x10000) {
    auto found = Db_TypeNameIndex[db].find(c.strings[1]);
    if (found == Db_TypeNameIndex[db].end()) {
      Report(RtSys_Msg(u"【DB操作】 以下のタイプ名は存在しません"), c.strings[1], Where());
      return false;
    }
    *type = found->second;
  }
  // Data names are indexed per type, so this must come after the type lookup: a type given by name
  // has already replaced the number. A type taken from an operand has not been checked yet, hence
  // the range test before indexing.
  if (flags & 0x20000) {
    const auto& maps = Db_DataNameIndex[db];
    bool ok = *type >= 0 && static_cast<size_t>(*type) < maps.size();
    if (ok) {
      auto found = maps[static_cast<size_t>(*type)].find(c.strings[2]);
      ok = found != maps[static_cast<size_t>(*type)].end();
      if (ok) *data = found->second;
    }
    if (!ok) {
      Report(Text_Format(RtSys_Msg(u"【DB操作】 タイプ%d  には以下のデータ名は存在しません"), {*type}),
             c.strings[2], Where());
      return false;
    }
  }
  return true;
}

// Works on the type and data that TypeAndDataByName has settled. A type outside the index and a
// name unknown within the type end in the same report and false, and the item number is then left
// unchanged.
bool ItemByName(const Game_EventCommand& c, int32_t db, int32_t flags, int32_t type, int32_t data, int32_t* item) {
  if (!(flags & 0x40000) || c.strings.size() < 4 || db < 0 || db > 2) return true;
  const auto& maps = Db_ItemNameIndex[db];
  if (type >= 0 && static_cast<size_t>(type) < maps.size()) {
    auto found = maps[static_cast<size_t>(type)].find(c.strings[3]);
    if (found != maps[static_cast<size_t>(type)].end()) {
      *item = found->second;
      return true;
    }
  }
  Report(Text_Format(RtSys_Msg(u"【DB操作】 タイプ%d データ%d には以下の項目名は存在しません"), {type, data}),
         c.strings[3], Where());
  return false;
}

// "\d[k]" in an item name becomes k + the item number; a unit without "]" is cut off. A number
// never makes a new "\d[" with what stands around it, so one pass finds what searching again from
// the start would.
std::string NumberedItemName(const std::string& name, int32_t item) {
  std::string out;
  size_t from = 0;
  for (size_t p; (p = name.find("\\d[", from)) != std::string::npos;) {
    const size_t e = name.find(']', p);
    // The offset of 3 skips the marker itself, and strtol stops at the bracket. For item 5,
    // "HP\d[3]" becomes "HP8"; a unit without digits counts as 0 and gives "5". The sum is taken
    // in 64 bits so that a large number in the name cannot overflow.
    const int32_t k = static_cast<int32_t>(std::strtol(name.c_str() + p + 3, nullptr, 10));
    out.append(name, from, p - from).append(std::to_string(int64_t{k} + item));
    from = e == std::string::npos ? name.size() : e + 1;
  }
  // The position is still 0 only when no unit was found, since each one found moves it past the
  // marker. After a unit that was cut off it equals the length, and nothing more is appended.
  return from == 0 ? name : out.append(name, from, std::string::npos);
}

void Write(Game_CommandInterpreter& r, const Game_EventCommand& c, int32_t type, int32_t data, int32_t item,
           int32_t cell, int32_t op, int32_t kind) {
  // The raw arguments are compared here, not the resolved numbers: -2 as the data argument resets
  // the rows of the whole type, -2 as the item argument resets one row. Both leave before the sign
  // checks and before the cell id is used.
  if (Arg(c, 2) == -2 || Arg(c, 3) == -2) {
    if (Arg(c, 2) == -2) {
      const int32_t rows = type >= 0 && static_cast<size_t>(type) < Db_StartupRowCounts.size()
                               ? Db_StartupRowCounts[static_cast<size_t>(type)]
                               : -1;
      if (rows < 0 || Db_GetDataCount(Db_ChangeableDb, type) < 0) {
        Db_ResetData(type, 0);  // reports the missing type
        return;
      }
      // Rows of the startup table may have been removed since, so the count is brought up first
      // and the loop can then reset each row from 0 to the startup count. Rows beyond that count
      // are not visited.
      Db_EnsureDataCount(Db_ChangeableDb, type, rows);
      for (int32_t d = 0; d < rows; ++d) Db_ResetData(type, d);
    } else {
      Db_ResetData(type, data);
    }
    return;
  }
  // The three checks run to the end before leaving, so a command with several negative numbers
  // reports each of them.
  bool failed = false;
  if (type < 0) {
    Report(RtSys_Msg(u"DB操作：タイプ番号がマイナスです！"), std::to_string(type), Where());
    failed = true;
  }
  if (data < 0) {
    Report(Text_Format(RtSys_Msg(u"DB操作：データ番号がマイナスです！ => データ %d"), {data}), Where(), "");
    failed = true;
  }
  if (item < 0) {
    Report(RtSys_Msg(u"DB操作：内容番号がマイナスです！"), std::to_string(item), Where());
    failed = true;
  }
  if (failed) return;
  // The id of the cell tells whether it holds a number or a text. Source and cell must agree on
  // this; a mismatch is reported and nothing is stored or converted.
  const bool numberCell = Var_IsNumericId(cell);
  const int32_t source = Arg(c, 5);
  if (kind == 0 || kind == 1) {
    // Kind 0 takes argument 5 as the id of the source. Kind 1 is indirect: the value of argument 5
    // is the id to read from.
    const int32_t id = kind == 0 ? source : Interp_ResolveValue(r, source);
    const bool sourceIsNumber = Var_IsNumericId(id);
    if (numberCell && !sourceIsNumber) {
      Report(RtSys_Msg(kind == 0 ? u"DB書込 ERROR1：変数を格納すべき場所に文字列を代入しようとしました"
                                 : u"DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました"),
             kind == 0 ? Where() : Text_Format(RtSys_Msg(u"代入先 %d"), {cell}), kind == 0 ? "" : Where());
      return;
    }
    if (!numberCell && sourceIsNumber) {
      Report(RtSys_Msg(kind == 0 ? u"DB書込 ERROR2：文字列を格納すべき場所に変数を代入しようとしました"
                                 : u"DB書込 ERROR4：文字列を格納すべき場所に変数を代入しようとしました"),
             Where(), "");
      return;
    }
    if (numberCell) {
      const int32_t cur = Interp_ResolveValue(r, cell);
      Interp_StoreValue(r, cell, Combine(op, cur, Interp_ResolveValue(r, id)));
    } else {
      StoreText(r, op, cell, Interp_ResolveString(r, id));
    }
  } else if (kind == 2) {
    // Kind 2 carries its text in the command's first string, so only a text cell can take it.
    if (numberCell) {
      Report(RtSys_Msg(u"DB書込 ERROR5：変数を格納すべき場所に文字列を代入しようとしました"), Where(), "");
      return;
    }
    StoreText(r, op, cell, Expand(r, c.strings.empty() ? std::string() : c.strings[0]));
  }
}

void ReportNotText(const char16_t* what, int32_t t) {
  Report(Text_Format(RtSys_Msg(what), {t}), Where(), "");
}

void Read(Game_CommandInterpreter& r, const Game_EventCommand& c, int32_t dbIndex, int32_t flags, int32_t type,
          int32_t data, int32_t item, int32_t cell, int32_t op, int32_t kind) {
  // The id of the destination: argument 5 itself, or for kind 1 the value it resolves to.
  const int32_t t = kind == 1 ? Interp_ResolveValue(r, Arg(c, 5)) : Arg(c, 5);
  Game_Database* db = DatabaseOf(dbIndex);
  const int32_t dataOperand = Arg(c, 2);
  const int32_t itemOperand = Arg(c, 3);
  // The value of t: the argument resolved, once more for the indirect kind.
  auto current = [&]() { return kind == 1 ? Interp_ResolveValue(r, t) : Interp_ResolveValue(r, Arg(c, 5)); };
  auto storeCount = [&](int32_t v) {
    if (!Var_IsNumericId(t)) {
      Report(RtSys_Msg(u"DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました"), Where(), "");
      return;
    }
    Interp_StoreValue(r, t, Combine(op, current(), v));
  };
  if (!db) return;  // names, counts and cells need one of the three databases
  // The case with both arguments at -3 must be tested before the single ones below, which would
  // otherwise catch it. The name bit turns the question round: a type given by number yields its
  // name, a type given by name yields the number found for it. The data and item cases follow the
  // same pattern with bits 17 and 18.
  if (dataOperand == -3 && itemOperand == -3) {
    if (!(flags & 0x10000)) {
      if (Var_IsNumericId(t)) return ReportNotText(u"DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (タイプ名を%dに)", t);
      StoreText(r, op, t, Expand(r, Db_GetTypeName(*db, type)));
    } else {
      storeCount(type);
    }
    return;
  }
  if (itemOperand == -3) {
    if (!(flags & 0x20000)) {
      if (Var_IsNumericId(t)) return ReportNotText(u"DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (データ名を%dに)", t);
      StoreText(r, op, t, Expand(r, Db_GetDataName(*db, type, data, 0)));
    } else {
      storeCount(data);
    }
    return;
  }
  if (dataOperand == -3) {
    if (!(flags & 0x40000)) {
      if (Var_IsNumericId(t)) return ReportNotText(u"DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (項目名を%dに)", t);
      StoreText(r, op, t, Expand(r, NumberedItemName(Db_GetItemName(*db, type, item), item)));
    } else {
      storeCount(item);
    }
    return;
  }
  // An argument of -1 asks for a count, so only a command with neither reads a cell. Signs are
  // checked here because the name and count cases do not use the cell id.
  if (dataOperand != -1 && itemOperand != -1) {
    bool failed = false;
    if (type < 0) {
      Report(RtSys_Msg(u"DB操作：タイプ番号がマイナスです！"), Where(), "");
      failed = true;
    }
    if (data < 0) {
      Report(Text_Format(RtSys_Msg(u"DB操作：データ番号がマイナスです！ => データ %d"), {data}), Where(), "");
      failed = true;
    }
    if (item < 0) {
      Report(RtSys_Msg(u"DB操作：内容番号がマイナスです！"), Where(), "");
      return;
    }
    if (failed) return;
    if (!Var_IsNumericId(cell)) {
      if (Var_IsNumericId(t)) {
        Report(Text_Format(RtSys_Msg(u"DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (%dを%dに)"),
                           {cell, t}),
               Where(), "");
        return;
      }
      // Value codes inside the stored text are expanded at the time of reading, so the destination
      // receives their present values and the cell keeps the codes.
      StoreText(r, op, t, Expand(r, Interp_ResolveString(r, cell)));
      return;
    }
    if (!Var_IsNumericId(t)) {
      Report(RtSys_Msg(u"DB読込 ERROR6：文字列を格納すべき場所に変数を代入しようとしました"),
             Text_Format(RtSys_Msg(u"代入先 %d 代入元 %d"), {t, cell}), Where());
      return;
    }
    Interp_StoreValue(r, t, Combine(op, current(), Interp_ResolveValue(r, cell)));
    return;
  }
  int32_t n = -1;
  if (dataOperand == -1) {
    n = Db_GetDataCount(*db, type);
    // For types 1 to 3 of database 1 the stored count is ten lower than the table's: 30 rows are
    // reported as 20.
    if (dbIndex == 1 && n >= 0 && type >= 1 && type <= 3) n -= 10;  // the spare rows
  }
  // When both arguments are -1, the item count replaces the row count.
  if (itemOperand == -1) n = Db_GetItemCount(*db, type);
  if (n == -1 || Db_GetDataCount(*db, type) < 0) {
    const char16_t* which = dbIndex == 0 ? u"可変DB タイプ%d" : dbIndex == 1 ? u"ｼｽﾃﾑDB タイプ%d" : u"ユーザDB タイプ%d";
    Report(RtSys_Msg(u"DB読込 ERROR：読み込もうとしたタイプ番号が存在しません "),
           Text_Format(RtSys_Msg(which), {type}), Where());
    return;
  }
  storeCount(n);
}

}  // namespace

// Unpacks the flags word and passes the work to Write or Read. For example 0x11210 means kind 0,
// operator 1 (add), database 2, direction 1 (read), with the type given by name. It returns true
// on every path, failures included, so the runner goes on and the command is not run again.
bool Interp_CmdDatabase(Game_CommandInterpreter& r) {
  const Game_EventCommand& c = *r.current;
  int32_t type = Interp_ResolveValue(r, Arg(c, 1));
  int32_t data = Interp_ResolveValue(r, Arg(c, 2));
  int32_t item = Interp_ResolveValue(r, Arg(c, 3));
  const int32_t flags = Arg(c, 4);
  const int32_t kind = flags & 15;
  const int32_t op = (flags >> 4) & 15;
  const int32_t db = (flags >> 8) & 15;
  const int32_t direction = (flags >> 12) & 15;
  if (!TypeAndDataByName(c, db, flags, &type, &data)) return true;
  if (!ItemByName(c, db, flags, type, data, &item)) return true;
  // Builds the variable id of the cell: type 2, data 5, item 3 of database 0 gives 1100000000 +
  // 2000000 + 500 + 3 = 1102000503. The sum is made in 64 bits and then cut to 32, so extreme
  // operands wrap. An id made from negative numbers is not used, as both directions refuse those
  // first.
  const int64_t index = int64_t{type} * 1000000 + int64_t{data} * 100 + item;
  const int64_t base = db == 0 ? 1100000000 : db == 1 ? 1300000000 : db == 2 ? 1000000000 : 0;
  const int32_t cell = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(base + index)));
  if (direction == 0)
    Write(r, c, type, data, item, cell, op, kind);
  else if (direction == 1)
    Read(r, c, db, flags, type, data, item, cell, op, kind);
  return true;
}

// ---- Rows ------------------------------------------------------------------------------------------

namespace {

// The start both row commands share: false when the command ends.
bool RowStart(Game_CommandInterpreter& r, const Game_EventCommand& c, bool csv, int32_t* type, int32_t* data,
              int32_t* db, int32_t* count) {
  const int32_t flags = Arg(c, 4);
  *type = Interp_ResolveValue(r, Arg(c, 1));
  *data = Interp_ResolveValue(r, Arg(c, 2));
  *db = (flags >> 8) & 15;
  if (csv && (*db < 0 || *db > 2)) {
    Report(RtSys_Msg(u"DB操作：CSV読み書き　データベース指定がおかしいです"), Where(), "");
    return false;
  }
  if (!csv && *db != 0) {
    Report(RtSys_Msg(u"DB操作：データの挿入/抜き取り　CDB以外のデータベース操作はできません"), Where(), "");
    return false;
  }
  // Names are resolved before the sign checks, so a valid name overrides a negative number in the
  // operand.
  if (!TypeAndDataByName(c, *db, flags, type, data)) return false;
  if (*type < 0) {
    Report(RtSys_Msg(u"DB操作：タイプ番号がマイナスです！"), Where(), "");
    return false;
  }
  if (*data < 0) {
    Report(Text_Format(RtSys_Msg(u"DB操作：データ番号がマイナスです！ => データ %d"), {*data}), Where(), "");
    return false;
  }
  *count = Interp_ResolveValue(r, Arg(c, 5));
  // The count is handed over unchecked because its meaning differs: import, export, insertion and
  // removal end on zero or less, while the copy takes it as its source row.
  return true;
}

}  // namespace

bool Interp_CmdDatabaseCsv(Game_CommandInterpreter& r) {
  const Game_EventCommand& c = *r.current;
  int32_t type = 0, data = 0, dbIndex = 0, count = 0;
  if (!RowStart(r, c, true, &type, &data, &dbIndex, &count)) return true;
  if (count <= 0) return true;
  Game_Database& db = *DatabaseOf(dbIndex);
  // Codes are expanded and display codes stripped before the folder check, so the path checked is
  // exactly the path that is read or written.
  const std::string path = Text_StripDisplayCodes(Expand(r, c.strings.empty() ? std::string() : c.strings[0]));
  if (!Util_IsSafeRelativePath(path.c_str(), 1)) {
    Report(RtSys_Msg(u"エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"), path, Where());
    return true;
  }
  const int32_t rows = Db_GetDataCount(db, type);
  const int32_t operation = (Arg(c, 4) >> 12) & 15;
  if (rows < 0 && (operation == 0 || operation == 1)) {
    Db_EnsureDataCount(db, type, 0);  // reports the missing type
    return true;
  }
  if (operation == 1) {
    // Cuts the count to the rows that exist from the start row on: with 10 rows, start 8 and count
    // 5, two rows are written. The 64-bit comparison keeps a huge count from overflowing.
    if (int64_t{count} >= int64_t{rows} - data) count = rows - data;
    // The writer makes the folders on the way once the file may be written: none for a path the
    // write guard refuses (the ".dat" and ".project" files of a "BasicData" folder), nor for a file
    // past what a game may write.
    Db_WriteCsvFile(db, path, type, data, count);
  } else if (operation == 0) {
    // Only a range that reaches the end of the table needs this first pass, made with the last
    // argument false, whose line count decides how far to grow. With 10 rows, start 8, count 5 and
    // 4 lines in the file, the table grows to 12. The call after it, with true, does the import
    // and needs those rows in place.
    if (int64_t{data} + count >= rows) {
      const int32_t lines = Db_ReadCsvFile(db, path, type, data, count, false);
      if (lines > 0 && int64_t{data} + lines >= Db_GetDataCount(db, type)) {
        // The rows a type may hold, as the insertion keeps them.
        const int64_t wanted = std::min<int64_t>(int64_t{data} + lines, Db_MaxChangeableRows);
        Db_EnsureDataCount(db, type, static_cast<int32_t>(wanted));
      }
    }
    Db_ReadCsvFile(db, path, type, data, count, true);
  }
  return true;
}

bool Interp_CmdDatabaseInsertRemove(Game_CommandInterpreter& r) {
  const Game_EventCommand& c = *r.current;
  int32_t type = 0, data = 0, dbIndex = 0, count = 0;
  if (!RowStart(r, c, false, &type, &data, &dbIndex, &count)) return true;
  Game_Database& db = Db_ChangeableDb;
  const int32_t operation = (Arg(c, 4) >> 12) & 15;
  const int32_t rows = Db_GetDataCount(db, type);
  if (operation == 0) {
    if (count <= 0) return true;
    if (rows < 0) {
      Db_EnsureDataCount(db, type, 0);  // reports the missing type
      return true;
    }
    // Cuts the insertion to the room left below the row limit: with room for 3 rows, a count of 5
    // inserts 3, and a full table inserts none.
    if (int64_t{count} >= int64_t{Db_MaxChangeableRows} - rows) count = Db_MaxChangeableRows - rows;
    // The name index holds row numbers, so it has to move with the rows or later commands that
    // give data by name would reach the wrong row. It is left alone when the insertion fails.
    if (count > 0 && Db_InsertData(type, data, count)) Db_ShiftDataNameIndex(0, type, data, count);
  } else if (operation == 1) {
    if (count <= 0) return true;
    // A missing type or a start past the last row makes this count zero or negative; the next line
    // ends the command in those cases before anything is removed.
    if (int64_t{count} >= int64_t{rows} - data) count = rows - data;
    if (rows < 0 || count < 0 || data >= rows) return true;
    Db_RemoveData(type, data, count);
    Db_ShiftDataNameIndex(0, type, data, -count);
  } else if (operation == 2) {
    // The copy reads its source row from the argument that holds the count elsewhere, and a
    // negative one means row 0. The source must exist, while the target may lie past the end, up
    // to row 9999.
    const int32_t source = std::max(count, 0);
    if (rows < 0 || data > 9999 || source >= rows) {
      Report(Text_Format(RtSys_Msg(u"DB操作：データのコピーに失敗しました タイプ%d データ%d ← データ%d"),
                         {type, data, source}),
             Where(), "");
      return true;
    }
    // Copying to row 8 of a table with 5 rows first grows it to 9, so that the target exists.
    if (data >= rows) Db_EnsureDataCount(db, type, data + 1);
    if (data != source) Db_CopyData(type, data, source);
  }
  return true;
}
