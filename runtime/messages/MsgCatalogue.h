// The message catalogue: every message the runtime shows is written in Japanese where it is
// shown, and that text is the key under which the catalogue finds it in the display language.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

// 0 Japanese, 1 English; any other value makes every lookup fail. Written by the start-up,
// the basic-data reader and the load of a saved system state; read at every lookup, from any
// thread, hence atomic.
extern std::atomic<std::int32_t> Msg_DisplayLanguage;

// The text of `key` in the display language as UTF-8, or "<ERROR STRING>" when the key is not
// in the table (or the language is neither 0 nor 1). The text stays valid until 30 further
// successful calls on the same thread; "<ERROR STRING>" always. Safe from any thread.
// A text used as a format may hold "%I64d": format it with the library's print engine, never
// with the C library's printf family.
const char* Msg_Translate(std::u16string_view key);

// The same as wide (UTF-16) text. The text stays valid until process exit.
const char16_t* Msg_TranslateWide(std::u16string_view key);

// UTF-16 to UTF-8 as the system's code page 65001 conversion does it without flags: an
// unpaired surrogate becomes U+FFFD.
std::string Msg_Utf16ToUtf8(std::u16string_view text);

// The display language the system locale asks for: 0 when LC_ALL, LC_MESSAGES or LANG (the
// first one set and not empty) names Japanese, else 1. The start-up stores it in
// Msg_DisplayLanguage before the basic data is read.
std::int32_t Msg_LocaleDisplayLanguage();

// Whether a locale name ("ja_JP.UTF-8", "ja", "Japanese_Japan.932", ...) names Japanese.
bool Msg_LocaleNamesJapanese(const char* locale);
