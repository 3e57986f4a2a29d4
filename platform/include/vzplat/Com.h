// The COM shape the layer's device objects share: reference counting and interface queries.
#pragma once

#include "vzplat/WinTypes.h"

#define STDMETHODCALLTYPE

#ifndef E_NOINTERFACE
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#endif
#ifndef E_POINTER
#define E_POINTER ((HRESULT)0x80004003L)
#endif
#ifndef E_NOTIMPL
#define E_NOTIMPL ((HRESULT)0x80004001L)
#endif
#ifndef E_OUTOFMEMORY
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#endif
// Spelled as WinUser.h spells it, so that both may be included.
#define E_INVALIDARG (static_cast<HRESULT>(0x80070057L))

inline bool IsEqualGUID(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
inline bool operator==(const GUID& a, const GUID& b) { return IsEqualGUID(a, b); }
inline bool operator!=(const GUID& a, const GUID& b) { return !IsEqualGUID(a, b); }

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID id, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

// The layer's own interface ids: only this process compares them.
#define VZ_DEFINE_IID(name, number) \
  inline constexpr IID name = {0x56a20000u + (number), 0x4e11, 0x4d3d, {0x9a, 0x31, 0x00, 0x5a, 0x6f, 0x72, 0x44, 0x33}}

VZ_DEFINE_IID(IID_IUnknown, 0);
