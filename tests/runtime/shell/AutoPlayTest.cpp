// The JSON that automated play prints: valid UTF-8 whatever bytes the game's texts hold.
#include <gtest/gtest.h>

#include "shell/AutoPlay.h"

TEST(AutoPlayJson, TextsAreAlwaysValidUtf8) {
  // A damaged name from a save: stray and cut bytes, an overlong form and a surrogate become
  // U+FFFD one byte at a time; characters, quotes and control bytes come out as ever.
  const std::vector<std::string> texts = {"Save\xFF.sav", "\xE3\x81\x82\xE3\x81", "\xC0\xAF", "\xED\xA0\x80",
                                          "\"q\"\n\x01"};
  EXPECT_EQ(AutoPlay_TextListJson(texts),
            "[\"Save\xEF\xBF\xBD.sav\",\"\xE3\x81\x82\xEF\xBF\xBD\xEF\xBF\xBD\",\"\xEF\xBF\xBD\xEF\xBF\xBD\","
            "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\",\"\\\"q\\\"\\n\\u0001\"]");
}
