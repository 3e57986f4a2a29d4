/*
 * Writes a map body from the outside in: map header, tile block, then events with their pages,
 * whose routes and commands go through the EventWriter functions. MakeMapFile passes the result to
 * MakeDataFile for the header and scrambling.
 */
#include "MapWriter.h"

namespace gdw {

void WriteEventPage(Bytes& out, const Game_EventPage& p) {
  out.U8(0);
  out.I32(p.graphicTile);
  out.Str(p.graphicName);
  out.U8(p.direction);
  out.U8(p.pattern);
  out.U8(p.opacity);
  out.U8(p.blendMode);
  out.U8(p.trigger);
  for (uint8_t f : p.conditionFlags) out.U8(f);
  for (int32_t v : p.leftOperands) out.I32(v);
  for (int32_t v : p.rightOperands) out.I32(v);
  WriteMoveRoute(out, p.route);
  WriteCommandList(out, p.commands);
  out.I32(static_cast<int32_t>(p.rangeBytes.size()));
  out.Raw(p.rangeBytes);
  out.U8(0);
}

void WriteMapEvent(Bytes& out, const Game_MapEvent& e) {
  out.I32(0);
  out.I32(e.id);
  out.Str(e.name);
  out.I32(e.x);
  out.I32(e.y);
  out.I32(static_cast<int32_t>(e.pages.size()));
  // Both counts come before either list, and the extra bytes go ahead of the pages.
  out.I32(static_cast<int32_t>(e.extraBytes.size()));
  out.Raw(e.extraBytes);
  for (const Game_EventPage& p : e.pages) WriteEventPage(out, p);
  out.U8(0);
}

std::vector<uint8_t> MakeMapFile(const Game_MapData& map, const MapFileOptions& o) {
  Bytes out;
  out.I32(0);
  out.U8(o.version);
  const Game_MapHeader& h = map.header;
  out.Str(h.name);
  out.I32(h.tileSetNumber);
  out.I32(h.width);
  out.I32(h.height);
  // An override changes this number alone; all events are still written below.
  out.I32(o.eventCountOverride >= 0 ? o.eventCountOverride
                                    : static_cast<int32_t>(map.events.size()));
  if (o.emptyTileBlock) {
    out.I32(-1);
  } else {
    // Cells run layer by layer and column by column, with y fastest: at height 3, (0,0), (0,1),
    // (0,2) come before (1,0). Cells outside the header's size are left out.
    for (size_t l = 0; l < 3; ++l)
      for (int32_t x = 0; x < h.width; ++x)
        for (int32_t y = 0; y < h.height; ++y) {
          int32_t v = kEmptyTile;
          if (l < map.layers.size() && static_cast<size_t>(x) < map.layers[l].size() &&
              static_cast<size_t>(y) < map.layers[l][x].size())
            v = map.layers[l][x][y];
          out.I32(v);
        }
  }
  for (const Game_MapEvent& e : map.events) {
    out.U8(0);
    WriteMapEvent(out, e);
  }
  out.U8(0);
  return MakeDataFile(FileKind::Map, out.data, o.file);
}

}  // namespace gdw
