// A Japanese player's locale (LC_ALL) for the lifetime of the object, the one before given back
// after: for tests whose games, like most, do not ask for English messages, and which compare
// what the player reads in Japanese.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace vztest {

class JapaneseLocale {
 public:
  JapaneseLocale() {
    if (const char* before = std::getenv("LC_ALL")) before_ = before;
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
  }
  ~JapaneseLocale() {
    if (before_)
      setenv("LC_ALL", before_->c_str(), 1);
    else
      unsetenv("LC_ALL");
  }
  JapaneseLocale(const JapaneseLocale&) = delete;
  JapaneseLocale& operator=(const JapaneseLocale&) = delete;

 private:
  std::optional<std::string> before_;
};

}  // namespace vztest
