/*
 * Turns database source text into parallel data and definition records, and answers name lookups
 * on them. ParseDatabase reads one type block at a time, filling both records of a type number.
 * Items fix the shape of a row, so NewRow can build any row from the kinds and initial values
 * gathered so far, whether for a data line, a minimum row count or AddEmptyRows. Each row keeps a
 * matching entry in the name list, which the lookups return as an index.
 */
#include <set>

#include "DemoDatabase.h"

namespace demo {

namespace {

// Both lists are cleared so that a type starts with no items and no rows whatever the record's own
// defaults are.
Game_DbTypeData EmptyTypeData() {
  Game_DbTypeData t;
  t.itemKinds.clear();
  t.rows.clear();
  return t;
}

Game_DbTypeDef EmptyTypeDef() {
  Game_DbTypeDef d;
  d.dataNames.clear();
  d.itemNames.clear();
  d.itemSettingTexts.clear();
  d.itemOptionTexts.clear();
  d.itemOptionValues.clear();
  d.itemInitialValues.clear();
  return d;
}

// Numbers and texts sit in two separate lists, each in item order. Kinds 1000, 2000, 1001 with
// initial values 5, 0, 7 give the numbers 5 and 7 and one empty text. Needs one initial value for
// each item kind.
Game_DbDataRow NewRow(const Game_DbTypeData& t, const Game_DbTypeDef& d) {
  Game_DbDataRow row;
  row.strings.clear();
  for (size_t i = 0; i < t.itemKinds.size(); ++i) {
    if (t.itemKinds[i] < 2000)
      row.ints.push_back(d.itemInitialValues[i]);
    else
      row.strings.emplace_back();
  }
  return row;
}

}  // namespace

DemoDatabase ParseDatabase(const SourceFile& file) {
  DemoDatabase db;
  std::set<int> defined;
  for (size_t pos = 0; pos < file.lines.size();) {
    Cursor c(file.lines[pos++]);
    c.Expect("type");
    const int number = c.Int("the type number", 0, 99);
    const std::string name = c.Name("the type name");
    c.ExpectEnd();
    // The set tells defined types from fillers: type 3 given first also creates 0 to 2, and a
    // later block may still define type 1.
    if (!defined.insert(number).second) c.Fail("type " + std::to_string(number) + " is defined twice");
    while (db.data.size() <= static_cast<size_t>(number)) {
      db.data.push_back(EmptyTypeData());
      db.defs.push_back(EmptyTypeDef());
    }
    // Taken only after the lists have grown, since push_back can move the records and leave
    // earlier references dangling.
    Game_DbTypeData& t = db.data[static_cast<size_t>(number)];
    Game_DbTypeDef& d = db.defs[static_cast<size_t>(number)];
    d.typeName = name;
    int numbers = 0, texts = 0;
    int32_t minimumRows = 0;
    bool closed = false;
    while (pos < file.lines.size()) {
      Cursor s(file.lines[pos++]);
      const std::string word = s.Word("item, data, rows, memo or end");
      if (word == "end") {
        s.ExpectEnd();
        closed = true;
        break;
      }
      if (word == "memo") {
        d.memo = s.Text("the memo");
      } else if (word == "item") {
        // A row is shaped by the items known when it is read, so a later item would leave earlier
        // rows without a slot for it.
        if (!t.rows.empty()) s.Fail("items come before the data rows");
        if (t.itemKinds.size() >= 100) s.Fail("a type has at most 100 items");
        const std::string itemName = s.Name("the item name");
        const std::string kind = s.Word("number or text");
        int32_t initial = 0;
        if (kind == "number") {
          if (!s.AtEnd()) initial = s.Int("the initial value");
          // The kind also says where the value sits in a row: items number, text, number become
          // 1000, 2000, 1001.
          t.itemKinds.push_back(1000 + numbers++);
        } else if (kind == "text") {
          t.itemKinds.push_back(2000 + texts++);
        } else {
          s.Fail("an item is a number or a text, not \"" + kind + "\"");
        }
        // One entry goes into every item list, even for a text, whose initial number is 0, so that
        // one index fits them all.
        d.itemNames.push_back(itemName);
        d.itemInitialValues.push_back(initial);
        d.itemSettingTexts.emplace_back();
        d.itemOptionTexts.emplace_back();
        d.itemOptionValues.emplace_back();
      } else if (word == "data") {
        if (t.rows.size() >= 10000) s.Fail("a type has at most 10000 data rows");
        d.dataNames.push_back(s.Name("the data name"));
        // The row starts complete, so a line with fewer values than items leaves the rest at their
        // initial values.
        Game_DbDataRow row = NewRow(t, d);
        size_t item = 0;
        while (!s.AtEnd()) {
          if (item >= t.itemKinds.size())
            s.Fail("more values than the type has items (" + std::to_string(t.itemKinds.size()) + ")");
          const int32_t kind = t.itemKinds[item];
          if (kind < 2000)
            row.ints[static_cast<size_t>(kind - 1000)] = s.Int(("the value of item \"" + d.itemNames[item] + "\"").c_str());
          else
            row.strings[static_cast<size_t>(kind - 2000)] = s.Text(("the text of item \"" + d.itemNames[item] + "\"").c_str());
          ++item;
        }
        t.rows.push_back(std::move(row));
      } else if (word == "rows") {
        minimumRows = s.Int("the row count", 0, 10000);
      } else {
        s.Fail("expected item, data, rows, memo or end, found \"" + word + "\"");
      }
      s.ExpectEnd();
    }
    if (!closed) c.Fail("type " + std::to_string(number) + " has no \"end\"");
    // Filling waits for the end of the block, when all items are known: a count of 5 with 2 data
    // rows adds 3 rows with empty names.
    while (t.rows.size() < static_cast<size_t>(minimumRows)) {
      t.rows.push_back(NewRow(t, d));
      d.dataNames.emplace_back();
    }
  }
  return db;
}

void AddEmptyRows(DemoDatabase& db, int type, size_t count) {
  if (type < 0 || static_cast<size_t>(type) >= db.data.size()) return;
  Game_DbTypeData& t = db.data[static_cast<size_t>(type)];
  Game_DbTypeDef& d = db.defs[static_cast<size_t>(type)];
  for (size_t i = 0; i < count; ++i) {
    t.rows.push_back(NewRow(t, d));
    d.dataNames.emplace_back();
  }
}

int FindType(const DemoDatabase& db, const std::string& name) {
  for (size_t i = 0; i < db.defs.size(); ++i)
    if (db.defs[i].typeName == name) return static_cast<int>(i);
  return -1;
}

int FindData(const DemoDatabase& db, int type, const std::string& name) {
  if (type < 0 || static_cast<size_t>(type) >= db.defs.size()) return -1;
  const auto& names = db.defs[static_cast<size_t>(type)].dataNames;
  // Rows added as filling have empty names, so an empty name finds nothing rather than the first
  // of them.
  for (size_t i = 0; i < names.size(); ++i)
    if (!name.empty() && names[i] == name) return static_cast<int>(i);
  return -1;
}

int FindItem(const DemoDatabase& db, int type, const std::string& name) {
  if (type < 0 || static_cast<size_t>(type) >= db.defs.size()) return -1;
  const auto& names = db.defs[static_cast<size_t>(type)].itemNames;
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int>(i);
  return -1;
}

}  // namespace demo
