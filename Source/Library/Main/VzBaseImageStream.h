// What the image readers share: exact reads from a loader stream and bounded sizes.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "VzBaseImage.h"
#include "VzDecodeShare.h"
#include "VzFileOps.h"

namespace VuZor {

// The stream's size, its position left at the start.
inline int64_t ImageStream_Size(STREAM_SOURCE* s) {
  s->Funcs.Seek(s->Data, 0, 2);
  int64_t size = s->Funcs.Tell(s->Data);
  s->Funcs.Seek(s->Data, 0, 0);
  return size < 0 ? 0 : size;
}

inline int64_t ImageStream_Left(STREAM_SOURCE* s, int64_t size) {
  int64_t pos = s->Funcs.Tell(s->Data);
  return pos < 0 || pos > size ? 0 : size - pos;
}

// true when exactly n bytes were read; bytes are counted one by one, so a short tail never passes.
// A large read goes in pieces, each after a look at a pending end, which fails it.
inline bool ImageStream_Read(STREAM_SOURCE* s, void* buffer, int64_t n) {
  constexpr int64_t kPiece = int64_t{4} << 20;
  if (n < 0) return false;
  uint8_t* to = static_cast<uint8_t*>(buffer);
  for (int64_t done = 0; done < n;) {
    const int64_t piece = n - done < kPiece ? n - done : kPiece;
    if (n > kPiece && DecodeShare_EndPending()) return false;
    if (s->Funcs.Read(to + done, 1, static_cast<size_t>(piece), s->Data) != static_cast<size_t>(piece)) return false;
    done += piece;
  }
  return true;
}

inline uint16_t ImageLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t ImageLE32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint32_t ImageBE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// width x height x bytesPerPixel (or any such product) within the module's cap, else -1.
inline int64_t ImageBytes(int64_t width, int64_t height, int64_t bytesPerPixel) {
  if (width <= 0 || height <= 0 || bytesPerPixel <= 0) return -1;
  if (width > BASEIMAGE_MAX_SIDE * int64_t{4} || height > BASEIMAGE_MAX_SIDE * int64_t{4}) return -1;
  int64_t n = width * height * bytesPerPixel;
  return n > BASEIMAGE_MAX_BYTES ? -1 : n;
}

// A file being written: held whole, then put in place in one step (a new file renamed over the
// name), so that a write that fails leaves the file that was there and nothing beside it.
class ImageFileWriter {
 public:
  bool Open(const char16_t* path) {
    path_ = path;
    std::string().swap(bytes_);
    return path_ != nullptr;
  }
  bool Write(const void* data, uint32_t size) {
    if (path_ == nullptr) return false;
    // Never more than the largest image the module makes, with room for its headers.
    if (int64_t(bytes_.size()) + size > BASEIMAGE_MAX_BYTES + (int64_t{1} << 20)) return false;
    try {
      bytes_.append(static_cast<const char*>(data), size);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  int Close() {
    if (path_ == nullptr) return -1;
    const int result = File_ReplaceFile(path_, bytes_.data(), bytes_.size(), 0, 0) == 0 ? 0 : -1;
    Fail();
    return result;
  }
  int Fail() {
    path_ = nullptr;
    std::string().swap(bytes_);
    return -1;
  }

 private:
  const char16_t* path_ = nullptr;
  std::string bytes_;
};

}  // namespace VuZor
