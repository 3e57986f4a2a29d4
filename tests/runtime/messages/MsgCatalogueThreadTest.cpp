// The download worker looks up its failure messages on its own thread while the main thread
// changes the display language and keeps looking up; run under ThreadSanitizer (label tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "MsgCatalogue.h"

namespace {

const char16_t* const kWorkerKeys[] = {
    u"ネット接続エラー：一時ファイルが作成できませんでした",
    u"アクセス制限などの設定をご確認ください",
    u"ファイル %s のダウンロードに失敗しました",
    u"ファイル %s のダウンロードが途中中断されてしまいました",
};
const char* const kWorkerEnglish[] = {
    "Network error: could not create a temporary file",
    "Please check access restrictions and similar settings",
    "Failed to download the file %s",
    "The download of the file %s was interrupted",
};

bool IsEither(const char* text, const char* japanese, const char* english) {
  return std::strcmp(text, japanese) == 0 || std::strcmp(text, english) == 0;
}

TEST(MsgCatalogueThreadTest, WorkerAndMainThreadLookUpConcurrently) {
  Msg_DisplayLanguage = 1;
  // Japanese UTF-8 of the worker's keys, taken before the threads start.
  std::string japanese[4];
  Msg_DisplayLanguage = 0;
  for (int i = 0; i < 4; ++i) japanese[i] = Msg_Translate(kWorkerKeys[i]);
  Msg_DisplayLanguage = 1;

  const char* mainResult = Msg_Translate(u"エラー");
  std::atomic<bool> workerOk{true};
  std::thread worker([&] {
    for (int round = 0; round < 2000; ++round) {
      const char* held = Msg_Translate(kWorkerKeys[round % 4]);
      std::string copy = held;
      for (int i = 0; i < 4; ++i) {
        const char* text = Msg_Translate(kWorkerKeys[i]);
        if (!IsEither(text, japanese[i].c_str(), kWorkerEnglish[i])) workerOk = false;
      }
      // Fewer than 30 calls on this thread since `held`: the main thread's calls cannot touch it.
      if (copy != held) workerOk = false;
    }
  });
  for (int round = 0; round < 2000; ++round) {
    Msg_DisplayLanguage = round % 2;
    const char* text = Msg_Translate(u"エラー");
    EXPECT_TRUE(IsEither(text, "エラー", "Error"));
    const char16_t* wide = Msg_TranslateWide(u"左Shift");
    EXPECT_TRUE(std::u16string(wide) == u"左Shift" || std::u16string(wide) == u"Left Shift");
    if (round % 29 == 28) mainResult = Msg_Translate(u"エラー");
  }
  worker.join();
  EXPECT_TRUE(workerOk);
  Msg_DisplayLanguage = 1;

  // The worker's many calls left this thread's ring alone.
  const char* kept = Msg_Translate(u"エラー");
  std::thread flood([] {
    for (int i = 0; i < 100; ++i) Msg_Translate(kWorkerKeys[i % 4]);
  });
  flood.join();
  EXPECT_STREQ(kept, "Error");
  (void)mainResult;
}

}  // namespace
