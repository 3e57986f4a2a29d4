// ".tavo" archives: the key and scrambling, the LZ and Huffman block decoders, opened archives,
// files read from them, and the archive-aware stream table that makes them transparent.
#pragma once

#include <cstddef>
#include <cstdint>

#include "VzFile.h"
#include "VzFileHold.h"

#define ARCHIVE_KEY_SIZE 7
#define ARCHIVE_KEYSTRING_MAX 63
#define ARCHIVE_FILE_KEYSTRING_MAX 2040
#define ARCHIVE_DEFAULT_KEY "QMPLTYNS"
#define ARCHIVE_MAGIC 0x5A56
#define ARCHIVE_VERSION 8
#define ARCHIVE_FLAG_NOKEY 0x1
#define ARCHIVE_FLAG_PLAIN_TABLES 0x2
#define ARCHIVE_HUFFMAN_WHOLE 255
#define ARCHIVE_ATTR_DIRECTORY 0x10
#define ARCHIVE_NONE UINT64_MAX  // LZ/Huffman size of an uncoded file; parent of the root

#define ARCHIVE_MAX_OPEN 4096
#define ARCHIVE_MAX_STREAMS 32768
#define ARCHIVE_HANDLE_TAG 0xF0000000u

namespace VuZor {

struct ARCHIVE_HEADER {
  uint16_t Magic;
  uint16_t Version;
  uint32_t TableSize;
  uint64_t DataStart;
  uint64_t NameTableOffset;
  uint64_t FileTableOffset;
  uint64_t DirTableOffset;
  uint32_t CodePage;
  uint32_t Flags;
  uint8_t HuffmanKB;
  uint8_t Reserved[15];
};
static_assert(sizeof(ARCHIVE_HEADER) == 64, "archive header is 64 bytes");

struct ARCHIVE_FILE_ENTRY {
  uint64_t NameOffset;
  uint64_t Attributes;
  uint64_t CreateTime;
  uint64_t LastAccessTime;
  uint64_t LastWriteTime;
  uint64_t DataOffset;  // a folder: offset of its ARCHIVE_DIR_ENTRY
  uint64_t DataSize;
  uint64_t LzSize;
  uint64_t HuffmanSize;
};
static_assert(sizeof(ARCHIVE_FILE_ENTRY) == 72, "file entry is 72 bytes");

struct ARCHIVE_DIR_ENTRY {
  uint64_t FileEntryOffset;
  uint64_t ParentDirOffset;
  uint64_t EntryCount;
  uint64_t FirstEntryOffset;
};
static_assert(sizeof(ARCHIVE_DIR_ENTRY) == 32, "directory entry is 32 bytes");

// One opened archive. Table entries are read by offset through the accessors below: the tables
// carry no alignment promise and every offset in them is checked against the table buffer.
struct ARCHIVE_CONTEXT {
  ARCHIVE_HEADER Header;
  int CodePage;
  uintptr_t DiskStream;
  uint8_t* Image;
  uint8_t* Table;
  FileHold* Tables;  // holds Table's bytes
  uint8_t* FileTable;
  uint8_t* DirTable;
  uint8_t* NameTable;
  uint64_t CurrentDir;  // directory-table offset
  char16_t Path[1024];
  uint8_t NoKey;
  uint8_t Key[ARCHIVE_KEY_SIZE];
  char KeyString[64];
  int KeyStringLength;
  int InMemory;
  int FromMemory;
  uint64_t ImageSize;
  int Copied;
  int ReadOnly;
  const uint8_t* CallerImage;
  int PreloadPending;
  uintptr_t PreloadStream;
  // A preloaded archive's bytes (Image points into them), charged to the preload's account while held.
  FileHold* Preloaded;
  // Sizes used to bound every access (not in the file).
  uint64_t ArchiveSize;
  uint64_t FileTableSize;  // bytes from the file table's start to the end of the tables
  uint64_t DirTableSize;
  uint64_t NameTableSize;
  int InUse;
  // The names of each folder looked up so far, hashed (made from the tables at a folder's first
  // lookup, freed with them).
  struct ARCHIVE_NAME_INDEX* NameIndex;
  // The last stretch read from the disk stream, for the next small reads there (the files of a
  // folder lie side by side): freed with the tables.
  uint8_t* ReadAhead;
  uint64_t ReadAheadStart, ReadAheadLength;
};

struct ARCHIVE_STREAM {
  ARCHIVE_CONTEXT* Archive;
  uint64_t FileEntryOffset;
  ARCHIVE_FILE_ENTRY Entry;  // a copy, for aligned access
  // A packed file's bytes, held and charged while the stream is open, and the stored bytes of a
  // pending decode.
  FileHold* Decoded;
  FileHold* Work;
  uintptr_t DiskStream;
  uint8_t NoKey;
  uint8_t Key[ARCHIVE_KEY_SIZE];
  int EndFlag;
  uint64_t Position;
  int Async;
  int Pending;  // 0 none, 1 decode pending, 2 scrambled read pending
  uint64_t FilePosition;
  uint8_t* ReadDest;
  uint64_t ReadLength;
};

struct ARCHIVE_BIT_READER {
  const uint8_t* data;
  uint64_t size;  // bytes available; reads beyond give zero bits and set overrun
  uint64_t byteIndex;
  int bitIndex;
  int overrun;
};

// Key, scrambling and the decoders.
uint32_t Archive_Crc32(const void* bytes, size_t length);
void Archive_MakeKey(const void* keyString, size_t length, uint8_t key[ARCHIVE_KEY_SIZE]);
void Archive_Scramble(void* buffer, uint64_t length, uint64_t phaseBase, const uint8_t key[ARCHIVE_KEY_SIZE]);
uint64_t Archive_ReadBits(ARCHIVE_BIT_READER* reader, int count);
// Decoded size, or -1. Without an output only the header is read. The bounded forms check the
// block against blockAvail bytes and need the block's decoded size to equal outputSize.
int64_t Archive_DecodeLz(const void* block, void* output);
int64_t Archive_DecodeLzBounded(const void* block, uint64_t blockAvail, void* output, uint64_t outputSize);
int64_t Archive_DecodeHuffman(const void* block, void* output);
int64_t Archive_DecodeHuffmanBounded(const void* block, uint64_t blockAvail, void* output, uint64_t outputSize);
// The first `count` bytes (fewer when the block holds fewer) of a Huffman block, the rest of the
// block unread; how many were written, or -1.
int64_t Archive_DecodeHuffmanHead(const void* block, uint64_t blockAvail, void* output, uint64_t count);
int Archive_ReadScrambled(void* buffer, uint32_t length, uint32_t lengthHigh, uintptr_t diskStream,
                          const uint8_t* key, int64_t phaseBase);

// Table access; each returns false when the offset does not lie inside its table.
bool Archive_GetFileEntry(const ARCHIVE_CONTEXT* archive, uint64_t offset, ARCHIVE_FILE_ENTRY* out);
bool Archive_GetDirEntry(const ARCHIVE_CONTEXT* archive, uint64_t offset, ARCHIVE_DIR_ENTRY* out);
// The name entry at a name-table offset: W, the upper-case copy and the name as written.
bool Archive_GetName(const ARCHIVE_CONTEXT* archive, uint64_t offset, uint16_t* words, uint16_t* sum,
                     const uint8_t** upper, const uint8_t** name);
int Archive_MakeFileKeyString(const ARCHIVE_CONTEXT* archive, uint64_t dirOffset, uint64_t fileOffset,
                              uint8_t* buffer);

// Archive contexts.
int Archive_OpenFromFile(ARCHIVE_CONTEXT* archive, const char16_t* path, const char* keyString);
// The file is held whole as a file read whole is: refused past `most` or past what is left of `account`,
// charged there until the archive closes.
int Archive_OpenFromFileUseMem(ARCHIVE_CONTEXT* archive, const char16_t* path, const char* keyString, int async,
                               const FileHold_Account& account = FileHold_DecodeShare(),
                               int64_t most = FileHold_MaxBytes);
int Archive_OpenFromMemory(ARCHIVE_CONTEXT* archive, const void* image, uint64_t size, int copy, int readOnly,
                           const char* keyString, const char16_t* name);
int Archive_CheckIdle(ARCHIVE_CONTEXT* archive);
int Archive_Close(ARCHIVE_CONTEXT* archive);
void Archive_Clear(ARCHIVE_CONTEXT* archive);
int Archive_CloseAndClear(ARCHIVE_CONTEXT* archive);
void* Archive_GetFileImage(ARCHIVE_CONTEXT* archive);
int Archive_GetFileInfo(ARCHIVE_CONTEXT* archive, int charFormat, const void* path, int* position, int* size);
int Archive_UnkeyAll(ARCHIVE_CONTEXT* archive, uint64_t dirOffset, void* work);
int Archive_ChangeDir(ARCHIVE_CONTEXT* archive, const char* path);
int Archive_FindFile(ARCHIVE_CONTEXT* archive, const char* path, uint64_t* fileOffset, uint64_t* dirOffset);
int Archive_WildcardMatch(const char* pattern, const char* name);

// Files inside an archive.
int Archive_StreamOpen(ARCHIVE_STREAM* stream, ARCHIVE_CONTEXT* archive, const char* path, int async);
int64_t Archive_StreamRead(ARCHIVE_STREAM* stream, void* buffer, uint64_t count);
int Archive_StreamSeek(ARCHIVE_STREAM* stream, int64_t offset, int origin);
int Archive_StreamIdleCheck(ARCHIVE_STREAM* stream);
int Archive_StreamClose(ARCHIVE_STREAM* stream);

// The directory layer.
int Archive_InitDirLayer();
int Archive_EndDirLayer();
// The folder below which archives stand in for folders: the current folder when the layer starts,
// or this folder (nullptr: the current folder), kept until the layer ends. An archive file must
// lie below it where links lead too.
int Archive_SetGameFolder(const char16_t* folder);
// The archive held in memory through Archive_OpenFromFileUseMem with `account` and `most`.
int Archive_PreLoad(const char* path, int async, const FileHold_Account& account = FileHold_DecodeShare(),
                    int64_t most = FileHold_MaxBytes);
int Archive_ReleasePreLoad(const char* path);
int Archive_SetExtensionW(const char16_t* extension);
int Archive_SetKeyString(const char* keyString);
// Whether the archive file opens with the layer's key string: 0 it does; 1 its tables are keyed
// and do not unscramble with that key (a wrong key string); -1 it cannot be read, is no archive
// of this version or is damaged. Lets a tool tell a wrong key from a missing file.
int Archive_CheckKey(const char16_t* path);
int Archive_SetPriority(int flag);
int Archive_MapPath(const char16_t* path, int* archiveIndex, char* innerPath, size_t innerSize);
int Archive_OpenOrReuse(const char16_t* name, const void* image, uint64_t imageSize, int copy, int readOnly,
                        int guess, int preload, int async,
                        const FileHold_Account& preloadAccount = FileHold_DecodeShare(),
                        int64_t preloadMost = FileHold_MaxBytes);
int Archive_ReleaseUnused(int all);

uintptr_t Archive_DirOpen(const char16_t* path, int useCache, int blockRead, int async);
int Archive_DirClose(uintptr_t handle);
int64_t Archive_DirTell(uintptr_t handle);
int Archive_DirSeek(uintptr_t handle, int64_t offset, int origin);
int64_t Archive_DirRead(void* buffer, uint32_t elementSize, uint32_t count, uintptr_t handle);
int Archive_DirEof(uintptr_t handle);
int Archive_DirIdleCheck(uintptr_t handle);
int Archive_DirIsInArchive(uintptr_t handle);
int Archive_DirChDir(const char16_t* path);
int Archive_DirGetDir(char16_t* buffer);
int Archive_DirGetDirS(char16_t* buffer, size_t size);
intptr_t Archive_DirFindFirst(const char16_t* pattern, FILE_FIND_ENTRY* entry);
int Archive_DirFindNext(intptr_t find, FILE_FIND_ENTRY* entry);
int Archive_DirFindClose(intptr_t find);
const STREAM_FUNCTIONS* Archive_GetDirStreamFunctions();
// The table as an initializer, so that the file layer's active table holds it from program load
// on without waiting for dynamic initialisation.
#define ARCHIVE_DIR_STREAM_FUNCTIONS_INIT                                                                  \
  {                                                                                                      \
    Archive_DirOpen, Archive_DirClose, Archive_DirTell, Archive_DirSeek, Archive_DirRead, Archive_DirEof, \
        Archive_DirIdleCheck, Archive_DirIsInArchive, Archive_DirChDir, Archive_DirGetDir,                \
        Archive_DirGetDirS, Archive_DirFindFirst, Archive_DirFindNext, Archive_DirFindClose               \
  }

// Test hooks: open archives and open streams.
int Archive_GetOpenArchiveCount();
int Archive_GetOpenStreamCount();
int Archive_GetArchiveRefCount(const char16_t* upperName);

}  // namespace VuZor
