/*
 * Writes common events as bytes, either as a whole data file passed through MakeDataFile or as a
 * bare ".common" file. Both go through one record writer, whose options can cut a record short or
 * replace its ids and part bytes.
 */
#include "CommonEventWriter.h"

namespace gdw {

namespace {

// The part byte that ends the record after part p (1-5), or that announces the next part.
uint8_t PartByte(int p, int parts) {
  static const uint8_t kEnd[5] = {0x8E, 0x8F, 0x90, 0x91, 0x92};
  static const uint8_t kMore[5] = {0x8F, 0x90, 0x91, 0x92, 0x92};
  // For part 2 of 5 this gives 0x90, for part 2 of 2 it gives 0x8F. The tables agree at part 5,
  // after which nothing follows.
  return p >= parts ? kEnd[p - 1] : kMore[p - 1];
}

void WritePartByte(Bytes& out, int p, const CommonEventRecordOptions& o) {
  // A negative entry means the byte is worked out. A forced one changes only that byte; o.parts
  // still decides which parts are written.
  const int forced = o.partBytes[p - 1];
  out.U8(forced >= 0 ? static_cast<uint8_t>(forced) : PartByte(p, o.parts));
}

}  // namespace

void WriteCommonEventRecord(Bytes& out, const Game_CommonEvent& e,
                            const CommonEventRecordOptions& o) {
  out.U8(o.leadByte);
  out.I32(o.storedId >= 0 ? o.storedId : e.id);
  out.U8(e.trigger);
  out.I32(e.conditionVariable);
  out.I32(e.conditionValue);
  out.U8(e.storedByte1);
  out.U8(e.storedByte2);
  out.Str(e.name);
  WriteCommandList(out, e.commands);
  out.I32(static_cast<int32_t>(e.extraBytes.size()));
  out.Raw(e.extraBytes);
  // The text is written only after a non-empty byte list; with a count of 0 the part byte follows
  // directly.
  if (!e.extraBytes.empty()) out.Str(e.extraText);
  WritePartByte(out, 1, o);
  if (o.parts < 2) return;

  out.I32(static_cast<int32_t>(e.textListA.size()));
  for (const std::string& s : e.textListA) out.Str(s);
  out.I32(static_cast<int32_t>(e.byteListB.size()));
  out.Raw(e.byteListB);
  out.I32(static_cast<int32_t>(e.textTableC.size()));
  for (const auto& entry : e.textTableC) {
    out.I32(static_cast<int32_t>(entry.size()));
    for (const std::string& s : entry) out.Str(s);
  }
  out.I32(static_cast<int32_t>(e.numberTableD.size()));
  for (const auto& entry : e.numberTableD) {
    out.I32(static_cast<int32_t>(entry.size()));
    for (int32_t v : entry) out.I32(v);
  }
  out.I32(static_cast<int32_t>(e.numberListE.size()));
  for (int32_t v : e.numberListE) out.I32(v);
  WritePartByte(out, 2, o);
  if (o.parts < 3) return;

  out.I32(e.settingF);
  // No count is written, so there must be exactly 100 names: missing ones become empty texts and
  // surplus ones are dropped.
  for (int i = 0; i < 100; ++i)
    out.Str(i < static_cast<int>(e.selfVariableNames.size()) ? e.selfVariableNames[i] : "");
  WritePartByte(out, 3, o);
  if (o.parts < 4) return;

  out.Str(e.textG);
  WritePartByte(out, 4, o);
  if (o.parts < 5) return;

  out.Str(e.returnSlotName);
  out.I32(e.returnSlot);
  WritePartByte(out, 5, o);
}

std::vector<uint8_t> MakeCommonEventFile(const std::vector<Game_CommonEvent>& events,
                                         const CommonEventFileOptions& o) {
  Bytes out;
  out.U8(o.version);
  // An override changes only the stated count; every event is still written.
  out.I32(o.countOverride >= 0 ? o.countOverride : static_cast<int32_t>(events.size()));
  for (size_t i = 0; i < events.size(); ++i) {
    CommonEventRecordOptions r = o.record;
    // Without a set id each record gets its position, not the event's own id.
    if (r.storedId < 0) r.storedId = static_cast<int32_t>(i);
    WriteCommonEventRecord(out, events[i], r);
  }
  out.U8(o.trailing);
  return MakeDataFile(FileKind::CommonEvent, out.data, o.file);
}

std::vector<uint8_t> MakeCommonFile(const std::vector<Game_CommonEvent>& events,
                                    const CommonFileOptions& o) {
  Bytes out;
  out.I32(o.utf8 ? 0x030C386D : 0x030C386C);
  out.I32(o.countOverride >= 0 ? o.countOverride : static_cast<int32_t>(events.size()));
  // Here the records keep each event's own id unless the options set one.
  for (const Game_CommonEvent& e : events) WriteCommonEventRecord(out, e, o.record);
  return out.data;
}

}  // namespace gdw
