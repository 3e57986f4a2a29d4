// The Live2D module's start and end against stand-ins for the vendor's core library built in the
// test tree (whole, lacking one entry point, lacking several, absent), on the software renderer
// and on a hardware back end's shader archive; and the framework's strings, JSON singletons, id
// table and renderer statics.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RoZuzi2REdidod4.h"
#include "VzBase.h"
#include "VzChar.h"
#include "VzGraphicsHw.h"
#include "VzLogListener.h"
#include "VzMemory.h"
#include "vzplat/Registry.h"

using namespace VuZor;

namespace {

const char16_t kLoaded[] = u"Live2DCubismCore.dll の読み込みに成功しました\n";

class Live2DModule : public ::testing::Test {
 protected:
  void SetUp() override {
    Log_SetListener(
        [](const char16_t* text, void* user) { static_cast<std::vector<std::u16string>*>(user)->push_back(text); },
        &lines_);
  }
  void TearDown() override {
    EXPECT_EQ(Live2D_Terminate(), 0);
    Log_SetListener(nullptr, nullptr);
    vzplat::Registry_SetOutsideLibraryFolder(nullptr);
    GRAPHICS_API_TYPE = 0;
  }
  static void UseCore(const char* variant) {
    vzplat::Registry_SetOutsideLibraryFolder((std::string(VZ_LIVE2D_CORES) + "/live2d-" + variant).c_str());
  }
  // After an end: nothing of the module is left.
  static void ExpectDown() {
    EXPECT_EQ(Live2DState.Up, 0);
    EXPECT_EQ(Live2DState.CoreLibrary, nullptr);
    for (void* entry : Live2DState.Entries) EXPECT_EQ(entry, nullptr);
    EXPECT_EQ(Live2DState.IdTable, nullptr);
    EXPECT_EQ(Live2DState.ShaderImage, nullptr);
    EXPECT_EQ(Live2D_Json.Error, nullptr);
    EXPECT_EQ(vzplat::Registry_OutsideLibrariesLoaded(), 0);
    EXPECT_EQ(Handle_GetManager(LIVE2D_HANDLE_TYPE)->InitializeFlag, 0);
  }
  std::vector<std::u16string> lines_;
};

TEST_F(Live2DModule, WithoutTheCoreLibraryNothingIsLoggedAndTheModuleStaysDown) {
  UseCore("absent");
  GRAPHICS_API_TYPE = 2;
  EXPECT_EQ(Live2D_InitModule(), -1);
  EXPECT_TRUE(lines_.empty());
  ExpectDown();
  EXPECT_EQ(Live2D_DeleteAllModels(), -1);  // no type table
  EXPECT_EQ(Live2D_Terminate(), 0);        // the library end runs it again: nothing to do
  ExpectDown();
  // A path of its own that does not load is named.
  std::memcpy(Live2DState.CoreLibraryPath, u"missing.dll", sizeof(u"missing.dll"));
  EXPECT_EQ(Live2D_InitModule(), -1);
  Live2DState.CoreLibraryPath[0] = 0;
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0], u"Live2DCubismCore.dll の読み込みに失敗しました\n");
}

TEST_F(Live2DModule, AMissingEntryPointIsNamedAndTheLibraryUnloaded) {
  struct Case {
    const char* variant;
    std::u16string missing;
  } cases[] = {
      {"nomoc", u"Error : Live2D API _csmGetMocVersion@8\t\t\t\tを取得できませんでした\n"},
      // Of several missing, only the first in table order.
      {"several", u"Error : Live2D API _csmUpdateModel@4\t\t\t\t\tを取得できませんでした\n"},
  };
  GRAPHICS_API_TYPE = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    UseCore(c.variant);
    lines_.clear();
    EXPECT_EQ(Live2D_InitModule(), -1);
    EXPECT_EQ(lines_, (std::vector<std::u16string>{kLoaded, c.missing}));
    ExpectDown();
  }
}

TEST_F(Live2DModule, TheSoftwareRendererLoadsTheLibraryAndFails) {
  UseCore("whole");
  GRAPHICS_API_TYPE = 0;
  EXPECT_EQ(Live2D_InitModule(), -1);
  EXPECT_EQ(lines_, std::vector<std::u16string>{kLoaded});
  ExpectDown();
}

TEST_F(Live2DModule, AHardwareBackEndOpensItsShaderArchiveDecodedOnce) {
  UseCore("whole");
  for (int api : {2, 1}) {
    SCOPED_TRACE(api);
    int* decoded = nullptr;
    char* text = Live2D_PackedShaderText(api, &decoded);
    EXPECT_EQ(*decoded, 0);
    const std::string packed = text;
    GRAPHICS_API_TYPE = api;
    for (int round = 0; round < 2; ++round) {
      lines_.clear();
      ASSERT_EQ(Live2D_InitModule(), 0);
      EXPECT_EQ(Live2D_InitModule(), 0);  // up already: nothing again
      EXPECT_EQ(lines_, std::vector<std::u16string>{kLoaded});
      EXPECT_EQ(Live2DState.Up, 1);
      for (void* entry : Live2DState.Entries) EXPECT_NE(entry, nullptr);
      EXPECT_EQ(Live2DState.ShaderArchive.InUse, 1);
      EXPECT_EQ(Live2DState.ShaderArchive.Image, Live2DState.ShaderImage);  // read in place
      EXPECT_NE(Live2DState.IdTable, nullptr);
      EXPECT_EQ(*decoded, 1);
      // Decoded in place at the first start, and never again: the second start reads the same bytes.
      EXPECT_NE(std::string(text, packed.size()), packed);
      // A model handle's record, and its deletion through the module.
      int h = Handle_Add(LIVE2D_HANDLE_TYPE, 0, -1);
      ASSERT_GE(h, 0);
      auto* r = reinterpret_cast<LIVE2D_MODEL_RECORD*>(Handle_Lookup(h));
      EXPECT_EQ(r->Field3, 1.0f);
      EXPECT_EQ(r->Field6, -1);
      r->Model = Live2D_New<V_csmString>();
      EXPECT_EQ(Live2D_DeleteAllModels(), 0);
      EXPECT_EQ(Handle_Lookup(h), nullptr);
      EXPECT_EQ(Live2D_Terminate(), 0);
      ExpectDown();
    }
  }
}

// ---- The framework pieces ----

TEST(Live2DString, HashesPlacementAndEquality) {
  struct Case {
    std::string text;
    int32_t hash;
  } cases[] = {{"abc", 98274}, {"", 0}, {"\xE3", -29}, {"\xFF", -2} /* its sum is -1 */};
  for (const Case& c : cases) {
    V_csmString s(c.text.c_str());
    EXPECT_EQ(s.Hash, c.hash) << c.text;
    EXPECT_EQ(s.Length, static_cast<int32_t>(c.text.size()));
    EXPECT_STREQ(s.Text(), c.text.c_str());
  }
  const std::string at62(62, 'x'), at63(63, 'y');
  const int64_t before = Memory_GetAllocTotal();
  V_csmString inlineText(at62.c_str());
  EXPECT_EQ(Memory_GetAllocTotal(), before);
  EXPECT_EQ(inlineText.HeapText, nullptr);
  EXPECT_EQ(inlineText.Text(), inlineText.InlineText);
  V_csmString heapText(at63.c_str());
  ASSERT_NE(heapText.HeapText, nullptr);
  EXPECT_EQ(Memory_GetAllocTotal(), before + 64);
  EXPECT_EQ(heapText.Text(), heapText.HeapText);
  EXPECT_EQ(heapText.Hash, Live2D_StringHash(at63.c_str(), 63));

  // Equality looks at the bytes from the end, never at the hash.
  V_csmString s("abc");
  s.Hash = 12345;
  EXPECT_TRUE(Live2D_StringEqualsText(&s, "abc"));
  EXPECT_FALSE(Live2D_StringEqualsText(&s, "abcd"));
  EXPECT_FALSE(Live2D_StringEqualsText(&s, "xbc"));
  // Nothing assigned leaves the string as it was; a long text goes to the heap and back inline.
  EXPECT_EQ(Live2D_StringAssignBytes(&s, "zzz", 0), 0);
  EXPECT_STREQ(s.Text(), "abc");
  Live2D_StringAssignText(&s, at63.c_str());
  EXPECT_NE(s.HeapText, nullptr);
  Live2D_StringAssignText(&s, "short");
  EXPECT_EQ(s.HeapText, nullptr);
  EXPECT_STREQ(s.Text(), "short");
  EXPECT_EQ(s.Hash, Live2D_StringHash("short", 5));
}

TEST(Live2DString, ConversionsAreMadeOnceAndResetByANewText) {
  Base_SetCharFormat(CHAR_CODE_FORMAT_UTF8);
  V_csmString s("かな");
  const void* wide = Live2D_StringWideText(&s);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(wide)), u"かな");
  EXPECT_EQ(s.WideValid, 1);
  EXPECT_EQ(s.WideSize, 5);  // 6 bytes with the terminator, less one
  EXPECT_EQ(Live2D_StringWideText(&s), wide);
  EXPECT_STREQ(static_cast<const char*>(Live2D_StringCharText(&s)), "かな");
  // A wide conversion of 128 bytes or more takes a block of its own.
  const std::string long64(64, 'w');
  Live2D_StringAssignText(&s, long64.c_str());
  EXPECT_EQ(s.WideValid, 0);
  const int64_t before = Memory_GetAllocTotal();
  Live2D_StringWideText(&s);
  EXPECT_NE(s.WideHeap, nullptr);
  EXPECT_EQ(Memory_GetAllocTotal(), before + 130);
  Live2D_StringCharText(&s);
  EXPECT_NE(s.CharHeap, nullptr);
}

TEST(Live2DJson, SingletonsAndTheirSlots) {
  Live2D_JsonStaticsCreate();
  LIVE2D_JSON_STATICS& j = Live2D_Json;
  ASSERT_TRUE(j.True && j.False && j.Error && j.Null && j.EmptyStrings);
  EXPECT_STREQ(j.True->GetString(nullptr, nullptr).Text(), "true");
  EXPECT_STREQ(j.False->GetRawString(nullptr, nullptr), "false");
  EXPECT_EQ(j.True->ToBoolean(0), 1);
  EXPECT_TRUE(j.False->EqualsBool(0));
  EXPECT_STREQ(j.Error->GetRawString(nullptr, nullptr), "ERROR");
  EXPECT_STREQ(j.Null->GetRawString(nullptr, nullptr), "V_JsonNullValue");
  EXPECT_TRUE(j.Error->IsStatic());
  EXPECT_TRUE(j.Null->IsNull() && j.Null->IsStatic() && !j.Null->IsError());
  EXPECT_TRUE(j.Error->IsError() && j.Error->IsString());
  EXPECT_EQ(j.True->GetKeys(), j.EmptyStrings);
  EXPECT_EQ(j.Null->ToInt(7), 7);
  EXPECT_EQ(j.Null->ToFloat(2.5f), 2.5f);
  // Slots 12 and 13 reach the error through the null value and leave its text; 14 sets it.
  EXPECT_EQ(j.True->At(3), j.Error);
  EXPECT_EQ(j.False->AtKey(3), j.Error);
  EXPECT_STREQ(j.Error->GetRawString(nullptr, nullptr), "ERROR");
  EXPECT_EQ(j.True->Mismatch(0), j.Error);
  EXPECT_STREQ(j.Error->GetRawString(nullptr, nullptr), "V_JsonError:type mismatch");
  EXPECT_EQ(j.Null->SetErrorText("x"), j.Error);
  EXPECT_STREQ(j.Error->GetRawString(nullptr, nullptr), "V_JsonError:type mismatch");
  // String comparisons of a string value: length, hash, then bytes.
  V_csmString same("V_JsonError:type mismatch"), other("V_JsonError:type mismatcH");
  EXPECT_TRUE(j.Error->EqualsString(same));
  EXPECT_FALSE(j.Error->EqualsString(other));
  EXPECT_TRUE(j.Error->EqualsText("V_JsonError:type mismatch"));
  EXPECT_FALSE(j.Null->EqualsText("V_JsonNullValue"));  // not a string value
  Live2D_JsonStaticsRelease();
  EXPECT_TRUE(!j.True && !j.False && !j.Error && !j.Null && !j.EmptyStrings);
  Live2D_JsonStaticsRelease();  // the second release finds only nulls
}

TEST(Live2DIdTable, DestroyFreesItsStringsAndLock) {
  LIVE2D_ID_TABLE* empty = Live2D_IdTableCreate();
  ASSERT_NE(empty, nullptr);
  Live2D_IdTableDelete(empty);
  Live2D_IdTableDelete(nullptr);
  LIVE2D_ID_TABLE* t = Live2D_IdTableCreate();
  ASSERT_NE(t, nullptr);
  t->Ids[0] = Live2D_New<V_csmString>();
  Live2D_StringAssignText(t->Ids[0], std::string(80, 'i').c_str());
  t->Ids[2] = Live2D_New<V_csmString>();
  t->Count = 3;  // slot 1 empty
  Live2D_IdTableDestroy(t);
  EXPECT_EQ(t->Count, 0);
  Live2D_Free(t);
}

TEST(Live2DRenderer, StaticsReleaseWhatExists) {
  Live2D_RendererStaticsRelease();  // nothing made
  auto* m = Live2D_New<V_CubismRenderState_VuZor>();
  ASSERT_NE(m, nullptr);
  m->Stack.Data = static_cast<V_CubismRenderState_VuZor::Stored*>(Live2D_Alloc(4 * sizeof(V_CubismRenderState_VuZor::Stored)));
  m->Stack.Count = m->Stack.Capacity = 4;
  Live2D_Renderer.RenderStateManager = m;
  Live2D_Renderer.Renderer = Live2D_New<V_csmVector<V_csmString>>();
  Live2D_RendererStaticsRelease();
  EXPECT_EQ(Live2D_Renderer.RenderStateManager, nullptr);
  EXPECT_EQ(Live2D_Renderer.Renderer, nullptr);
}

TEST(Live2DVector, ClearingDestroysEveryString) {
  V_csmVector<V_csmString> v;
  v.Data = static_cast<V_csmString*>(Live2D_Alloc(3 * sizeof(V_csmString)));
  for (int i = 0; i < 3; ++i) new (&v.Data[i]) V_csmString(std::string(70 + i, 'v').c_str());
  v.Count = v.Capacity = 3;
  Live2D_StringVectorClear(&v);
  EXPECT_EQ(v.Data, nullptr);
  EXPECT_EQ(v.Count, 0);
}

}  // namespace
