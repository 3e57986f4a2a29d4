// The byte ring buffer.
#include "VzRingBuffer.h"

#include <climits>
#include <cstring>

#include "VzLog.h"
#include "VzMemory.h"

namespace VuZor {

// Stores a byte queue in one growable block, with Start as the read position and End as the write
// position. RingBuffer_Add calls RingBuffer_Resize for room, then writes at End, while
// RingBuffer_Get reads from Start; each splits its copy in two where the data wraps. Start equals
// End both when the queue is empty and when it is full, so DataSize alone tells the two apart.
static void Normalise(RINGBUF* rb) {
  if (rb->Start >= rb->BufferSize) rb->Start = 0;
  if (rb->End >= rb->BufferSize) rb->End = 0;
}

int RingBuffer_Init(RINGBUF* rb) {
  std::memset(rb, 0, sizeof(*rb));
  return 0;
}

int RingBuffer_Release(RINGBUF* rb) {
  if (rb->DataBuffer) Memory_Free(rb->DataBuffer);
  std::memset(rb, 0, sizeof(*rb));
  return 0;
}

int RingBuffer_Resize(RINGBUF* rb, int addSize) {
  Normalise(rb);
  if (addSize < 0) return -1;
  if (static_cast<long long>(rb->BufferSize) >= static_cast<long long>(rb->DataSize) + addSize) return 0;

  // Half as much again as is stored, plus the request and 1000 spare bytes, so that small appends
  // seldom reallocate: 1000 stored and 200 asked for give 2700.
  long long capacity = static_cast<long long>(rb->DataSize) * 3 / 2 + addSize + 1000;
  if (capacity > INT_MAX) return -1;  // beyond an int: refused, the stored bytes stay
  unsigned char* storage = static_cast<unsigned char*>(Memory_Alloc(static_cast<size_t>(capacity), "VzRingBuffer", __LINE__));
  if (!storage) {
    RingBuffer_Release(rb);
    Log_AddFormatUtf16(u"リングバッファの再確保に失敗しました(確保しようとしたサイズ %d byte)", static_cast<int>(capacity));
    return -1;
  }
  if (rb->DataSize > 0) {
    // Bytes up to the physical end come first, then the wrapped rest. With BufferSize 10, Start 7
    // and DataSize 5, 3 bytes are copied from position 7 and 2 from position 0.
    int first = rb->BufferSize - rb->Start;
    if (first > rb->DataSize) first = rb->DataSize;
    std::memcpy(storage, rb->DataBuffer + rb->Start, static_cast<size_t>(first));
    if (first < rb->DataSize) std::memcpy(storage + first, rb->DataBuffer, static_cast<size_t>(rb->DataSize - first));
  }
  if (rb->DataBuffer) Memory_Free(rb->DataBuffer);
  rb->DataBuffer = storage;
  rb->BufferSize = static_cast<int>(capacity);
  rb->Start = 0;
  rb->End = rb->DataSize;
  return 0;
}

int RingBuffer_Add(RINGBUF* rb, const void* data, int length) {
  if (length < 0 || RingBuffer_Resize(rb, length) != 0) return -1;
  Normalise(rb);
  const unsigned char* in = static_cast<const unsigned char*>(data);
  int first = rb->BufferSize - rb->End;
  if (first > length) first = length;
  if (first > 0) std::memcpy(rb->DataBuffer + rb->End, in, static_cast<size_t>(first));
  if (first < length) std::memcpy(rb->DataBuffer, in + first, static_cast<size_t>(length - first));
  // One subtraction is enough to wrap, because the resize guarantees that length is no larger than
  // BufferSize.
  rb->End += length;
  if (rb->End >= rb->BufferSize) rb->End -= rb->BufferSize;
  rb->DataSize += length;
  return 0;
}

int RingBuffer_Get(RINGBUF* rb, void* dest, int length, int peek) {
  Normalise(rb);
  if (length < 0 || rb->DataSize < length) return -1;
  int first = rb->BufferSize - rb->Start;
  if (first > length) first = length;
  unsigned char* out = static_cast<unsigned char*>(dest);
  if (first > 0) std::memcpy(out, rb->DataBuffer + rb->Start, static_cast<size_t>(first));
  if (first < length) std::memcpy(out + first, rb->DataBuffer, static_cast<size_t>(length - first));
  // A peek leaves Start and DataSize alone, so the next call reads the same bytes again.
  if (!peek) {
    rb->Start += length;
    if (rb->Start >= rb->BufferSize) rb->Start -= rb->BufferSize;
    rb->DataSize -= length;
  }
  return 0;
}

}  // namespace VuZor
