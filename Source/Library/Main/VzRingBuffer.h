// A growable byte ring buffer, the stream queue of the sound and network modules. It has no lock
// of its own: its owner serialises access.
#pragma once

namespace VuZor {

// The stored bytes run from Start forward, wrapping at BufferSize. A position equal to BufferSize
// counts as 0.
struct RINGBUF {
  unsigned char* DataBuffer;  // owned; allocated with the module name "VzRingBuffer"
  int Start;                  // read position
  int End;                    // write position
  int DataSize;               // stored bytes
  int BufferSize;             // capacity
};

int RingBuffer_Init(RINGBUF* rb);
int RingBuffer_Release(RINGBUF* rb);
// Makes room for addSize more bytes (growing, which unwraps the content to the start). -1 when the
// new storage cannot be had: the old storage is freed and the stored bytes are lost.
int RingBuffer_Resize(RINGBUF* rb, int addSize);
// Copies length bytes from the front; removes them unless peek. -1 (nothing copied) when fewer
// bytes are stored.
int RingBuffer_Get(RINGBUF* rb, void* dest, int length, int peek);
// Appends length bytes at the back, growing as needed; -1 when there is no room to be had.
int RingBuffer_Add(RINGBUF* rb, const void* data, int length);

}  // namespace VuZor
