// Control units inside game texts: the backslash codes a game's author writes are turned into
// short byte units (0x01, length byte L, code byte, L - 2 payload bytes) by the value-code
// expander, which the layout and the renderer read. This header is the one definition of the
// unit format, with the scanner of the codes and the routines that undo or upgrade units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Code bytes of the units.
enum : uint8_t {
  TextUnit_Backslash = 0x01,
  TextUnit_Color = 0x02,
  TextUnit_FontSize = 0x03,
  TextUnit_Margin = 0x04,
  TextUnit_Erase = 0x05,
  TextUnit_Next = 0x06,
  TextUnit_LineGap = 0x07,
  TextUnit_Ruby = 0x09,
  TextUnit_Left = 0x0B,
  TextUnit_Speed = 0x0C,
  TextUnit_Wait = 0x0E,
  TextUnit_Pause = 0x0F,
  TextUnit_Close = 0x10,
  TextUnit_Font = 0x11,
  TextUnit_Space = 0x12,
  TextUnit_AlignLeft = 0x13,
  TextUnit_AlignCentre = 0x14,
  TextUnit_AlignRight = 0x15,
  TextUnit_Icon = 0x16,
  TextUnit_Image = 0x17,
  TextUnit_MoveX = 0x18,
  TextUnit_MoveY = 0x19,
  TextUnit_AntialiasOn = 0x1A,
  TextUnit_AntialiasOff = 0x1B,
  TextUnit_AbsoluteX = 0x1D,
  TextUnit_AbsoluteY = 0x1E,
  TextUnit_IconS = 0x1F,
  TextUnit_Right = 0x20,
  TextUnit_ColorE = 0x21,
  TextUnit_ImageS = 0x22,
  TextUnit_WidthE = 0x23,
  TextUnit_ColorS = 0x24,
  TextUnit_IconSize = 0x25,
  TextUnit_BaseX = 0x26,
  TextUnit_FontPlus = 0x27,
  TextUnit_ShadowOn = 0x28,
  TextUnit_ShadowOff = 0x29,
};

// The length byte of a unit of that code (2 to 6); 0 for a byte that is no unit code.
uint8_t Text_UnitLength(uint8_t code);

// Payload digits: each byte is 14 plus a six-bit digit, most significant first; the first digit
// takes what is left, so the bytes are never 0x00, 0x01 or 0x0D for the values the codes allow.
std::string Text_EncodeDigits(int32_t value, int digits);
int32_t Text_DecodeDigits(const std::string& text, size_t at, int digits);

// The byte length of the UTF-8 character that begins with `lead` (1 to 6), 0 when the byte
// cannot begin a character.
int Text_Utf8LeadLength(uint8_t lead);

// The codes of a text in text order: token numbers and the byte positions of their first
// characters. With `valueOnly` only the value codes (tokens below 100) are reported.
struct Text_CodeList {
  std::vector<int32_t> tokens;
  std::vector<int32_t> positions;
};
Text_CodeList Text_ScanCodes(const std::string& text, uint8_t valueOnly);
// Whether the text holds any code at all: the scan, ended at the first code.
bool Text_HasCodes(const std::string& text);
// False when no code can begin anywhere in the text: then texts joined of such parts hold none
// either, and their expansion leaves them as they are.
bool Text_MayHoldCodes(const std::string& text);

// Units of the older two-byte head (save format below 125) rewritten into the current form.
std::string Text_UpgradeEscapeUnits(std::string text);
// Units turned back into the code text that produced them, or removed, for texts used as file
// names, cells, addresses or debug lines.
std::string Text_StripDisplayCodes(std::string text);
// Every escaped-backslash unit made a plain backslash.
std::string Text_UnescapeBackslashes(const std::string& text);

// The text with its value codes replaced as seen from the running event and, unless
// `valueOnly`, its display codes made units. `wrap` puts the text between `textBefore` and
// `textAfter`; `atLine` takes a leading "@number" line off into system value 0.
std::string Text_ExpandValueCodes(const std::string& text, int32_t mapEventId,
                                  int32_t commonEventId, int32_t mapId, int32_t valueOnly,
                                  int32_t wrap, const std::string* textBefore,
                                  const std::string* textAfter, int32_t atLine);
// The same, keeping a result of up to `keep` bytes whole; a longer one comes back cut to keep + 1
// bytes. Text_ExpandValueCodes keeps what a string variable may hold.
std::string Text_ExpandValueCodesUpTo(size_t keep, const std::string& text, int32_t mapEventId,
                                      int32_t commonEventId, int32_t mapId, int32_t valueOnly, int32_t wrap,
                                      const std::string* textBefore, const std::string* textAfter,
                                      int32_t atLine);
