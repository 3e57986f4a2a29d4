#!/usr/bin/python3
"""Writes the font tests' face, VzTestSans.ttf, with fontTools: known metrics, boxes as glyphs,
'kern' pairs and a format-14 cmap.

Design units: em 1000, winAscent 900 + winDescent 300 (a cell of 1.2 em), hhea line gap 100.
'A' is a box 0..500 x 0..700 advancing 600; 'B' a box 100..400 x 0..350 advancing 500;
'W' advances 1000 (the widest); space 250 and U+3000 1000 without ink; U+4E00 a bar
100..900 x 300..400; U+845B a box, and with selector U+E0100 a bar of its own.
Kerning: (B,A) -50, (A,B) -100, (A,A) 50, written in that order.

With "gothic" after the path the same face is written under the family name of the Windows
Japanese gothic face, in English and Japanese (VzTestGothic.ttf: a game's own font that must win
over the installed faces standing in for that name).
"""
import sys
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import newTable
from fontTools.ttLib.tables._k_e_r_n import KernTable_format_0


def box(x0, y0, x1, y1):
    pen = TTGlyphPen(None)
    pen.moveTo((x0, y0)); pen.lineTo((x0, y1)); pen.lineTo((x1, y1)); pen.lineTo((x1, y0)); pen.closePath()
    return pen.glyph()


def empty():
    return TTGlyphPen(None).glyph()


def main(path, gothic=False):
    order = [".notdef", "space", "A", "B", "W", "ideospace", "uni4E00", "uni845B", "uni845B.alt"]
    glyphs = {
        ".notdef": box(50, 0, 450, 700),
        "space": empty(),
        "A": box(0, 0, 500, 700),
        "B": box(100, 0, 400, 350),
        "W": box(0, 0, 1000, 700),
        "ideospace": empty(),
        "uni4E00": box(100, 300, 900, 400),
        "uni845B": box(100, -100, 900, 800),
        "uni845B.alt": box(100, 0, 900, 100),
    }
    advances = {".notdef": 500, "space": 250, "A": 600, "B": 500, "W": 1000, "ideospace": 1000,
                "uni4E00": 1000, "uni845B": 1000, "uni845B.alt": 1000}
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x20: "space", 0x41: "A", 0x42: "B", 0x57: "W", 0x3000: "ideospace",
                          0x4E00: "uni4E00", 0x845B: "uni845B"},
                         uvs=[(0x845B, 0xE0100, "uni845B.alt")])
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({g: (advances[g], glyphs[g].xMin if hasattr(glyphs[g], "xMin") else 0) for g in order})
    fb.setupHorizontalHeader(ascent=900, descent=-300, lineGap=100)
    fb.setupOS2(usWinAscent=900, usWinDescent=300, sTypoAscender=800, sTypoDescender=-200,
                sTypoLineGap=0, ulCodePageRange1=(1 << 17) | 1)
    family = {"en": "MS Gothic", "ja": "ＭＳ ゴシック"} if gothic else "VzTest Sans"
    fb.setupNameTable({"familyName": family, "styleName": "Regular"})
    fb.setupPost()
    kern = newTable("kern")
    kern.version = 0
    sub = KernTable_format_0()
    sub.version, sub.length, sub.coverage, sub.format = 0, None, 1, 0
    sub.kernTable = {("B", "A"): -50, ("A", "B"): -100, ("A", "A"): 50}
    kern.kernTables = [sub]
    fb.font["kern"] = kern
    fb.save(path)


if __name__ == "__main__":
    main(sys.argv[1], len(sys.argv) > 2 and sys.argv[2] == "gothic")
