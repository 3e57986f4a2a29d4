// The Live2D framework's strings, vectors, JSON singletons, id table and renderer statics.
#include "ReVivIRedOrov2UDudodu4.h"

#include <cstring>

#include "VzBase.h"
#include "VzChar.h"
#include "VzMemory.h"

namespace VuZor {

LIVE2D_JSON_STATICS Live2D_Json;
LIVE2D_RENDERER_STATICS Live2D_Renderer;

void* Live2D_Alloc(size_t size) { return VZ_ALLOC(LIVE2D_FRAMEWORK_MODULE, size); }
void Live2D_Free(void* block) { Memory_Free(block); }

// The destructor call is virtual, so the object's real type cleans up its members. The block goes
// only afterwards, since the destructor still reads it. The pointer must come from Live2D_Alloc or
// Live2D_New.
void Live2D_FrameworkObjectDelete(V_FrameworkObject* object) {
  if (!object) return;
  object->~V_FrameworkObject();
  Live2D_Free(object);
}

// ---- V_csmString ------------------------------------------------------------------------------------

namespace {

// Drops both cached conversions, which describe the text as it was. Convert relies on the heap
// pointers being null whenever the valid flag is 0, since it overwrites them without freeing.
void ResetConversions(V_csmString* s) {
  s->WideValid = 0;
  Live2D_Free(s->WideHeap);
  s->WideHeap = nullptr;
  s->WideSize = 0;
  std::memset(s->WideInline, 0, 4);
  s->CharValid = 0;
  Live2D_Free(s->CharHeap);
  s->CharHeap = nullptr;
  s->CharSize = 0;
  std::memset(s->CharInline, 0, 4);
}

// Live2D_StringDestroy frees nothing for such a string. That holds because converting an empty
// text yields a terminator at most, which stays in the inline buffer.
bool IsBareEmpty(const V_csmString* s) { return !s->HeapText && s->InlineText[0] == 0; }

// The conversion of the text into a format, made once: inline while its bytes with the terminator
// stay within the inline rule, else in a block of that size.
const void* Convert(V_csmString* s, int format, bool wide) {
  // References, so that one body serves both formats and writes the chosen set of fields directly.
  uint8_t& valid = wide ? s->WideValid : s->CharValid;
  uint8_t*& heap = wide ? s->WideHeap : s->CharHeap;
  int32_t& size = wide ? s->WideSize : s->CharSize;
  uint8_t* inlineBuffer = wide ? s->WideInline : s->CharInline;
  const size_t inlineLimit = wide ? sizeof(s->WideInline) : sizeof(s->CharInline);
  if (valid) return heap ? heap : inlineBuffer;
  // With no destination this first call only measures; the second call below writes the bytes.
  const int bytes = Char_ConvertString(s->Text(), -1, CHAR_CODE_FORMAT_UTF8, nullptr, 0, format);
  if (bytes <= 0) {
    // Nothing the format can hold: an empty text.
    std::memset(inlineBuffer, 0, 4);
    size = 0;
    valid = 1;
    return inlineBuffer;
  }
  // The inline rule is not the buffer size: a wide result of 127 bytes stays inline and one of 128
  // goes to the heap, although WideInline has 256 bytes.
  const bool fitsInline = wide ? bytes < 128 : bytes <= 63;
  uint8_t* dest = inlineBuffer;
  size_t destSize = inlineLimit;
  if (!fitsInline) {
    heap = static_cast<uint8_t*>(Live2D_Alloc(static_cast<size_t>(bytes)));
    // The valid flag is still 0 here, so the next request measures and allocates again.
    if (!heap) return nullptr;
    dest = heap;
    destSize = static_cast<size_t>(bytes);
  }
  Char_ConvertString(s->Text(), -1, CHAR_CODE_FORMAT_UTF8, dest, destSize, format);
  size = bytes - 1;
  valid = 1;
  return dest;
}

}  // namespace

V_csmString::V_csmString() { Live2D_StringConstructEmpty(this); }
V_csmString::V_csmString(const char* text) { Live2D_StringConstructFromText(this, text); }
V_csmString::~V_csmString() { Live2D_StringDestroy(this); }

// Sets the fields without freeing anything. Call it on raw memory or after the blocks are gone; on
// a string that still owns a block it would lose the pointer.
void Live2D_StringInitEmpty(V_csmString* s) {
  s->HeapText = nullptr;
  s->Length = 0;
  s->Hash = 0;
  s->InlineText[0] = 0;
  s->CharValid = 0;
  s->CharHeap = nullptr;
  s->CharSize = 0;
  std::memset(s->CharInline, 0, 4);
  s->WideValid = 0;
  s->WideHeap = nullptr;
  s->WideSize = 0;
  std::memset(s->WideInline, 0, 4);
}

void Live2D_StringConstructEmpty(V_csmString* s) { Live2D_StringInitEmpty(s); }

// Null and empty text both give an empty string with hash 0. The hash is taken last because
// Live2D_StringAssignBytes does not touch it.
void Live2D_StringConstructFromText(V_csmString* s, const char* text) {
  Live2D_StringInitEmpty(s);
  const int length = text ? Char_StrLen(CHAR_CODE_FORMAT_UTF8, text) : 0;
  if (length <= 0) return;
  Live2D_StringAssignBytes(s, text, length);
  s->Hash = Live2D_StringHash(s->Text(), s->Length);
}

// Replaces the text but leaves Hash as it was, so the caller has to set it. A negative n or null
// bytes return -1 with the old text kept.
int Live2D_StringAssignBytes(V_csmString* s, const char* bytes, int32_t n) {
  if (n == 0) return 0;
  if (n < 0 || !bytes) return -1;
  char* old = s->HeapText;
  if (n < LIVE2D_STRING_INLINE_LIMIT) {
    // memmove, because the bytes may lie inside this same inline buffer.
    std::memmove(s->InlineText, bytes, static_cast<size_t>(n));
    s->InlineText[n] = 0;
    s->HeapText = nullptr;
  } else {
    char* block = static_cast<char*>(Live2D_Alloc(static_cast<size_t>(n) + 1));
    if (!block) {
      // A long text that has no room is no text at all, never a length without bytes.
      Live2D_Free(old);
      // Must come before Live2D_StringInitEmpty, which nulls the conversion pointers without
      // freeing their blocks.
      ResetConversions(s);
      Live2D_StringInitEmpty(s);
      return -1;
    }
    std::memcpy(block, bytes, static_cast<size_t>(n));
    block[n] = 0;
    s->HeapText = block;
  }
  // The old block goes only now: the bytes may have been its own.
  if (old != s->HeapText) Live2D_Free(old);
  // Length also selects the storage that Text() returns: 62 reads InlineText, 63 reads HeapText.
  // It has to change together with HeapText.
  s->Length = n;
  ResetConversions(s);
  return 0;
}

// The clear comes first because assigning 0 bytes changes nothing, and null or empty text must
// still empty the string. The text must not point into s itself, as it is measured after the
// clear.
void Live2D_StringAssignText(V_csmString* s, const char* text) {
  Live2D_StringClear(s);
  Live2D_StringAssignBytes(s, text, text ? Char_StrLen(CHAR_CODE_FORMAT_UTF8, text) : 0);
  s->Hash = Live2D_StringHash(s->Text(), s->Length);
}

void Live2D_StringClear(V_csmString* s) {
  if (IsBareEmpty(s)) return;
  Live2D_Free(s->HeapText);
  s->HeapText = nullptr;
  ResetConversions(s);  // the wide conversion's block goes first, then the char conversion's
  Live2D_StringInitEmpty(s);
}

void Live2D_StringDestroy(V_csmString* s) {
  if (IsBareEmpty(s)) return;
  Live2D_Free(s->HeapText);
  Live2D_Free(s->WideHeap);
  Live2D_Free(s->CharHeap);
  // A second run (a member destroyed again by its owner's destructor) frees nothing.
  s->HeapText = nullptr;
  s->WideHeap = s->CharHeap = nullptr;
  s->InlineText[0] = 0;
}

void Live2D_StringCopyAssign(V_csmString* s, const V_csmString* other) {
  // Without this test the clear below would wipe the source before it is copied.
  if (s == other) return;
  // Texts are copied, never shared: two strings must not free one block. Inline conversions come
  // along; one on the heap is made again when asked for.
  Live2D_StringClear(s);
  Live2D_StringAssignBytes(s, other->Text(), other->Length);
  s->Hash = other->Hash;
  // Has to follow Live2D_StringAssignBytes, which resets the conversions of s.
  if (other->CharValid && !other->CharHeap) {
    std::memcpy(s->CharInline, other->CharInline, sizeof(s->CharInline));
    s->CharSize = other->CharSize;
    s->CharValid = 1;
  }
  if (other->WideValid && !other->WideHeap) {
    std::memcpy(s->WideInline, other->WideInline, sizeof(s->WideInline));
    s->WideSize = other->WideSize;
    s->WideValid = 1;
  }
}

// Null counts as empty text. Lengths are compared first, so the loop reads only bytes both texts
// have.
bool Live2D_StringEqualsText(const V_csmString* s, const char* text) {
  const int length = text ? Char_StrLen(CHAR_CODE_FORMAT_UTF8, text) : 0;
  if (length != s->Length) return false;
  const char* mine = s->Text();
  for (int i = length - 1; i >= 0; --i)
    if (mine[i] != text[i]) return false;
  return true;
}

// Runs from the end to the start, so the byte at index i is weighted by 31^i. For "ab" it goes 0,
// then 98, then 98 * 31 + 97 = 3135.
int32_t Live2D_StringHash(const char* bytes, int32_t n) {
  uint32_t h = 0;
  for (int32_t i = n; i >= 0; --i) {
    // Index n stands for the terminator and adds 0 without reading bytes[n]. Bytes count as
    // signed, so 0xC3 adds -61; unsigned arithmetic keeps the wrapping defined.
    const int8_t b = i == n ? 0 : static_cast<int8_t>(bytes[i]);
    h = h * 31u + static_cast<uint32_t>(static_cast<int32_t>(b));
  }
  const int32_t hash = static_cast<int32_t>(h);
  return hash == -1 ? -2 : hash;
}

// The returned pointer belongs to the string and is good only until its text changes or it is
// destroyed.
const void* Live2D_StringCharText(V_csmString* s) { return Convert(s, Base_GetCharFormat(), false); }
const void* Live2D_StringWideText(V_csmString* s) { return Convert(s, Base_GetWideCharFormat(), true); }

// The first Count elements must be constructed strings, since each destructor is called in place.
// The zeroed fields let the vector be cleared again without effect.
void Live2D_StringVectorClear(V_csmVector<V_csmString>* v) {
  for (int32_t i = 0; i < v->Count; ++i) v->Data[i].~V_csmString();
  Live2D_Free(v->Data);
  v->Data = nullptr;
  v->Count = v->Capacity = 0;
}

// ---- JSON values ----------------------------------------------------------------------------------

V_JsonValue::V_JsonValue() = default;
// StringForm is destroyed here and again by its own member destructor; the second run finds it
// bare empty and frees nothing.
V_JsonValue::~V_JsonValue() { Live2D_JsonValueDestroy(this); }

void Live2D_JsonValueDestroy(V_JsonValue* value) { Live2D_StringDestroy(&value->StringForm); }

// The three text getters go through the virtual GetString, so a subclass that overrides only that
// one changes them all.
const char* V_JsonValue::GetRawString(void* a, void* b) { return GetString(a, b).Text(); }
const void* V_JsonValue::GetCharString(void* a, void* b) { return Live2D_StringCharText(&GetString(a, b)); }
const void* V_JsonValue::GetWideString(void* a, void* b) { return Live2D_StringWideText(&GetString(a, b)); }
// The base conversions hand back the caller's fallback, so asking a value for a type it does not
// hold yields that fallback.
int32_t V_JsonValue::ToInt(int32_t otherwise) { return otherwise; }
float V_JsonValue::ToFloat(float otherwise) { return otherwise; }
uint8_t V_JsonValue::ToBoolean(uint8_t otherwise) { return otherwise; }
int32_t V_JsonValue::GetSize() { return 0; }
int32_t V_JsonValue::GetArrayValue(int32_t otherwise) { return otherwise; }
int32_t V_JsonValue::GetMapValue(int32_t otherwise) { return otherwise; }
// The vector is shared and owned by Live2D_Json; callers must neither fill nor delete it.
V_csmVector<V_csmString>* V_JsonValue::GetKeys() { return Live2D_Json.EmptyStrings; }
// Through the null value, whose error text request leaves the error's text as it is.
V_JsonValue* V_JsonValue::At(int32_t) {
  // V_JsonNullValue does not override SetErrorText, so the base version ignores the text and
  // returns Live2D_Json.Error. Both branches therefore end at the same object.
  return Live2D_Json.Null ? Live2D_Json.Null->SetErrorText("") : Live2D_Json.Error;
}
V_JsonValue* V_JsonValue::AtKey(int32_t index) { return At(index); }
V_JsonValue* V_JsonValue::Mismatch(int32_t) {
  // Overwrites the text of the shared error object, so a holder of an earlier error sees this
  // message too.
  return Live2D_Json.Error ? Live2D_Json.Error->SetErrorText("V_JsonError:type mismatch") : nullptr;
}
bool V_JsonValue::IsError() { return false; }
bool V_JsonValue::IsNull() { return false; }
bool V_JsonValue::IsBool() { return false; }
bool V_JsonValue::IsNumber() { return false; }
bool V_JsonValue::IsString() { return false; }
bool V_JsonValue::IsArray() { return false; }
bool V_JsonValue::IsMap() { return false; }
bool V_JsonValue::EqualsBool(uint8_t) { return false; }
bool V_JsonValue::EqualsInt(int32_t) { return false; }
bool V_JsonValue::EqualsFloat(int32_t) { return false; }
bool V_JsonValue::EqualsText(const char*) { return false; }
bool V_JsonValue::EqualsString(const V_csmString&) { return false; }
bool V_JsonValue::IsStatic() { return false; }
V_JsonValue* V_JsonValue::SetErrorText(const char*) { return Live2D_Json.Error; }

V_csmString& V_JsonString::GetString(void*, void*) { return StringForm; }
bool V_JsonString::IsString() { return true; }
bool V_JsonString::EqualsText(const char* text) { return Live2D_StringEqualsText(&StringForm, text); }
bool V_JsonString::EqualsString(const V_csmString& text) {
  // Needs Hash to match the text on both sides: equal texts with a stale hash would compare as
  // different.
  if (text.Length != StringForm.Length || text.Hash != StringForm.Hash) return false;
  const char* a = StringForm.Text();
  const char* b = text.Text();
  for (int32_t i = text.Length - 1; i >= 0; --i)
    if (a[i] != b[i]) return false;
  return true;
}

bool V_JsonError::IsError() { return true; }
// Only the shared error object has Singleton set; any other V_JsonError reports that it is not
// static.
bool V_JsonError::IsStatic() { return Singleton != 0; }
V_JsonValue* V_JsonError::SetErrorText(const char* text) {
  Live2D_StringAssignText(&StringForm, text);
  return this;
}

V_csmString& V_JsonNullValue::GetString(void*, void*) { return StringForm; }
bool V_JsonNullValue::IsNull() { return true; }
bool V_JsonNullValue::IsStatic() { return true; }

// Rewrites StringForm on each call, which drops its conversions, so a pointer obtained from an
// earlier call should not be kept.
V_csmString& V_JsonBoolean::GetString(void*, void*) {
  V_csmString text(Value ? "true" : "false");
  Live2D_StringCopyAssign(&StringForm, &text);
  return StringForm;
}
uint8_t V_JsonBoolean::ToBoolean(uint8_t) { return Value; }
bool V_JsonBoolean::IsBool() { return true; }
// Compares the raw byte: against a Value of 1, an argument of 2 is not equal.
bool V_JsonBoolean::EqualsBool(uint8_t value) { return value == Value; }
bool V_JsonBoolean::IsStatic() { return true; }

// Overwrites the pointers without releasing what they held, so a second call needs
// Live2D_JsonStaticsRelease before it. One failed allocation does not stop the others from being
// made.
void Live2D_JsonStaticsCreate() {
  LIVE2D_JSON_STATICS& j = Live2D_Json;
  if ((j.True = Live2D_New<V_JsonBoolean>())) j.True->Value = 1;
  if ((j.False = Live2D_New<V_JsonBoolean>())) j.False->Value = 0;
  if ((j.Error = Live2D_New<V_JsonError>())) {
    V_csmString text("ERROR");
    Live2D_StringCopyAssign(&j.Error->StringForm, &text);
    j.Error->Singleton = 1;
  }
  if ((j.Null = Live2D_New<V_JsonNullValue>())) Live2D_StringAssignText(&j.Null->StringForm, "V_JsonNullValue");
  j.EmptyStrings = Live2D_New<V_csmVector<V_csmString>>();
}

// Each pointer is nulled after its delete, so a repeated release passes null and does nothing.
void Live2D_JsonStaticsRelease() {
  LIVE2D_JSON_STATICS& j = Live2D_Json;
  Live2D_FrameworkObjectDelete(j.True);
  j.True = nullptr;
  Live2D_FrameworkObjectDelete(j.False);
  j.False = nullptr;
  Live2D_FrameworkObjectDelete(j.Error);
  j.Error = nullptr;
  Live2D_FrameworkObjectDelete(j.Null);
  j.Null = nullptr;
  Live2D_FrameworkObjectDelete(j.EmptyStrings);
  j.EmptyStrings = nullptr;
}

// ---- The id table ---------------------------------------------------------------------------------

LIVE2D_ID_TABLE* Live2D_IdTableCreate() {
  auto* t = static_cast<LIVE2D_ID_TABLE*>(Live2D_Alloc(sizeof(LIVE2D_ID_TABLE)));
  if (!t) return nullptr;
  // The block is raw memory with no constructor run, so the lock, the slots and the count are each
  // set up by hand.
  Thread_CritSectInit(&t->Lock);
  std::memset(t->Ids, 0, sizeof(t->Ids));
  t->Count = 0;
  return t;
}

// The lock goes first, so no other thread may be using the table by now. The table's own block
// stays; Live2D_IdTableDelete frees it.
void Live2D_IdTableDestroy(LIVE2D_ID_TABLE* t) {
  Thread_CritSectDelete(&t->Lock);
  // Holds the count within the array: -1 becomes 0 and 70000 becomes 65536.
  const int32_t count = t->Count < 0 ? 0 : t->Count > LIVE2D_ID_SLOTS ? LIVE2D_ID_SLOTS : t->Count;
  for (int32_t i = 0; i < count; ++i) {
    Live2D_FrameworkObjectDelete(t->Ids[i]);
    t->Ids[i] = nullptr;
  }
  t->Count = 0;
}

void Live2D_IdTableDelete(LIVE2D_ID_TABLE* t) {
  if (!t) return;
  Live2D_IdTableDestroy(t);
  Live2D_Free(t);
}

// ---- The renderer's statics -------------------------------------------------------------------------

void Live2D_RenderStateManagerDelete() {
  V_CubismRenderState_VuZor* m = Live2D_Renderer.RenderStateManager;
  if (!m) return;
  Live2D_Free(m->Stack.Data);
  // The vector's destructor frees Data again when the manager is destroyed below, so it has to be
  // null by then.
  m->Stack.Data = nullptr;
  m->Stack.Count = m->Stack.Capacity = 0;
  // This class has no V_FrameworkObject base, so Live2D_FrameworkObjectDelete cannot take it and
  // the same two steps are written out.
  m->~V_CubismRenderState_VuZor();
  Live2D_Free(m);
  Live2D_Renderer.RenderStateManager = nullptr;
}

void Live2D_RendererStaticsRelease() {
  Live2D_RenderStateManagerDelete();
  Live2D_FrameworkObjectDelete(Live2D_Renderer.Renderer);
  Live2D_Renderer.Renderer = nullptr;
}

}  // namespace VuZor
