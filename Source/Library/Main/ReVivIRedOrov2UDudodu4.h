// The Live2D framework pieces the Live2D module makes and releases: the framework string with its
// cached hash and conversions, the vector, the JSON values with their five singletons, the id
// table and the renderer's statics. No model is loaded here, so nothing parses JSON, registers an
// id or makes a render state; the pieces exist from the module's start to its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "VzThread.h"

namespace VuZor {

#define LIVE2D_FRAMEWORK_MODULE "ReVivIRedOrov2UDudodu4"

// Every framework object: its destructor is its first virtual slot. Objects live in blocks from
// the tracked allocator; destroying one never frees its block (Live2D_FrameworkObjectDelete does).
class V_FrameworkObject {
 public:
  virtual ~V_FrameworkObject() = default;
};

// UTF-8 text: inline below 63 bytes, else in a heap block of length + 1; conversions to the
// library's char and wide formats made on request and kept until the text changes.
class V_csmString : public V_FrameworkObject {
 public:
  V_csmString();
  explicit V_csmString(const char* text);
  ~V_csmString() override;
  V_csmString(const V_csmString&) = delete;
  V_csmString& operator=(const V_csmString&) = delete;
  const char* Text() const { return Length < 63 ? InlineText : HeapText; }

  char* HeapText;
  int32_t Length;  // bytes, without the terminator
  int32_t Hash;
  char InlineText[64];
  uint8_t CharValid;
  uint8_t* CharHeap;
  int32_t CharSize;  // converted bytes with the terminator, less one
  uint8_t CharInline[64];
  uint8_t WideValid;
  uint8_t* WideHeap;
  int32_t WideSize;
  uint8_t WideInline[256];
};

constexpr int LIVE2D_STRING_INLINE_LIMIT = 63;  // texts of this many bytes or more go to the heap

void Live2D_StringConstructFromText(V_csmString* s, const char* text);
void Live2D_StringConstructEmpty(V_csmString* s);
void Live2D_StringInitEmpty(V_csmString* s);
// 0, or -1 when a long text's block cannot be had (the string is then empty). n = 0 changes nothing.
int Live2D_StringAssignBytes(V_csmString* s, const char* bytes, int32_t n);
void Live2D_StringAssignText(V_csmString* s, const char* text);
void Live2D_StringClear(V_csmString* s);
void Live2D_StringDestroy(V_csmString* s);
void Live2D_StringCopyAssign(V_csmString* s, const V_csmString* other);
bool Live2D_StringEqualsText(const V_csmString* s, const char* text);
// The stored hash of a text of n bytes: the sum of its signed bytes times 31^i, wrapping, -1 stored as -2.
int32_t Live2D_StringHash(const char* bytes, int32_t n);
// The conversions, made when not valid yet; null when a heap block cannot be had.
const void* Live2D_StringCharText(V_csmString* s);
const void* Live2D_StringWideText(V_csmString* s);

template <class T>
class V_csmVector : public V_FrameworkObject {
 public:
  V_csmVector() : Data(nullptr), Count(0), Capacity(0) {}
  ~V_csmVector() override;
  V_csmVector(const V_csmVector&) = delete;
  V_csmVector& operator=(const V_csmVector&) = delete;
  T* Data;
  int32_t Count;
  int32_t Capacity;
};

// Clears a vector of strings: each element destroyed in index order, then the storage freed.
void Live2D_StringVectorClear(V_csmVector<V_csmString>* v);
void Live2D_Free(void* block);

template <class T>
V_csmVector<T>::~V_csmVector() {
  Live2D_Free(Data);
  Data = nullptr;
  Count = Capacity = 0;
}

template <>
inline V_csmVector<V_csmString>::~V_csmVector() {
  Live2D_StringVectorClear(this);
}

// The render state the renderer keeps per draw target; it stays empty here.
class V_CubismRenderState_VuZor {
 public:
  struct Stored {
    int32_t State[16];
  };
  V_csmVector<Stored> Stack;
};

// ---- JSON values: 29 virtual slots, the destructor first ----
class V_JsonValue : public V_FrameworkObject {
 public:
  V_JsonValue();
  ~V_JsonValue() override;
  virtual V_csmString& GetString(void* a, void* b) = 0;                 // 1
  virtual const char* GetRawString(void* a, void* b);                    // 2
  virtual const void* GetCharString(void* a, void* b);                   // 3
  virtual const void* GetWideString(void* a, void* b);                   // 4
  virtual int32_t ToInt(int32_t otherwise);                              // 5
  virtual float ToFloat(float otherwise);                                // 6
  virtual uint8_t ToBoolean(uint8_t otherwise);                          // 7
  virtual int32_t GetSize();                                             // 8
  virtual int32_t GetArrayValue(int32_t otherwise);                      // 9
  virtual int32_t GetMapValue(int32_t otherwise);                        // 10
  virtual V_csmVector<V_csmString>* GetKeys();                           // 11
  virtual V_JsonValue* At(int32_t index);                                // 12
  virtual V_JsonValue* AtKey(int32_t key);                               // 13
  virtual V_JsonValue* Mismatch(int32_t ignored);                        // 14
  virtual bool IsError();                                                // 15
  virtual bool IsNull();                                                 // 16
  virtual bool IsBool();                                                 // 17
  virtual bool IsNumber();                                               // 18
  virtual bool IsString();                                               // 19
  virtual bool IsArray();                                                // 20
  virtual bool IsMap();                                                  // 21
  virtual bool EqualsBool(uint8_t value);                                // 22
  virtual bool EqualsInt(int32_t value);                                 // 23
  virtual bool EqualsFloat(int32_t value);                               // 24
  virtual bool EqualsText(const char* text);                             // 25
  virtual bool EqualsString(const V_csmString& text);                    // 26
  virtual bool IsStatic();                                               // 27
  virtual V_JsonValue* SetErrorText(const char* text);                   // 28

  V_csmString StringForm;
};

class V_JsonString : public V_JsonValue {
 public:
  V_csmString& GetString(void* a, void* b) override;
  bool IsString() override;
  bool EqualsText(const char* text) override;
  bool EqualsString(const V_csmString& text) override;
};

class V_JsonError : public V_JsonString {
 public:
  bool IsError() override;
  bool IsStatic() override;
  V_JsonValue* SetErrorText(const char* text) override;
  uint8_t Singleton = 0;
};

class V_JsonNullValue : public V_JsonValue {
 public:
  V_csmString& GetString(void* a, void* b) override;
  bool IsNull() override;
  bool IsStatic() override;
};

class V_JsonBoolean : public V_JsonValue {
 public:
  V_csmString& GetString(void* a, void* b) override;
  uint8_t ToBoolean(uint8_t otherwise) override;
  bool IsBool() override;
  bool EqualsBool(uint8_t value) override;
  bool IsStatic() override;
  uint8_t Value = 0;
};

// The module-wide singletons (null while absent).
struct LIVE2D_JSON_STATICS {
  V_JsonBoolean* True;
  V_JsonBoolean* False;
  V_JsonError* Error;
  V_JsonNullValue* Null;
  V_csmVector<V_csmString>* EmptyStrings;
};
extern LIVE2D_JSON_STATICS Live2D_Json;

// Made and released by the Live2D module; a singleton that cannot be allocated stays null.
void Live2D_JsonStaticsCreate();
void Live2D_JsonStaticsRelease();
void Live2D_JsonValueDestroy(V_JsonValue* value);

constexpr int LIVE2D_ID_SLOTS = 65536;
struct LIVE2D_ID_TABLE {
  V_csmString* Ids[LIVE2D_ID_SLOTS];  // owned, each from the tracked allocator
  int32_t Count;                      // slots 0 to Count - 1 in use
  CRITSECT Lock;
};
LIVE2D_ID_TABLE* Live2D_IdTableCreate();
void Live2D_IdTableDelete(LIVE2D_ID_TABLE* table);
void Live2D_IdTableDestroy(LIVE2D_ID_TABLE* table);

// The renderer's statics (null while absent; nothing here makes them).
struct LIVE2D_RENDERER_STATICS {
  V_CubismRenderState_VuZor* RenderStateManager;
  V_FrameworkObject* Renderer;
};
extern LIVE2D_RENDERER_STATICS Live2D_Renderer;
void Live2D_RendererStaticsRelease();
void Live2D_RenderStateManagerDelete();

// The object's destructor, then its block freed; nothing for null.
void Live2D_FrameworkObjectDelete(V_FrameworkObject* object);

// A block of the tracked allocator under the framework's tag; null when it cannot be had.
void* Live2D_Alloc(size_t size);
// An object of the framework in such a block; null when it cannot be had.
template <class T>
T* Live2D_New() {
  void* block = Live2D_Alloc(sizeof(T));
  return block ? new (block) T() : nullptr;
}


}  // namespace VuZor
