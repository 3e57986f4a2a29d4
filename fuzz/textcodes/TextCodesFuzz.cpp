// Feeds arbitrary game text to the code scanner, the unit routines and the value-code expansion
// (first byte: the expansion's value-only, wrap and at-line flags), with a few variables and
// strings that hold codes themselves.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Variables.h"
#include "presentation/TextCodes.h"

#include "../FuzzSetUp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_SetUpGameData();
  if (size == 0) return 0;
  Game_Variables& v = Var_Running;
  v.variableSets.assign(10, std::vector<int32_t>(16, 0));
  for (int32_t i = 0; i < 16; ++i) v.variableSets[0][static_cast<size_t>(i)] = i * 7 - 40;
  v.stringVars = {"\\v[1]\\c[3]", "\\s[0]", std::string("\x01\x02\x05", 3), "\\udb[0:0:0]"};
  const uint8_t flags = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  for (uint8_t valueOnly = 0; valueOnly < 2; ++valueOnly) {
    const Text_CodeList codes = Text_ScanCodes(text, valueOnly);
    if (codes.tokens.size() != codes.positions.size()) std::abort();
    for (size_t i = 0; i < codes.positions.size(); ++i) {
      if (codes.positions[i] < 0 || static_cast<size_t>(codes.positions[i]) >= text.size()) std::abort();
      if (i > 0 && codes.positions[i] <= codes.positions[i - 1]) std::abort();
    }
  }
  Text_StripDisplayCodes(text);
  Text_UpgradeEscapeUnits(text);
  Text_UnescapeBackslashes(text);
  const std::string before = "<", after = "\\v[2]>";
  const std::string expanded = Text_ExpandValueCodes(text, 1, 0, 0, flags & 1, flags & 2, &before, &after, flags & 4);
  Text_ScanCodes(expanded, 0);
  Text_StripDisplayCodes(expanded);
  Fuzz_EndInput();
  return 0;
}
