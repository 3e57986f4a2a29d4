// Glue to the codec libraries: JPEG, PNG and TIFF loaders over a loader stream, the JPEG and PNG
// writers, and the 64-bit remainder of the character-code module.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <tiffio.h>

#include "VzBaseImageFile.h"
#include "VzBaseImageStream.h"
#include "VzChar.h"
#include "VzMemory.h"
#include "vzplat/LazyLibrary.h"

namespace {

// libtiff and the half dozen codec libraries it pulls in, opened with the first TIFF image.
VZ_LAZY_LIBRARY(TiffLibrary, TiffSymbol, "libtiff.so.6", "libtiff.so.5", "libtiff.so")

}  // namespace

#define TIFFClientOpen(...) VZ_LAZY(TiffSymbol, TIFFClientOpen)(__VA_ARGS__)
#define TIFFClose(...) VZ_LAZY(TiffSymbol, TIFFClose)(__VA_ARGS__)
#define TIFFGetField(...) VZ_LAZY(TiffSymbol, TIFFGetField)(__VA_ARGS__)
#define TIFFGetFieldDefaulted(...) VZ_LAZY(TiffSymbol, TIFFGetFieldDefaulted)(__VA_ARGS__)
#define TIFFGetStrileByteCount(...) VZ_LAZY(TiffSymbol, TIFFGetStrileByteCount)(__VA_ARGS__)
#define TIFFIsTiled(...) VZ_LAZY(TiffSymbol, TIFFIsTiled)(__VA_ARGS__)
#define TIFFNumberOfStrips(...) VZ_LAZY(TiffSymbol, TIFFNumberOfStrips)(__VA_ARGS__)
#define TIFFReadRGBAStrip(...) VZ_LAZY(TiffSymbol, TIFFReadRGBAStrip)(__VA_ARGS__)
#define TIFFReadScanline(...) VZ_LAZY(TiffSymbol, TIFFReadScanline)(__VA_ARGS__)
#define TIFFRGBAImageBegin(...) VZ_LAZY(TiffSymbol, TIFFRGBAImageBegin)(__VA_ARGS__)
#define TIFFRGBAImageEnd(...) VZ_LAZY(TiffSymbol, TIFFRGBAImageEnd)(__VA_ARGS__)
#define TIFFScanlineSize64(...) VZ_LAZY(TiffSymbol, TIFFScanlineSize64)(__VA_ARGS__)
#define TIFFVStripSize64(...) VZ_LAZY(TiffSymbol, TIFFVStripSize64)(__VA_ARGS__)
#define TIFFSetErrorHandler(...) VZ_LAZY(TiffSymbol, TIFFSetErrorHandler)(__VA_ARGS__)
#define TIFFSetWarningHandler(...) VZ_LAZY(TiffSymbol, TIFFSetWarningHandler)(__VA_ARGS__)

namespace VuZor {

namespace {

constexpr char kModule[] = "VzUseCLib";
constexpr int kJpegBufferSize = 4096;
// Rows decoded between two looks at a pending end.
constexpr uint32_t kRowsBetweenLooks = 64;
// The most scans a JPEG may have. Encoders' standard progressive scripts write 6 to 18 (10 for a
// colour picture) and the tools that search for smaller files a few dozen; every scan is a pass
// over the coefficients of the whole picture, so a file of tens of thousands of tiny scans would
// hold the game for minutes, while 100 of the largest picture take well under a second.
constexpr int kMostJpegScans = 100;

// ---- JPEG ----

struct JPEG_ERROR {
  jpeg_error_mgr Manager;
  jmp_buf Recovery;
};

struct JPEG_SOURCE {
  jpeg_source_mgr Manager;
  JOCTET* Buffer;
  boolean StartOfFile;
  STREAM_SOURCE* Stream;
  int64_t Length;
  boolean AtEnd;  // the buffer holds the end marker put in place of the missing rest
};

struct JPEG_DESTINATION {
  jpeg_destination_mgr Manager;
  ImageFileWriter* File;
  JOCTET* Buffer;
  bool Failed;
};

void CLib_JpegErrorExit(j_common_ptr info) {
  (*info->err->output_message)(info);
  longjmp(reinterpret_cast<JPEG_ERROR*>(info->err)->Recovery, 1);
}

void CLib_JpegInitSource(j_decompress_ptr info) {
  reinterpret_cast<JPEG_SOURCE*>(info->src)->StartOfFile = TRUE;
}

boolean CLib_JpegFillInput(j_decompress_ptr info) {
  JPEG_SOURCE* src = reinterpret_cast<JPEG_SOURCE*>(info->src);
  const int64_t remaining = src->Length - src->Stream->Funcs.Tell(src->Stream->Data);
  size_t got = 0;
  if (remaining > 0) {
    const size_t want = remaining >= kJpegBufferSize ? kJpegBufferSize : static_cast<size_t>(remaining);
    got = src->Stream->Funcs.Read(src->Buffer, 1, want, src->Stream->Data);
  }
  src->AtEnd = got == 0 && remaining <= 0;
  if (got == 0) {
    if (src->StartOfFile) ERREXIT(info, JERR_INPUT_EMPTY);
    WARNMS(info, JWRN_JPEG_EOF);
    src->Buffer[0] = 0xFF;
    src->Buffer[1] = JPEG_EOI;
    got = 2;
  }
  src->Manager.next_input_byte = src->Buffer;
  src->Manager.bytes_in_buffer = got;
  src->StartOfFile = FALSE;
  return TRUE;
}

void CLib_JpegSkipInput(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  JPEG_SOURCE* src = reinterpret_cast<JPEG_SOURCE*>(info->src);
  while (count > static_cast<long>(src->Manager.bytes_in_buffer)) {
    count -= static_cast<long>(src->Manager.bytes_in_buffer);
    CLib_JpegFillInput(info);
    // Past the end every refill is the same two-byte marker: a long skip there ends where that
    // many refills would leave it, without taking tens of thousands of them one by one.
    if (src->AtEnd && count > 2) count = (count - 1) % 2 + 1;
  }
  src->Manager.next_input_byte += count;
  src->Manager.bytes_in_buffer -= static_cast<size_t>(count);
}

void CLib_JpegTermSource(j_decompress_ptr) {}

void CLib_JpegSetSource(j_decompress_ptr info, STREAM_SOURCE* stream) {
  if (info->src == nullptr) {
    JPEG_SOURCE* src = static_cast<JPEG_SOURCE*>(
        (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(JPEG_SOURCE)));
    src->Buffer = static_cast<JOCTET*>(
        (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, kJpegBufferSize));
    info->src = &src->Manager;
  }
  JPEG_SOURCE* src = reinterpret_cast<JPEG_SOURCE*>(info->src);
  src->Manager.init_source = CLib_JpegInitSource;
  src->Manager.fill_input_buffer = CLib_JpegFillInput;
  src->Manager.skip_input_data = CLib_JpegSkipInput;
  src->Manager.resync_to_restart = jpeg_resync_to_restart;
  src->Manager.term_source = CLib_JpegTermSource;
  src->Stream = stream;
  const int64_t first = stream->Funcs.Tell(stream->Data);
  stream->Funcs.Seek(stream->Data, 0, 2);
  src->Length = stream->Funcs.Tell(stream->Data);
  stream->Funcs.Seek(stream->Data, first, 0);
  src->Manager.bytes_in_buffer = 0;
  src->Manager.next_input_byte = nullptr;
  src->AtEnd = FALSE;
}

void CLib_JpegInitDestination(j_compress_ptr info) {
  JPEG_DESTINATION* dest = reinterpret_cast<JPEG_DESTINATION*>(info->dest);
  dest->Buffer = static_cast<JOCTET*>(
      (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE, kJpegBufferSize));
  dest->Manager.next_output_byte = dest->Buffer;
  dest->Manager.free_in_buffer = kJpegBufferSize;
}

boolean CLib_JpegEmptyOutput(j_compress_ptr info) {
  JPEG_DESTINATION* dest = reinterpret_cast<JPEG_DESTINATION*>(info->dest);
  if (!dest->File->Write(dest->Buffer, kJpegBufferSize)) dest->Failed = true;
  dest->Manager.next_output_byte = dest->Buffer;
  dest->Manager.free_in_buffer = kJpegBufferSize;
  return TRUE;
}

void CLib_JpegTermDestination(j_compress_ptr info) {
  JPEG_DESTINATION* dest = reinterpret_cast<JPEG_DESTINATION*>(info->dest);
  const size_t left = kJpegBufferSize - dest->Manager.free_in_buffer;
  if (left > 0 && !dest->File->Write(dest->Buffer, static_cast<uint32_t>(left))) dest->Failed = true;
}

// ---- PNG ----

struct PNG_READ_SOURCE {
  STREAM_SOURCE* Stream;
  int64_t Length;
};

// Whether every chunk up to IEND lies within the file: libpng takes a chunk's declared length
// as the size of its buffer before it reads a byte of it, so a few bytes could claim gigabytes.
bool CLib_PngChunksFit(STREAM_SOURCE* stream, int64_t length) {
  const int64_t first = stream->Funcs.Tell(stream->Data);
  bool fit = true;
  for (int64_t at = 8; at + 8 <= length;) {
    uint8_t header[8];
    stream->Funcs.Seek(stream->Data, first + at, 0);
    if (!ImageStream_Read(stream, header, 8)) break;
    const int64_t size = int64_t{header[0]} << 24 | header[1] << 16 | header[2] << 8 | header[3];
    if (size > length - at - 12) {
      fit = false;
      break;
    }
    if (std::memcmp(header + 4, "IEND", 4) == 0) break;
    at += 12 + size;
  }
  stream->Funcs.Seek(stream->Data, first, 0);
  return fit;
}

void CLib_PngReadData(png_structp png, png_bytep buffer, size_t count) {
  PNG_READ_SOURCE* src = static_cast<PNG_READ_SOURCE*>(png_get_io_ptr(png));
  const int64_t left = src->Length - src->Stream->Funcs.Tell(src->Stream->Data);
  if (left < static_cast<int64_t>(count) ||
      src->Stream->Funcs.Read(buffer, 1, count, src->Stream->Data) != count)
    png_error(png, "Read Error");
}

void CLib_PngSetRead(png_structp png, PNG_READ_SOURCE* io, STREAM_SOURCE* stream) {
  io->Stream = stream;
  const int64_t first = stream->Funcs.Tell(stream->Data);
  stream->Funcs.Seek(stream->Data, 0, 2);
  io->Length = stream->Funcs.Tell(stream->Data) - first;
  stream->Funcs.Seek(stream->Data, first, 0);
  png_set_read_fn(png, io, CLib_PngReadData);
}

// Where a PNG's bytes go: a file being written, or memory.
struct PNG_WRITE_TARGET {
  ImageFileWriter* File;
  std::string* Bytes;
  bool Failed;
};

void CLib_PngWriteData(png_structp png, png_bytep data, size_t count) {
  PNG_WRITE_TARGET* t = static_cast<PNG_WRITE_TARGET*>(png_get_io_ptr(png));
  bool put = false;
  if (t->File) {
    put = t->File->Write(data, static_cast<uint32_t>(count));
  } else {
    try {
      t->Bytes->append(reinterpret_cast<const char*>(data), count);
      put = true;
    } catch (const std::exception&) {
    }
  }
  if (!put) {
    t->Failed = true;
    png_error(png, "Write Error");
  }
}

void CLib_PngFlush(png_structp) {}

// ---- TIFF ----

struct TIFF_CLIENT_DATA {
  STREAM_SOURCE* Stream;
  int64_t Length;
};

tsize_t CLib_TiffRead(thandle_t client, tdata_t buffer, tsize_t size) {
  TIFF_CLIENT_DATA* c = static_cast<TIFF_CLIENT_DATA*>(client);
  const int64_t left = c->Length - c->Stream->Funcs.Tell(c->Stream->Data);
  if (left <= 0 || size <= 0) return 0;
  if (size > left) size = static_cast<tsize_t>(left);
  return static_cast<tsize_t>(c->Stream->Funcs.Read(buffer, 1, static_cast<size_t>(size), c->Stream->Data));
}

tsize_t CLib_TiffWrite(thandle_t, tdata_t, tsize_t size) { return size; }

toff_t CLib_TiffSeek(thandle_t client, toff_t offset, int whence) {
  TIFF_CLIENT_DATA* c = static_cast<TIFF_CLIENT_DATA*>(client);
  c->Stream->Funcs.Seek(c->Stream->Data, static_cast<int64_t>(offset), whence == 1 ? 1 : whence == 2 ? 2 : 0);
  return static_cast<toff_t>(c->Stream->Funcs.Tell(c->Stream->Data));
}

int CLib_TiffClose(thandle_t) { return 0; }
toff_t CLib_TiffSize(thandle_t client) { return static_cast<toff_t>(static_cast<TIFF_CLIENT_DATA*>(client)->Length); }
int CLib_TiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void CLib_TiffUnmap(thandle_t, tdata_t, toff_t) {}

// The wide path, or the char path converted into buffer.
const char16_t* ResolvePath(const char16_t* path, const char* pathChar, char16_t* buffer, size_t bufferSize) {
  if (path != nullptr) return path;
  if (pathChar == nullptr) return nullptr;
  if (Char_ConvertString(pathChar, -1, Char_GetCurrentCharFormat(), buffer, bufferSize,
                         Char_GetCurrentWideFormat()) <= 0)
    return nullptr;
  return buffer;
}

// Rows of red, green, blue (and alpha) from any layout; null when the memory is not there.
uint8_t** MakeRows(const BASEIMAGE* image, int channels) {
  uint8_t** rows = static_cast<uint8_t**>(Memory_AllocZero(sizeof(uint8_t*) * image->Height, kModule, __LINE__));
  if (rows == nullptr) return nullptr;
  for (int y = 0; y < image->Height; ++y) {
    rows[y] = static_cast<uint8_t*>(VZ_ALLOC(kModule, static_cast<size_t>(image->Width) * channels));
    if (rows[y] == nullptr) {
      for (int i = 0; i < y; ++i) VZ_FREE(rows[i]);
      VZ_FREE(rows);
      return nullptr;
    }
    for (int x = 0; x < image->Width; ++x) {
      int r, g, b, a;
      BaseImage_GetPixelF(image, x, y, &r, &g, &b, &a);
      uint8_t* p = rows[y] + x * channels;
      p[0] = static_cast<uint8_t>(r), p[1] = static_cast<uint8_t>(g), p[2] = static_cast<uint8_t>(b);
      if (channels == 4) p[3] = static_cast<uint8_t>(a);
    }
  }
  return rows;
}

void FreeRows(uint8_t** rows, int height) {
  if (rows == nullptr) return;
  for (int y = 0; y < height; ++y) VZ_FREE(rows[y]);
  VZ_FREE(rows);
}

}  // namespace

int CLib_LoadJPEG(STREAM_SOURCE* stream, BASEIMAGE* image, int sizeOnly) {
  uint8_t first = 0;
  const bool gotFirst = ImageStream_Read(stream, &first, 1);
  stream->Funcs.Seek(stream->Data, 0, 0);
  if (!gotFirst || first != 0xFF) return -1;

  jpeg_decompress_struct info;
  JPEG_ERROR error;
  std::memset(&info, 0, sizeof(info));
  info.err = jpeg_std_error(&error.Manager);
  error.Manager.error_exit = CLib_JpegErrorExit;
  uint8_t* volatile pixels = nullptr;
  if (setjmp(error.Recovery)) {
    jpeg_destroy_decompress(&info);
    VZ_FREE(pixels);
    image->Pixels = nullptr;
    return -1;
  }
  jpeg_CreateDecompress(&info, JPEG_LIB_VERSION, sizeof(info));
  // libjpeg reports its progress between rows and, for a progressive file, between the blocks it
  // takes in and at each scan: there a pending end, or a scan past the most a picture has, stops the
  // decode.
  jpeg_progress_mgr progress{};
  progress.progress_monitor = [](j_common_ptr common) {
    if (reinterpret_cast<j_decompress_ptr>(common)->input_scan_number > kMostJpegScans) {
      static const std::string why = "its JPEG data has more than " + std::to_string(kMostJpegScans) +
                                     " scans, more than an encoder writes for a picture";
      BaseImage_RefuseDecode(why.c_str());
      longjmp(reinterpret_cast<JPEG_ERROR*>(common->err)->Recovery, 1);
    }
    if (BaseImage_DecodeEndPending()) longjmp(reinterpret_cast<JPEG_ERROR*>(common->err)->Recovery, 1);
  };
  info.progress = &progress;
  CLib_JpegSetSource(&info, stream);
  jpeg_read_header(&info, TRUE);
  if (!BaseImage_AdmitDecode(info.image_width, info.image_height, 0)) {
    jpeg_destroy_decompress(&info);
    return -1;
  }
  if (sizeOnly) {
    image->Width = static_cast<int32_t>(info.image_width);
    image->Height = static_cast<int32_t>(info.image_height);
    image->Pitch = 0;
    jpeg_destroy_decompress(&info);
    return 0;
  }
  if (ImageBytes(info.image_width, info.image_height, 4) < 0) {
    jpeg_destroy_decompress(&info);
    return -1;
  }
#ifdef JCS_EXTENSIONS
  // libjpeg-turbo writes the rows blue first itself: the same bytes, without a pass of our own.
  const bool bgr = info.out_color_space == JCS_RGB;
  if (bgr) info.out_color_space = JCS_EXT_BGR;
#else
  const bool bgr = false;
#endif
  jpeg_calc_output_dimensions(&info);
  const int c = info.output_components;
  if (c != 1 && c != 3 && c != 4) {
    jpeg_destroy_decompress(&info);
    return -1;
  }
  const int n = c == 4 ? 3 : c;
  const int64_t pitch = int64_t{info.output_width} * n;
  // The pixels, a CMYK row, and the coefficients libjpeg keeps of a whole image it reads in several
  // scans (progressive, or its components apart), which it allocates and fills as the decode starts:
  // taken before that.
  int64_t work = int64_t{info.output_width} * c;
  if (info.progressive_mode || info.buffered_image || info.comps_in_scan < info.num_components)
    for (int i = 0; i < info.num_components; ++i) {
      const jpeg_component_info& k = info.comp_info[i];
      const int64_t across = (int64_t{k.width_in_blocks} + k.h_samp_factor - 1) / k.h_samp_factor * k.h_samp_factor;
      const int64_t down = (int64_t{k.height_in_blocks} + k.v_samp_factor - 1) / k.v_samp_factor * k.v_samp_factor;
      work += across * down * int64_t{sizeof(JBLOCK)};
    }
  if (!BaseImage_AdmitDecode(info.output_width, info.output_height, pitch * info.output_height + work)) {
    jpeg_destroy_decompress(&info);
    return -1;
  }
  jpeg_start_decompress(&info);
  // CMYK rows need a row of their own; gray and RGB rows are decoded where they belong and put in
  // order there (copying out of a separate row buffer cost more than the decoding itself).
  JSAMPARRAY sample = c == 4 ? (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                         info.output_width * c, 1)
                             : nullptr;
  pixels = static_cast<uint8_t*>(VZ_ALLOC(kModule, static_cast<size_t>(pitch * info.output_height)));
  if (pixels == nullptr) {
    jpeg_destroy_decompress(&info);
    return -1;
  }
  const JDIMENSION width = info.output_width;
  while (info.output_scanline < info.output_height) {
    const JDIMENSION y = info.output_scanline;
    uint8_t* d = pixels + pitch * y;
    JSAMPROW row = c == 4 ? sample[0] : d;
    if (jpeg_read_scanlines(&info, &row, 1) != 1) break;
    if (c == 3 && !bgr) {
      for (uint8_t* end = d + size_t{width} * 3; d != end; d += 3) {
        const uint8_t r = d[0];
        d[0] = d[2];
        d[2] = r;
      }
    } else if (c == 4) {
      const uint8_t* s = sample[0];
      for (JDIMENSION x = 0; x < width; ++x, s += 4, d += 3) {
        d[0] = static_cast<uint8_t>(s[2] * s[3] / 255);
        d[1] = static_cast<uint8_t>(s[1] * s[3] / 255);
        d[2] = static_cast<uint8_t>(s[0] * s[3] / 255);
      }
    }
  }
  jpeg_finish_decompress(&info);
  image->Width = static_cast<int32_t>(info.output_width);
  image->Height = static_cast<int32_t>(info.output_height);
  image->Pitch = static_cast<int32_t>(pitch);
  image->Pixels = pixels;
  if (n == 1) BaseImage_MakeColorFormatGray(&image->Format);
  else BaseImage_MakeColorFormatFullColor(&image->Format);
  jpeg_destroy_decompress(&info);
  BaseImage_DecodeGiveBack(work);
  return 0;
}

int CLib_LoadPNG(STREAM_SOURCE* stream, BASEIMAGE* image, int sizeOnly) {
  static const uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  uint8_t sig[8];
  const bool gotSig = ImageStream_Read(stream, sig, 8);
  stream->Funcs.Seek(stream->Data, 0, 0);
  if (!gotSig || std::memcmp(sig, kSignature, 8) != 0) return -1;

  // A refused file is the caller's to report: libpng prints nothing of its own.
  png_structp png = png_create_read_struct(
      PNG_LIBPNG_VER_STRING, nullptr, [](png_structp p, png_const_charp) { png_longjmp(p, 1); },
      [](png_structp, png_const_charp) {});
  if (png == nullptr) return -1;
  png_infop pinfo = png_create_info_struct(png);
  if (pinfo == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return -1;
  }
  png_bytep* volatile rowPointers = nullptr;
  png_bytep volatile libBlock = nullptr;
  uint8_t* volatile own = nullptr;
  PNG_READ_SOURCE io;
  if (setjmp(*png_set_longjmp_fn(png, longjmp, sizeof(jmp_buf)))) {
    if (libBlock) png_free(png, libBlock);
    VZ_FREE(rowPointers);
    VZ_FREE(own);
    image->Pixels = nullptr;
    png_destroy_read_struct(&png, &pinfo, nullptr);
    return -1;
  }
  CLib_PngSetRead(png, &io, stream);
  if (!CLib_PngChunksFit(stream, io.Length)) png_error(png, "Chunk beyond the file");
  // What a chunk may inflate to (text, profiles) is bounded by what the file can hold too.
  png_set_user_limits(png, 1000000, 1000000);
  png_set_chunk_cache_max(png, 1000);
  png_set_chunk_malloc_max(
      png, static_cast<png_alloc_size_t>(std::clamp<int64_t>((io.Length + 1) * 1032, 64 << 10, 8 << 20)));
  png_set_sig_bytes(png, 0);
  png_read_info(png, pinfo);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(png, pinfo, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
  if (!BaseImage_AdmitDecode(width, height, 0) || ImageBytes(width, height, 4) < 0) png_error(png, "Too large");
  png_set_strip_16(png);
  png_set_packing(png);
  png_set_packswap(png);
  png_set_bgr(png);
  const int passes = interlace != PNG_INTERLACE_NONE ? png_set_interlace_handling(png) : 1;
  png_read_update_info(png, pinfo);
  const size_t rowBytes = png_get_rowbytes(png, pinfo);
  if (rowBytes < width) png_error(png, "Bad rows");
  const int64_t blockBytes = static_cast<int64_t>(rowBytes) * height;
  // Inflating gives at most 1032 bytes a byte, unpacking small samples 8 more.
  if (blockBytes > BASEIMAGE_MAX_BYTES || blockBytes > (io.Length + 1) * 1032 * 8) png_error(png, "Too large");
  const bool hasTrns = png_get_valid(png, pinfo, PNG_INFO_tRNS) != 0;

  if (!sizeOnly) {
    // libpng's block, our copy of it and, for keyed and gray-alpha images, the 32-bit result.
    if (!BaseImage_AdmitDecode(width, height, blockBytes * 2 + int64_t{width} * 4 * height)) png_error(png, "Too large");
    rowPointers = static_cast<png_bytep*>(VZ_ALLOC(kModule, sizeof(png_bytep) * height));
    libBlock = static_cast<png_bytep>(png_malloc(png, static_cast<png_alloc_size_t>(blockBytes)));
    if (rowPointers == nullptr) png_error(png, "No memory");
    for (png_uint_32 y = 0; y < height; ++y) rowPointers[y] = libBlock + rowBytes * y;
    for (int pass = 0; pass < passes; ++pass)
      for (png_uint_32 y = 0; y < height; ++y) {
        if (y % kRowsBetweenLooks == 0 && BaseImage_DecodeEndPending()) png_error(png, "Ended");
        png_read_row(png, rowPointers[y], nullptr);
      }
    own = static_cast<uint8_t*>(VZ_ALLOC(kModule, static_cast<size_t>(blockBytes)));
    if (own == nullptr) png_error(png, "No memory");
    std::memcpy(own, libBlock, static_cast<size_t>(blockBytes));
    png_free(png, libBlock);
    libBlock = nullptr;
    BaseImage_DecodeGiveBack(blockBytes);
    VZ_FREE(rowPointers);
    rowPointers = nullptr;
    png_read_end(png, nullptr);
  }
  image->Width = static_cast<int32_t>(width);
  image->Height = static_cast<int32_t>(height);
  image->Pitch = static_cast<int32_t>(rowBytes);
  image->Pixels = own;

  // Keyed gray and RGB images, and gray with alpha, become 32-bit ARGB.
  png_bytep trnsAlpha = nullptr;
  int trnsCount = 0;
  png_color_16p key = nullptr;
  if (hasTrns) png_get_tRNS(png, pinfo, &trnsAlpha, &trnsCount, &key);
  bool converted = false;  // the 32-bit result charged beside the block is made
  auto toArgb = [&](int kind) {
    image->Pitch = static_cast<int32_t>(width) * 4;
    BaseImage_MakeColorFormatARGB8(&image->Format);
    if (sizeOnly) return;
    uint8_t* out = static_cast<uint8_t*>(VZ_ALLOC(kModule, static_cast<size_t>(int64_t{width} * 4 * height)));
    if (out == nullptr) png_error(png, "No memory");
    const uint8_t kGray = static_cast<uint8_t>(key == nullptr ? 0 : depth == 16 ? key->gray >> 8 : key->gray);
    for (png_uint_32 y = 0; y < height; ++y) {
      const uint8_t* s = own + rowBytes * y;
      uint8_t* d = out + int64_t{width} * 4 * y;
      for (png_uint_32 x = 0; x < width; ++x, d += 4) {
        if (kind == 0) {  // gray with alpha
          d[0] = d[1] = d[2] = s[x * 2], d[3] = s[x * 2 + 1];
        } else if (kind == 1) {  // keyed RGB (stored blue first)
          const uint8_t b = s[x * 3], g = s[x * 3 + 1], r = s[x * 3 + 2];
          d[0] = b, d[1] = g, d[2] = r;
          const bool match = depth == 16 ? (r == key->red >> 8 && g == key->green >> 8 && b == key->blue >> 8)
                                          : (r == key->red && g == key->green && b == key->blue);
          d[3] = match ? 0 : 255;
        } else {  // keyed gray: the raw sample before scaling
          const uint8_t raw = s[x];
          const int scale = depth == 1 ? 255 : depth == 2 ? 85 : depth == 4 ? 17 : 1;
          d[0] = d[1] = d[2] = static_cast<uint8_t>(raw * scale);
          d[3] = raw == kGray ? 0 : 255;
        }
      }
    }
    VZ_FREE(own);
    own = out;
    image->Pixels = out;
    BaseImage_DecodeGiveBack(blockBytes);
    converted = true;
  };
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    BaseImage_MakeColorFormatPalette(&image->Format);
    png_colorp palette = nullptr;
    int count = 0;
    png_get_PLTE(png, pinfo, &palette, &count);
    if (count > 256) count = 256;
    for (int i = 0; i < count; ++i)
      image->Format.Palette[i] = COLOR_PALETTE_ENTRY{palette[i].blue, palette[i].green, palette[i].red, 0};
    if (hasTrns) {
      for (int i = 0; i < count; ++i) image->Format.Palette[i].Alpha = i < trnsCount ? trnsAlpha[i] : 255;
      image->Format.AlphaBits = 8;
      image->Format.AlphaShift = 24;
      image->Format.AlphaMask = 0xFF000000u;
    }
  } else if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    toArgb(0);
  } else if (colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_RGB_ALPHA) {
    if (png_get_channels(png, pinfo) == 4) BaseImage_MakeColorFormatARGB8(&image->Format);
    else if (hasTrns && key) toArgb(1);
    else BaseImage_MakeColorFormatFullColor(&image->Format);
  } else {  // gray
    if (hasTrns && key) {
      toArgb(2);
    } else {
      BaseImage_MakeColorFormatGray(&image->Format);
      const int scale = depth == 1 ? 255 : depth == 2 ? 85 : depth == 4 ? 17 : 1;
      if (!sizeOnly && scale != 1)
        for (int64_t i = 0; i < blockBytes; ++i) own[i] = static_cast<uint8_t>(own[i] * scale);
    }
  }
  if (!sizeOnly && !converted) BaseImage_DecodeGiveBack(int64_t{width} * 4 * height);
  png_destroy_read_struct(&png, &pinfo, nullptr);
  return 0;
}

namespace {

// The most bytes of samples a TIFF's pixel may decode from: four samples of 32 bits, more than
// libtiff converts (16 bits a sample) for a picture with alpha. Every byte is decoded and thrown
// away for the few the picture keeps, so a file of a megabyte declaring sixteen samples of 16 bits
// would make the player inflate a gigabyte.
constexpr int64_t kMostTiffSampleBytes = 16;
// The most a strip of one plane may unpack to where libtiff reads strips whole (planes apart,
// subsampled YCbCr): each is one call that looks at nothing, and writers cut far smaller strips
// (libtiff's own aim at 8 KiB).
constexpr int64_t kMostTiffStripBytes = int64_t{16} << 20;

// libtiff's pixels (red in the low byte, alpha in the high one) as the picture's blue, green, red,
// alpha, in place; the row turned end for end when the file's rows run right to left.
void TiffRowToBgra(uint32_t* row, uint32_t width, bool reverse) {
  if (reverse) std::reverse(row, row + width);
  uint8_t* d = reinterpret_cast<uint8_t*>(row);
  for (uint32_t x = 0; x < width; ++x, d += 4) {
    const uint32_t v = row[x];
    d[0] = static_cast<uint8_t>(v >> 16), d[1] = static_cast<uint8_t>(v >> 8);
    d[2] = static_cast<uint8_t>(v), d[3] = static_cast<uint8_t>(v >> 24);
  }
}

// Decodes the picture into `pixels` (width x 4 bytes a row, the top row first): true when it was.
// Rows are read one at a time and converted by libtiff's own routines, so the player never holds a
// strip whole; the layouts libtiff converts only a strip at a time (planes stored apart,
// subsampled YCbCr) are read by strips, each charged before libtiff allocates it. `work` is what
// was charged for libtiff's buffers, held until the file is closed. A row or strip libtiff cannot
// decode (a file cut short, damaged data) keeps what was decoded of it and the rest black, as
// libtiff's strip reader leaves it.
bool DecodeTiff(TIFF* tiff, int64_t length, uint32_t width, uint32_t height, uint32_t rowsPerStrip, uint8_t* pixels,
                int64_t* work) {
  char message[1024];
  TIFFRGBAImage img;
  if (!TIFFRGBAImageBegin(&img, tiff, 0, message)) return false;
  // Rows run from the top left unless the file says otherwise.
  const uint16_t orientation = img.orientation;
  const bool bottomUp = orientation == ORIENTATION_BOTLEFT || orientation == ORIENTATION_BOTRIGHT ||
                        orientation == ORIENTATION_LEFTBOT || orientation == ORIENTATION_RIGHTBOT;
  const bool rightToLeft = orientation == ORIENTATION_TOPRIGHT || orientation == ORIENTATION_BOTRIGHT ||
                           orientation == ORIENTATION_RIGHTTOP || orientation == ORIENTATION_RIGHTBOT;
  uint16_t subX = 1, subY = 1;
  if (img.photometric == PHOTOMETRIC_YCBCR) TIFFGetFieldDefaulted(tiff, TIFFTAG_YCBCRSUBSAMPLING, &subX, &subY);
  const bool byRows = img.isContig && subX == 1 && subY == 1;
  const int64_t scanline = static_cast<int64_t>(TIFFScanlineSize64(tiff));
  const int64_t rowBytes = scanline * (img.isContig ? 1 : img.samplesperpixel);
  bool ok = scanline > 0;
  if (ok && rowBytes > kMostTiffSampleBytes * width) {
    char why[160];
    std::snprintf(why, sizeof(why),
                  "its TIFF pixels decode from %lld bytes of samples each, more than the %lld a picture's take",
                  static_cast<long long>((rowBytes + width - 1) / width), static_cast<long long>(kMostTiffSampleBytes));
    BaseImage_RefuseDecode(why);
    ok = false;
  }
  // What libtiff reads of the file at once: a strip's packed bytes, never more than the file. (With
  // the samples bounded, a picture has at most 128 strips a row.)
  uint64_t packed = 0;
  for (uint32_t i = 0, n = ok ? TIFFNumberOfStrips(tiff) : 0; ok && i < n; ++i) {
    if (i % 65536 == 0 && BaseImage_DecodeEndPending()) ok = false;
    else packed = std::max<uint64_t>(packed, TIFFGetStrileByteCount(tiff, i));
  }
  packed = std::min<uint64_t>(packed, static_cast<uint64_t>(length));
  if (ok && byRows) {
    ok = BaseImage_AdmitDecode(width, height, static_cast<int64_t>(packed) + scanline);
    if (ok) *work = static_cast<int64_t>(packed) + scanline;
    uint8_t* row = ok ? static_cast<uint8_t*>(VZ_ALLOC_ZERO(kModule, static_cast<size_t>(scanline))) : nullptr;
    ok = row != nullptr;
    bool damaged = false, ended = false;
    for (uint32_t r = 0; ok && r < height; ++r) {
      if (r % kRowsBetweenLooks == 0 && BaseImage_DecodeEndPending()) {
        ended = true;
        break;
      }
      // After a row that failed, each row starts black, not as the row before.
      if (damaged) std::memset(row, 0, static_cast<size_t>(scanline));
      if (TIFFReadScanline(tiff, row, r, 0) < 0) damaged = true;
      const uint32_t y = bottomUp ? height - 1 - r : r;
      uint32_t* out = reinterpret_cast<uint32_t*>(pixels + int64_t{y} * width * 4);
      (*img.put.contig)(&img, out, 0, y, width, 1, 0, 0, row);
      TiffRowToBgra(out, width, rightToLeft);
    }
    ok = ok && !ended;
    VZ_FREE(row);
  } else if (ok) {
    // libtiff's strip of every plane it reads: three, or four with alpha, when they lie apart,
    // whatever the samples.
    const int64_t plane = static_cast<int64_t>(TIFFVStripSize64(tiff, rowsPerStrip));
    const int64_t strip = plane * (img.isContig ? 1 : img.alpha ? 4 : 3);
    if (plane > kMostTiffStripBytes) {
      static const std::string why = "its TIFF strips each unpack to more than the " +
                                     std::to_string(kMostTiffStripBytes >> 20) + " MiB the player decodes at once";
      BaseImage_RefuseDecode(why.c_str());
      ok = false;
    }
    ok = ok && strip > 0 && BaseImage_AdmitDecode(width, height, static_cast<int64_t>(packed) + strip);
    if (ok) *work = static_cast<int64_t>(packed) + strip;
    TIFFRGBAImageEnd(&img);
    // Each strip lands where its rows belong, turned upside down as libtiff hands it out (the file's
    // first strip at the bottom when its rows run upwards).
    for (uint32_t top = 0; ok && top < height; top += rowsPerStrip) {
      const uint32_t k = std::min(rowsPerStrip, height - top);
      uint32_t* out = reinterpret_cast<uint32_t*>(pixels + int64_t{bottomUp ? height - top - k : top} * width * 4);
      if (BaseImage_DecodeEndPending() || !TIFFReadRGBAStrip(tiff, top, out)) {
        ok = false;
        break;
      }
      for (uint32_t i = 0; i < k / 2; ++i)
        std::swap_ranges(out + int64_t{i} * width, out + int64_t{i + 1} * width, out + int64_t{k - 1 - i} * width);
      for (uint32_t i = 0; i < k; ++i) TiffRowToBgra(out + int64_t{i} * width, width, false);
    }
    return ok;
  }
  TIFFRGBAImageEnd(&img);
  return ok;
}

}  // namespace

int CLib_LoadTIFF(STREAM_SOURCE* stream, BASEIMAGE* image, int sizeOnly) {
  TIFF_CLIENT_DATA client;
  client.Stream = stream;
  const int64_t first = stream->Funcs.Tell(stream->Data);
  stream->Funcs.Seek(stream->Data, 0, 2);
  client.Length = stream->Funcs.Tell(stream->Data);
  stream->Funcs.Seek(stream->Data, first, 0);
  uint8_t order[2];
  if (!ImageStream_Read(stream, order, 2) || order[0] != order[1] || (order[0] != 'I' && order[0] != 'M')) return -1;
  stream->Funcs.Seek(stream->Data, -2, 1);
  if (!TiffLibrary()) return -1;

  TIFFErrorHandler oldError = TIFFSetErrorHandler(nullptr), oldWarning = TIFFSetWarningHandler(nullptr);
  TIFF* tiff = TIFFClientOpen("Read", "r", &client, CLib_TiffRead, CLib_TiffWrite, CLib_TiffSeek, CLib_TiffClose,
                              CLib_TiffSize, CLib_TiffMap, CLib_TiffUnmap);
  int result = -1;
  uint8_t* pixels = nullptr;
  int64_t work = 0;
  if (tiff != nullptr) {
    uint32_t width = 0, height = 0, rowsPerStrip = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    // Without the tag the whole image is one strip; a larger value holds no more than the image.
    if (!TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip) || rowsPerStrip > height) rowsPerStrip = height;
    if (rowsPerStrip == 0) rowsPerStrip = 1;
    // Deflate gives at most 1032 bytes a byte and a 1-bit sample becomes 32 bits: a larger claim
    // cannot be met by the data and is refused before the pixels are allocated. The size is
    // bounded before it is compared, so neither side can overflow.
    const int64_t bytes = BaseImage_AdmitDecode(width, height, 0) ? ImageBytes(width, height, 4) : -1;
    const bool fits = bytes >= 0 && bytes / 4 <= (std::min(client.Length, BASEIMAGE_MAX_BYTES) + 1) * 1032 * 32;
    if (fits && !TIFFIsTiled(tiff)) {
      image->Width = static_cast<int32_t>(width);
      image->Height = static_cast<int32_t>(height);
      image->Pitch = static_cast<int32_t>(width) * 4;
      BaseImage_MakeColorFormatARGB8(&image->Format);
      result = 0;
      if (!sizeOnly && !BaseImage_AdmitDecode(width, height, bytes)) result = -1;
      if (result == 0 && !sizeOnly) {
        pixels = static_cast<uint8_t*>(VZ_ALLOC(kModule, static_cast<size_t>(bytes)));
        if (pixels == nullptr || !DecodeTiff(tiff, client.Length, width, height, rowsPerStrip, pixels, &work))
          result = -1;
      }
    }
    TIFFClose(tiff);
    BaseImage_DecodeGiveBack(work);
  }
  TIFFSetErrorHandler(oldError);
  TIFFSetWarningHandler(oldWarning);
  if (result != 0) {
    VZ_FREE(pixels);
    image->Pixels = nullptr;
    return -1;
  }
  image->Pixels = pixels;
  return 0;
}

int CLib_SaveJPEG(const char16_t* path, const char* pathChar, const BASEIMAGE* image, int quality, int) {
  char16_t buffer[1024 / sizeof(char16_t)];
  const char16_t* target = ResolvePath(path, pathChar, buffer, sizeof(buffer));
  if (target == nullptr || image->Pixels == nullptr || ImageBytes(image->Width, image->Height, 4) < 0) return -1;
  ImageFileWriter file;
  if (!file.Open(target)) return -1;
  jpeg_compress_struct info;
  JPEG_ERROR error;
  std::memset(&info, 0, sizeof(info));
  info.err = jpeg_std_error(&error.Manager);
  error.Manager.error_exit = CLib_JpegErrorExit;
  uint8_t** volatile rows = nullptr;
  if (setjmp(error.Recovery)) {
    jpeg_destroy_compress(&info);
    FreeRows(rows, image->Height);
    return file.Fail();
  }
  jpeg_CreateCompress(&info, JPEG_LIB_VERSION, sizeof(info));
  JPEG_DESTINATION* dest = static_cast<JPEG_DESTINATION*>(
      (*info.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&info), JPOOL_PERMANENT, sizeof(JPEG_DESTINATION)));
  info.dest = &dest->Manager;
  dest->Manager.init_destination = CLib_JpegInitDestination;
  dest->Manager.empty_output_buffer = CLib_JpegEmptyOutput;
  dest->Manager.term_destination = CLib_JpegTermDestination;
  dest->File = &file;
  dest->Failed = false;
  info.image_width = static_cast<JDIMENSION>(image->Width);
  info.image_height = static_cast<JDIMENSION>(image->Height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  rows = MakeRows(image, 3);
  if (rows == nullptr) {
    jpeg_destroy_compress(&info);
    return file.Fail();
  }
  jpeg_write_scanlines(&info, rows, static_cast<JDIMENSION>(image->Height));
  jpeg_finish_compress(&info);
  const bool failed = dest->Failed;
  jpeg_destroy_compress(&info);
  FreeRows(rows, image->Height);
  return failed ? file.Fail() : file.Close();
}

namespace {

// Writes the image as PNG to `t`: 0, or -1.
int WritePNG(PNG_WRITE_TARGET* t, const BASEIMAGE* image, int compressionLevel) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop pinfo = png ? png_create_info_struct(png) : nullptr;
  if (pinfo == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return -1;
  }
  uint8_t** volatile rows = nullptr;
  if (setjmp(*png_set_longjmp_fn(png, longjmp, sizeof(jmp_buf)))) {
    png_destroy_write_struct(&png, &pinfo);
    FreeRows(rows, image->Height);
    return -1;
  }
  const int channels = image->Format.AlphaBits != 0 ? 4 : 3;
  png_set_write_fn(png, t, CLib_PngWriteData, CLib_PngFlush);
  png_set_filter(png, 0, PNG_ALL_FILTERS);
  png_set_compression_level(png, compressionLevel);
  png_set_IHDR(png, pinfo, static_cast<png_uint_32>(image->Width), static_cast<png_uint_32>(image->Height), 8,
               channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, pinfo);
  rows = MakeRows(image, channels);
  if (rows == nullptr) png_error(png, "No memory");
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &pinfo);
  FreeRows(rows, image->Height);
  return t->Failed ? -1 : 0;
}

}  // namespace

int CLib_SavePNG(const char16_t* path, const char* pathChar, const BASEIMAGE* image, int compressionLevel) {
  char16_t buffer[1024 / sizeof(char16_t)];
  const char16_t* target = ResolvePath(path, pathChar, buffer, sizeof(buffer));
  if (target == nullptr || image->Pixels == nullptr || ImageBytes(image->Width, image->Height, 4) < 0) return -1;
  ImageFileWriter file;
  if (!file.Open(target)) return -1;
  PNG_WRITE_TARGET t{&file, nullptr, false};
  return WritePNG(&t, image, compressionLevel) == 0 ? file.Close() : file.Fail();
}

int CLib_EncodePNG(const BASEIMAGE* image, int compressionLevel, std::string* bytes) {
  if (bytes == nullptr || image->Pixels == nullptr || ImageBytes(image->Width, image->Height, 4) < 0) return -1;
  bytes->clear();
  PNG_WRITE_TARGET t{nullptr, bytes, false};
  return WritePNG(&t, image, compressionLevel);
}

uint32_t CLib_Remainder64(const void* record, uint32_t divisor) {
  uint64_t value;
  std::memcpy(&value, record, sizeof(value));
  return divisor == 0 ? 0 : static_cast<uint32_t>(value % divisor);
}

}  // namespace VuZor
