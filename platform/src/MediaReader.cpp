// The media reader over FFmpeg's libavformat, libavcodec, libswscale and libswresample.
#include "vzplat/MediaReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "Beneath.h"

#include "vzplat/LazyLibrary.h"
#include "vzplat/WinUser.h"

namespace {

// FFmpeg's libraries, with the seventy or so codec, network and font libraries they pull in.
void* AvLibrary(int which) {
  static void* const libraries[5] = {
      vzplat::Lazy_Open({"libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR)}),
      vzplat::Lazy_Open({"libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR)}),
      vzplat::Lazy_Open({"libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR)}),
      vzplat::Lazy_Open({"libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR)}),
      vzplat::Lazy_Open({"libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR)})};
  return libraries[which];
}

bool AvLoaded() {
  static const bool loaded = [] {
    if (!(AvLibrary(0) && AvLibrary(1) && AvLibrary(2) && AvLibrary(3) && AvLibrary(4))) return false;
    // Damaged files are the library's to report: the decoders' own complaints go nowhere.
    if (auto setLevel = reinterpret_cast<void (*)(int)>(vzplat::Lazy_Symbol({AvLibrary(0)}, "av_log_set_level")))
      setLevel(AV_LOG_QUIET);
    // No block of the libraries passes what a plane of the largest movie picture takes (16 bits a
    // sample): a stream a container names only in its packets is decoded by the search for its
    // parameters before its size can be measured, and a hostile one then fails at its first plane.
    if (auto maxAlloc = reinterpret_cast<void (*)(size_t)>(vzplat::Lazy_Symbol({AvLibrary(0)}, "av_max_alloc")))
      maxAlloc(size_t{32} << 20);
    return true;
  }();
  return loaded;
}

void* AvSymbol(const char* name) {
  return vzplat::Lazy_Symbol({AvLibrary(0), AvLibrary(1), AvLibrary(2), AvLibrary(3), AvLibrary(4)}, name);
}

}  // namespace

#define VZ_AV(name) VZ_LAZY(AvSymbol, name)
#define av_channel_layout_default(...) VZ_AV(av_channel_layout_default)(__VA_ARGS__)
#define av_buffer_pool_get(...) VZ_AV(av_buffer_pool_get)(__VA_ARGS__)
#define av_buffer_pool_init(...) VZ_AV(av_buffer_pool_init)(__VA_ARGS__)
#define av_buffer_pool_uninit(...) VZ_AV(av_buffer_pool_uninit)(__VA_ARGS__)
#define av_buffer_unref(...) VZ_AV(av_buffer_unref)(__VA_ARGS__)
#define av_find_best_stream(...) VZ_AV(av_find_best_stream)(__VA_ARGS__)
#define av_frame_alloc(...) VZ_AV(av_frame_alloc)(__VA_ARGS__)
#define av_frame_free(...) VZ_AV(av_frame_free)(__VA_ARGS__)
#define av_frame_get_buffer(...) VZ_AV(av_frame_get_buffer)(__VA_ARGS__)
#define av_frame_unref(...) VZ_AV(av_frame_unref)(__VA_ARGS__)
#define av_free(...) VZ_AV(av_free)(__VA_ARGS__)
#define av_freep(...) VZ_AV(av_freep)(__VA_ARGS__)
#define av_malloc(...) VZ_AV(av_malloc)(__VA_ARGS__)
#define av_packet_alloc(...) VZ_AV(av_packet_alloc)(__VA_ARGS__)
#define av_packet_free(...) VZ_AV(av_packet_free)(__VA_ARGS__)
#define av_packet_unref(...) VZ_AV(av_packet_unref)(__VA_ARGS__)
#define av_read_frame(...) VZ_AV(av_read_frame)(__VA_ARGS__)
#define av_rescale_q(...) VZ_AV(av_rescale_q)(__VA_ARGS__)
#define av_rescale_rnd(...) VZ_AV(av_rescale_rnd)(__VA_ARGS__)
#define av_dict_set(...) VZ_AV(av_dict_set)(__VA_ARGS__)
#define av_dict_free(...) VZ_AV(av_dict_free)(__VA_ARGS__)
#define av_dict_set_int(...) VZ_AV(av_dict_set_int)(__VA_ARGS__)
#define av_image_get_buffer_size(...) VZ_AV(av_image_get_buffer_size)(__VA_ARGS__)
#define av_seek_frame(...) VZ_AV(av_seek_frame)(__VA_ARGS__)
#define avcodec_align_dimensions2(...) VZ_AV(avcodec_align_dimensions2)(__VA_ARGS__)
#define avcodec_alloc_context3(...) VZ_AV(avcodec_alloc_context3)(__VA_ARGS__)
#define avcodec_default_get_buffer2(...) VZ_AV(avcodec_default_get_buffer2)(__VA_ARGS__)
#define avcodec_flush_buffers(...) VZ_AV(avcodec_flush_buffers)(__VA_ARGS__)
#define avcodec_free_context(...) VZ_AV(avcodec_free_context)(__VA_ARGS__)
#define avcodec_open2(...) VZ_AV(avcodec_open2)(__VA_ARGS__)
#define avcodec_parameters_to_context(...) VZ_AV(avcodec_parameters_to_context)(__VA_ARGS__)
#define avcodec_receive_frame(...) VZ_AV(avcodec_receive_frame)(__VA_ARGS__)
#define avcodec_send_packet(...) VZ_AV(avcodec_send_packet)(__VA_ARGS__)
#define avformat_alloc_context(...) VZ_AV(avformat_alloc_context)(__VA_ARGS__)
#define avformat_close_input(...) VZ_AV(avformat_close_input)(__VA_ARGS__)
#define avformat_find_stream_info(...) VZ_AV(avformat_find_stream_info)(__VA_ARGS__)
#define avformat_open_input(...) VZ_AV(avformat_open_input)(__VA_ARGS__)
#define avio_alloc_context(...) VZ_AV(avio_alloc_context)(__VA_ARGS__)
#define avio_context_free(...) VZ_AV(avio_context_free)(__VA_ARGS__)
#define avio_seek(...) VZ_AV(avio_seek)(__VA_ARGS__)
#define swr_alloc_set_opts2(...) VZ_AV(swr_alloc_set_opts2)(__VA_ARGS__)
#define swr_convert(...) VZ_AV(swr_convert)(__VA_ARGS__)
#define swr_free(...) VZ_AV(swr_free)(__VA_ARGS__)
#define swr_init(...) VZ_AV(swr_init)(__VA_ARGS__)
#define sws_scale(...) VZ_AV(sws_scale)(__VA_ARGS__)
#define sws_freeContext(...) VZ_AV(sws_freeContext)(__VA_ARGS__)
#define sws_getCachedContext(...) VZ_AV(sws_getCachedContext)(__VA_ARGS__)

namespace {

constexpr AVRational k100ns = {1, 10000000};

// Any further file a demuxer would open beside the one it reads (a playlist's segments, a list's
// members, a QuickTime file's references, an image sequence): none. A movie file names no file: it
// is read alone, from what the caller opened, and never reaches a file the caller did not check.
int OpenNothing(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// The demuxer of a context over the caller's I/O, which it does not close; false when it cannot be
// made. `name` serves its guess of the format by the file's extension.
bool OpenInput(AVFormatContext** format, AVIOContext* io, const char* name, AVDictionary* options) {
  *format = avformat_alloc_context();
  if (!*format) return false;
  (*format)->pb = io;
  (*format)->flags |= AVFMT_FLAG_CUSTOM_IO;
  (*format)->io_open = OpenNothing;
  // Demuxers that open a nested demuxer of their own (a list of files) hand it their protocols, not
  // the opener above: it gets none, as no protocol bears that name.
  av_dict_set(&options, "protocol_whitelist", "none", 0);
  const bool opened = avformat_open_input(format, name, nullptr, &options) == 0;
  av_dict_free(&options);
  return opened;
}

// The demuxer, the decoder of one stream and the frame it last gave.
struct Decoding {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int stream = -1;
  bool draining = false;
  uint32_t refused[2] = {0, 0};  // the declared picture of a video stream past the movie bound

  // Whether a stream's declared picture may be decoded. A size not yet known passes: the decoders'
  // pixel limit bounds it. A cover picture is no movie: its decoder alone refuses it past the bound.
  bool SizeAllowed(const AVStream* s) {
    const AVCodecParameters* p = s->codecpar;
    if (p->codec_type != AVMEDIA_TYPE_VIDEO || (s->disposition & AV_DISPOSITION_ATTACHED_PIC) ||
        VzPlat_MovieSizeAllowed(uint32_t(std::max(p->width, 0)), uint32_t(std::max(p->height, 0))))
      return true;
    refused[0] = uint32_t(p->width);
    refused[1] = uint32_t(p->height);
    return false;
  }
  bool SizesAllowed() {
    for (unsigned i = 0; i < format->nb_streams; ++i)
      if (!SizeAllowed(format->streams[i])) return false;
    return true;
  }

  // The best stream of the type and its decoder: true when both exist; `accept` may refuse the
  // container and codec before the decoder opens, `setUp` sees the decoder's context before it
  // opens. threads 0: as many as pay.
  bool Open(AVMediaType type, int threads = 0, bool (*accept)(const AVFormatContext*, AVCodecID) = nullptr,
            void (*setUp)(AVCodecContext*, void*) = nullptr, void* user = nullptr) {
    // The search for the streams' parameters decodes a frame of each: sizes a header declares are
    // measured before it, and every frame it decodes is bounded by the decoders' pixel limit. A
    // stream a container finds only among its packets (a program stream's) gets no limit there.
    if (!SizesAllowed()) return false;
    std::vector<AVDictionary*> limits(format->nb_streams, nullptr);
    for (AVDictionary*& l : limits) av_dict_set_int(&l, "max_pixels", int64_t(VZPLAT_MOVIE_MAX_PIXELS), 0);
    const int searched = avformat_find_stream_info(format, limits.empty() ? nullptr : limits.data());
    for (AVDictionary*& l : limits) av_dict_free(&l);
    if (searched < 0 || !SizesAllowed()) return false;
    const AVCodec* decoder = nullptr;
    stream = av_find_best_stream(format, type, -1, -1, &decoder, 0);
    if (stream < 0 || !decoder) return false;
    if (accept && !accept(format, decoder->id)) return false;
    codec = avcodec_alloc_context3(decoder);
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (!codec || !packet || !frame || avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) < 0)
      return false;
    codec->thread_count = threads;
    codec->max_pixels = int64_t(VZPLAT_MOVIE_MAX_PIXELS);
    if (setUp) setUp(codec, user);
    return avcodec_open2(codec, decoder, nullptr) == 0;
  }
  // The next frame of the stream: 1, 0 at its end, -1 on an error.
  int Next() {
    for (;;) {
      if (vzplat::Process_EndPending()) return -1;
      const int r = avcodec_receive_frame(codec, frame);
      if (r == 0) return 1;
      if (r == AVERROR_EOF) return 0;
      if (r != AVERROR(EAGAIN)) return -1;
      if (draining) return 0;
      const int read = av_read_frame(format, packet);
      if (read < 0) {
        draining = true;
        avcodec_send_packet(codec, nullptr);
        continue;
      }
      if (packet->stream_index == stream) avcodec_send_packet(codec, packet);
      av_packet_unref(packet);
    }
  }
  int64_t StartTime() const {
    const int64_t start = format->streams[stream]->start_time;
    return start == AV_NOPTS_VALUE ? 0 : start;
  }
  // To the key frame at or before a time in the stream's units.
  int Seek(int64_t ts) {
    if (av_seek_frame(format, stream, ts + StartTime(), AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(format, stream, ts + StartTime(), AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0)
      return -1;
    avcodec_flush_buffers(codec);
    draining = false;
    return 0;
  }
  void Close() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }
};

}  // namespace

struct VZPLAT_MEDIA_READER {
  std::string file;
  int fd = -1;  // the movie file, read through `io` alone
  int64_t size = 0;
  int64_t position = 0;
  AVIOContext* io = nullptr;
  Decoding d;
  bool held = false;  // d.frame holds the next sample, decoded by a seek
  int64_t period = 0;     // one frame (100 ns); 0 when the file names no rate
  int64_t frameTime = 0;  // d.frame's (100 ns from the stream's start)
  int64_t nextTime = -1;  // where a frame without a time stamp starts; -1 unknown (after a seek)
  VZPLAT_MEDIA_INFO info{};
  SwsContext* sws = nullptr;
  AVFrame* converted = nullptr;
  std::vector<uint8_t> picture;
  // Frames of the stream's size decode straight into blocks laid out as a sample is handed out (the
  // first layout the movie player looks for: Y pitch the width to 16, Y rows the height to 32, U and
  // V pitch half the width to 8, rows half the height to 16), so such a frame is handed out as it
  // is, without a copy. The decoder's frame threads take the blocks from the pool.
  struct Block {
    int width = 0, height = 0;
    int yPitch = 0, yRows = 0, cPitch = 0, cRows = 0;
    size_t size = 0;  // the three planes
    AVBufferPool* pool = nullptr;
  } block;
  // What the decoder may hold for pictures as the caller has taken it, and the frame that would have
  // taken more; the decoder's threads ask for frames at once.
  std::mutex growLock;
  int64_t granted = 0;
  VZPLAT_MEDIA_GROW grow = nullptr;
  void* growUser = nullptr;
  uint32_t grownRefused[2] = {0, 0};
  int64_t grownBytes = 0;
  std::atomic<bool> grownStop{false};  // a frame was refused: nothing more is read
};

namespace {

int RoundUp(int value, int step) { return (value + step - 1) / step * step; }

// What the decoder and the reader hold for pictures at most, for frames of a layout and size: the
// frames a decoder keeps for reference (H.264's and HEVC's sixteen), one in each of its threads and
// the one handed out, each over its coded blocks; and the reader's copy and scaled frame, each 4:2:0.
int64_t HeldBytes(AVPixelFormat format, int width, int height, int threads) {
  constexpr int kMostReferenceFrames = 16;
  width = (width + 63) & ~63, height = (height + 63) & ~63;
  int64_t frame = av_image_get_buffer_size(format, width, height, 1);
  if (frame <= 0) frame = 3 * int64_t(width) * height;  // a layout not known yet: as 4:4:4
  const int frames = kMostReferenceFrames + std::max(threads, 1) + 1;
  return frames * frame + 3 * int64_t(width) * height;
}

// Whether the decoder may make a frame: within the movie bound, and what it then holds taken from
// the caller before the frame is made, when it is more than was granted.
bool FrameAdmitted(VZPLAT_MEDIA_READER* r, const AVCodecContext* c, const AVFrame* f) {
  const int64_t needed = HeldBytes(static_cast<AVPixelFormat>(f->format), f->width, f->height, c->thread_count);
  std::lock_guard<std::mutex> lock(r->growLock);
  // A movie that is ending takes nothing more for frames it will not show.
  if (r->grownStop) return false;
  if (VzPlat_MovieSizeAllowed(uint32_t(std::max(f->width, 0)), uint32_t(std::max(f->height, 0))) &&
      (needed <= r->granted || (r->grow && r->grow(r->growUser, needed - r->granted, uint32_t(f->width),
                                                    uint32_t(f->height))))) {
    r->granted = std::max(r->granted, needed);
    return true;
  }
  if (r->grownRefused[0] == 0) {
    r->grownRefused[0] = uint32_t(f->width), r->grownRefused[1] = uint32_t(f->height);
    r->grownBytes = needed;
  }
  r->grownStop = true;
  return false;
}

// A frame the decoder asks for, once admitted: a block of the pool when the block's layout meets what
// the decoder needs of this frame (its coded size within the planes, each plane's pitch and start
// aligned as the decoder reads them), else the decoder's own buffers.
int GetFrameBuffer(AVCodecContext* c, AVFrame* f, int flags) {
  auto* r = static_cast<VZPLAT_MEDIA_READER*>(c->opaque);
  if (!FrameAdmitted(r, c, f)) return AVERROR(ENOMEM);
  const VZPLAT_MEDIA_READER::Block& b = r->block;
  if (b.pool && f->format == AV_PIX_FMT_YUV420P && (c->codec->capabilities & AV_CODEC_CAP_DR1)) {
    int w = f->width, h = f->height, align[AV_NUM_DATA_POINTERS] = {};
    avcodec_align_dimensions2(c, &w, &h, align);
    // H.264's decoder asks for two rows more than it writes: its chroma prediction may read one row
    // past a plane, which here lands in the next plane or the block's padding.
    const int rows = h - (c->codec_id == AV_CODEC_ID_H264 ? 2 : 0);
    bool fits = b.yPitch >= w && b.yRows >= rows && b.cPitch >= (w + 1) / 2 && b.cRows >= (rows + 1) / 2;
    for (int i = 0; i < 3 && fits; ++i) fits = align[i] > 0 && (i == 0 ? b.yPitch : b.cPitch) % align[i] == 0;
    if (fits) {
      f->buf[0] = av_buffer_pool_get(b.pool);
      if (!f->buf[0]) return AVERROR(ENOMEM);
      uint8_t* p = f->buf[0]->data;
      if (reinterpret_cast<uintptr_t>(p) % align[0] == 0) {
        f->data[0] = p;
        f->data[1] = p + size_t(b.yPitch) * b.yRows;
        f->data[2] = f->data[1] + size_t(b.cPitch) * b.cRows;
        f->linesize[0] = b.yPitch;
        f->linesize[1] = f->linesize[2] = b.cPitch;
        f->extended_data = f->data;
        return 0;
      }
      av_buffer_unref(&f->buf[0]);
    }
  }
  return avcodec_default_get_buffer2(c, f, flags);
}

void UseBlocks(AVCodecContext* c, void* user) {
  auto* r = static_cast<VZPLAT_MEDIA_READER*>(user);
  // Every frame is asked for here, whether a block takes it or not.
  c->opaque = r;
  c->get_buffer2 = GetFrameBuffer;
#if LIBAVCODEC_VERSION_MAJOR < 60
  // Before version 60 the frame threads pass a caller's own callback to the thread that feeds them
  // and wait for it there, unless told that it may run on theirs (it may: the pool and the reader's
  // reckoning have their own locks). The field is deprecated because from version 60 on that is
  // always so.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  c->thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
  if (c->width <= 0 || c->height <= 0 || c->width > 16384 || c->height > 16384) return;
  VZPLAT_MEDIA_READER::Block& b = r->block;
  b.width = c->width;
  b.height = c->height;
  b.yPitch = RoundUp(c->width, 16);
  b.yRows = RoundUp(c->height, 32);
  b.cPitch = RoundUp(c->width / 2, 8);
  b.cRows = RoundUp(c->height / 2, 16);
  b.size = size_t(b.yPitch) * b.yRows + 2 * size_t(b.cPitch) * b.cRows;
  // Room for reads a row past the last plane and for the decoders' wide loads.
  b.pool = av_buffer_pool_init(b.size + 2 * size_t(b.yPitch) + 256, nullptr);
}

// The frame as one of the blocks, whole: of the stream's size, not moved by a crop of its top or left.
bool InBlock(const VZPLAT_MEDIA_READER* r, const AVFrame* f) {
  const VZPLAT_MEDIA_READER::Block& b = r->block;
  return b.pool && f->format == AV_PIX_FMT_YUV420P && f->width == b.width && f->height == b.height &&
         b.width == int(r->info.width) && b.height == int(r->info.height) && f->buf[0] &&
         f->buf[0]->size >= b.size && f->data[0] == f->buf[0]->data &&
         f->data[1] == f->data[0] + size_t(b.yPitch) * b.yRows &&
         f->data[2] == f->data[1] + size_t(b.cPitch) * b.cRows && f->linesize[0] == b.yPitch &&
         f->linesize[1] == b.cPitch && f->linesize[2] == b.cPitch;
}

int FileRead(void* user, uint8_t* buffer, int size) {
  auto* r = static_cast<VZPLAT_MEDIA_READER*>(user);
  // Every loop of the demuxer and of the search for streams reads: a pending end stops them all, and
  // so does a frame refused for its size (the rest would only fail the same way).
  if (vzplat::Process_EndPending() || r->grownStop) return AVERROR_EXIT;
  for (;;) {
    const ssize_t n = pread(r->fd, buffer, size_t(size), r->position);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return AVERROR(EIO);
    if (n == 0) return AVERROR_EOF;
    r->position += n;
    return int(n);
  }
}

int64_t FileSeek(void* user, int64_t offset, int whence) {
  auto* r = static_cast<VZPLAT_MEDIA_READER*>(user);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return r->size;
  const int64_t to = whence == SEEK_SET ? offset
                     : whence == SEEK_CUR ? r->position + offset
                     : whence == SEEK_END ? r->size + offset
                                          : -1;
  if (to < 0) return AVERROR(EINVAL);
  r->position = to;
  return to;
}

// The file's demuxer and decoder, from its start.
bool OpenVideo(VZPLAT_MEDIA_READER* r) {
  if (avio_seek(r->io, 0, SEEK_SET) < 0) return false;
  return OpenInput(&r->d.format, r->io, r->file.c_str(), nullptr) &&
         r->d.Open(AVMEDIA_TYPE_VIDEO, 0, nullptr, UseBlocks, r) && r->d.codec->width > 0 && r->d.codec->height > 0;
}

void CloseVideo(VZPLAT_MEDIA_READER* r) {
  r->d.Close();
  r->d = Decoding{};
  r->held = false;
  r->nextTime = -1;
  // The pool goes when the last of its blocks comes back.
  av_buffer_pool_uninit(&r->block.pool);
  r->block = {};
}

// The next frame, as Decoding::Next, with its time in 100 ns units from the stream's start: its time
// stamp's, else one frame after the frame before (a stream need not stamp every picture: an MPEG
// program stream needs one in 0.7 s, and its last pictures may carry none), else `none`.
int NextPicture(VZPLAT_MEDIA_READER* r, int64_t none) {
  const int got = r->d.Next();
  if (got <= 0) return got;
  // Decoders that make their pictures themselves (dav1d's AV1) never ask the frame callback: each
  // frame is measured again as it comes out.
  if (!FrameAdmitted(r, r->d.codec, r->d.frame)) return -1;
  const AVFrame* f = r->d.frame;
  const int64_t pts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
  const bool known = pts != AV_NOPTS_VALUE || r->nextTime >= 0;
  r->frameTime = pts != AV_NOPTS_VALUE
                     ? av_rescale_q(pts - r->d.StartTime(), r->d.format->streams[r->d.stream]->time_base, k100ns)
                 : known ? r->nextTime
                         : none;
  r->nextTime = known && r->period > 0 ? r->frameTime + r->period : -1;
  return got;
}

// The stream's length by its packets' decoding times, which every packet has (the demuxer counts on
// from the last one stamped): from the first packet's to the last one's, and one frame more. A
// container that finds its length by the time stamps near its end (MPEG program and transport
// streams) leaves out the last pictures when they carry none of their own. Reads the first packets
// and those of the file's last 256 KB, and leaves the demuxer there; 0 when it cannot tell.
int64_t LengthByDecodingTimes(VZPLAT_MEDIA_READER* r) {
  constexpr int64_t kTail = 262144;
  constexpr int kMaxPackets = 65536;
  Decoding& d = r->d;
  int64_t first = AV_NOPTS_VALUE, last = AV_NOPTS_VALUE;
  bool found = false;
  for (int i = 0; i < kMaxPackets && !found && !vzplat::Process_EndPending() && av_read_frame(d.format, d.packet) >= 0;
       ++i) {
    found = d.packet->stream_index == d.stream;
    if (found) first = d.packet->dts;
    av_packet_unref(d.packet);
  }
  if (first == AV_NOPTS_VALUE || av_seek_frame(d.format, -1, std::max<int64_t>(r->size - kTail, 0), AVSEEK_FLAG_BYTE) < 0)
    return 0;
  for (int i = 0; i < kMaxPackets && !vzplat::Process_EndPending() && av_read_frame(d.format, d.packet) >= 0; ++i) {
    if (d.packet->stream_index == d.stream && d.packet->dts != AV_NOPTS_VALUE) last = d.packet->dts;
    av_packet_unref(d.packet);
  }
  if (last == AV_NOPTS_VALUE || last < first) return 0;
  return av_rescale_q(last - first, d.format->streams[d.stream]->time_base, k100ns) + r->period;
}


}  // namespace

VZPLAT_MEDIA_READER* VzPlat_MediaReaderOpen(const char* path, uint32_t refused[2]) {
  if (refused) refused[0] = refused[1] = 0;
  if (!path || !AvLoaded()) return nullptr;
  DWORD error = 0;
  auto* r = new (std::nothrow) VZPLAT_MEDIA_READER;
  if (!r) return nullptr;
  r->file = path;
  r->fd = vzplat::Path_OpenRead(path, &error);
  struct stat st;
  if (r->fd < 0 || fstat(r->fd, &st) != 0) {
    VzPlat_MediaReaderClose(r);
    return nullptr;
  }
  r->size = st.st_size;
  constexpr int kBuffer = 32768;
  auto* buffer = static_cast<uint8_t*>(av_malloc(kBuffer));
  r->io = buffer ? avio_alloc_context(buffer, kBuffer, 0, r, FileRead, nullptr, FileSeek) : nullptr;
  if (!r->io) av_free(buffer);
  if (!r->io || !OpenVideo(r)) {
    if (refused) std::memcpy(refused, r->d.refused, sizeof(r->d.refused));
    VzPlat_MediaReaderClose(r);
    return nullptr;
  }
  const AVStream* s = r->d.format->streams[r->d.stream];
  AVRational rate = s->avg_frame_rate.num > 0 && s->avg_frame_rate.den > 0 ? s->avg_frame_rate : s->r_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = {0, 1};
  if (rate.num > 0) r->period = av_rescale_q(1, av_inv_q(rate), k100ns);
  AVRational aspect = s->sample_aspect_ratio.num > 0 ? s->sample_aspect_ratio : r->d.codec->sample_aspect_ratio;
  if (aspect.num <= 0 || aspect.den <= 0) aspect = {1, 1};
  int64_t duration = 0;
  if (r->d.format->duration != AV_NOPTS_VALUE && r->d.format->duration > 0)
    duration = av_rescale_q(r->d.format->duration, AV_TIME_BASE_Q, k100ns);
  else if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
    duration = av_rescale_q(s->duration, s->time_base, k100ns);
  if (r->d.format->duration_estimation_method == AVFMT_DURATION_FROM_PTS && r->period > 0) {
    // Pictures without a time stamp lie within 0.7 s of one that has it: a longer length is a
    // discontinuity of the decoding times, not pictures.
    const int64_t byDecoding = LengthByDecodingTimes(r);
    if (byDecoding > duration && byDecoding <= duration + 10000000) duration = byDecoding;
    CloseVideo(r);
    if (!OpenVideo(r)) {
      VzPlat_MediaReaderClose(r);
      return nullptr;
    }
  }
  r->info = {static_cast<uint32_t>(r->d.codec->width), static_cast<uint32_t>(r->d.codec->height),
             static_cast<uint32_t>(rate.num), static_cast<uint32_t>(rate.den), static_cast<uint32_t>(aspect.num),
             static_cast<uint32_t>(aspect.den), duration,
             HeldBytes(r->d.codec->pix_fmt, r->d.codec->width, r->d.codec->height, r->d.codec->thread_count)};
  r->granted = r->info.heldBytes;
  return r;
}

void VzPlat_MediaReaderSetGrow(VZPLAT_MEDIA_READER* r, VZPLAT_MEDIA_GROW grow, void* user) {
  std::lock_guard<std::mutex> lock(r->growLock);
  r->grow = grow;
  r->growUser = user;
}

bool VzPlat_MediaReaderGrowRefused(VZPLAT_MEDIA_READER* r, uint32_t* width, uint32_t* height, int64_t* bytes) {
  std::lock_guard<std::mutex> lock(r->growLock);
  if (r->grownRefused[0] == 0) return false;
  *width = r->grownRefused[0], *height = r->grownRefused[1], *bytes = r->grownBytes;
  return true;
}

void VzPlat_MediaReaderInfo(const VZPLAT_MEDIA_READER* reader, VZPLAT_MEDIA_INFO* info) { *info = reader->info; }

int VzPlat_MediaReaderReadSample(VZPLAT_MEDIA_READER* r, uint32_t* flags, int64_t* time, const uint8_t** data,
                                 size_t* length) {
  *flags = 0;
  *data = nullptr;
  *length = 0;
  if (!r->d.format) return -1;  // a reopening failed
  const int got = r->held ? 1 : NextPicture(r, 0);
  r->held = false;
  if (got < 0 || r->grownStop) return -1;
  if (got == 0) {
    *flags = VZPLAT_MEDIA_END_OF_STREAM;
    return 0;
  }
  AVFrame* f = r->d.frame;
  *time = r->frameTime;
  const int w = static_cast<int>(r->info.width), h = static_cast<int>(r->info.height);
  // Frames of another size or layout are scaled into the stream's 4:2:0 picture.
  if (f->format != AV_PIX_FMT_YUV420P || f->width != w || f->height != h) {
    r->sws = sws_getCachedContext(r->sws, f->width, f->height, static_cast<AVPixelFormat>(f->format), w, h,
                                  AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!r->converted) r->converted = av_frame_alloc();
    if (!r->sws || !r->converted) return -1;
    if (r->converted->width != w || r->converted->height != h) {
      av_frame_unref(r->converted);
      r->converted->format = AV_PIX_FMT_YUV420P;
      r->converted->width = w;
      r->converted->height = h;
      if (av_frame_get_buffer(r->converted, 0) < 0) return -1;
    }
    sws_scale(r->sws, f->data, f->linesize, 0, f->height, r->converted->data, r->converted->linesize);
    f = r->converted;
  }
  if (f == r->d.frame && InBlock(r, f)) {
    *data = f->data[0];
    *length = r->block.size;
    return 0;
  }
  const int yPitch = (w + 1) & ~1, yRows = (h + 1) & ~1, cw = w / 2, chh = h / 2;
  r->picture.resize(size_t(yPitch) * yRows + 2 * size_t(cw) * chh);
  uint8_t* out = r->picture.data();
  for (int y = 0; y < yRows; ++y) std::memcpy(out + size_t(y) * yPitch, f->data[0] + size_t(std::min(y, h - 1)) * f->linesize[0], w);
  out += size_t(yPitch) * yRows;
  for (int p = 1; p <= 2; ++p, out += size_t(cw) * chh)
    for (int y = 0; y < chh; ++y) std::memcpy(out + size_t(y) * cw, f->data[p] + size_t(y) * f->linesize[p], cw);
  *data = r->picture.data();
  *length = r->picture.size();
  return 0;
}

int VzPlat_MediaReaderSetPosition(VZPLAT_MEDIA_READER* r, int64_t time) {
  if (!r->d.format) return -1;
  r->held = false;
  const AVStream* s = r->d.format->streams[r->d.stream];
  // Time stamps that round to a frame's own count as that frame.
  const int64_t slack =
      s->avg_frame_rate.num > 0 && s->avg_frame_rate.den > 0 ? av_rescale_q(1, av_inv_q(s->avg_frame_rate), k100ns) / 4 : 0;
  // Some containers are sought by the time stamps found near a place in the file (MPEG program
  // streams: by decoding times, a frame after the presentation time asked for), and the decoder
  // then starts at the next key frame, which may lie after the time (or, near the end, gives a
  // frame without a time stamp). So the first frame after a seek is decoded and held, and the seek
  // steps back until that frame is not after the time. The start is where a fresh open stands (and
  // where a file that refuses the seek is read from).
  time = std::max<int64_t>(time, 0);
  for (int64_t back = 0;; back = back ? 2 * back : 5000000) {
    const int64_t at = std::max<int64_t>(time - back, 0);
    if (r->d.Seek(av_rescale_q(at, k100ns, s->time_base)) != 0) break;
    r->nextTime = -1;
    const int got = NextPicture(r, INT64_MAX);
    if (got < 0) return -1;
    if (got > 0 && r->frameTime <= time + slack) {
      r->held = true;
      return 0;
    }
    if (at == 0) break;
  }
  CloseVideo(r);
  return OpenVideo(r) ? 0 : -1;
}

void VzPlat_MediaReaderClose(VZPLAT_MEDIA_READER* r) {
  if (!r) return;
  sws_freeContext(r->sws);
  av_frame_free(&r->converted);
  CloseVideo(r);
  if (r->io) {
    av_freep(&r->io->buffer);
    avio_context_free(&r->io);
  }
  if (r->fd >= 0) close(r->fd);
  delete r;
}

// ---- Sound ---------------------------------------------------------------------------------------

namespace {

// The sound files the reader takes in place of the system's decoders: its container, and the codecs
// it may hold there (FFmpeg's names). Movie files take whatever FFmpeg reads.
struct AllowedSound {
  const char* container;  // a name of the demuxer
  AVCodecID codecs[4];
};
const AllowedSound kAllowedSounds[] = {
    {"mov", {AV_CODEC_ID_AAC, AV_CODEC_ID_ALAC, AV_CODEC_ID_NONE, AV_CODEC_ID_NONE}},
    {"asf", {AV_CODEC_ID_WMAV1, AV_CODEC_ID_WMAV2, AV_CODEC_ID_WMAPRO, AV_CODEC_ID_WMALOSSLESS}},
    {"flac", {AV_CODEC_ID_FLAC, AV_CODEC_ID_NONE, AV_CODEC_ID_NONE, AV_CODEC_ID_NONE}},
};
constexpr const char* kAllowedContainers = "mov,asf,flac";
constexpr const char* kAllowedCodecs = "aac,alac,wmav1,wmav2,wmapro,wmalossless,flac";

bool HasName(const char* names, const char* name) {
  const size_t n = std::strlen(name);
  for (const char* p = names; p && *p;) {
    const char* end = std::strchr(p, ',');
    const size_t len = end ? size_t(end - p) : std::strlen(p);
    if (len == n && std::strncmp(p, name, n) == 0) return true;
    p = end ? end + 1 : nullptr;
  }
  return false;
}

bool Allowed(const AVFormatContext* format, AVCodecID codec) {
  for (const AllowedSound& a : kAllowedSounds)
    if (HasName(format->iformat->name, a.container))
      for (AVCodecID c : a.codecs)
        if (c != AV_CODEC_ID_NONE && c == codec) return true;
  return false;
}

// A stream time in 100 ns units, rounded up: a sample's start, turned into output bytes with
// truncation, then never falls below the bytes that come before it.
int64_t Ceil100ns(int64_t ts, AVRational tb) {
  return av_rescale_rnd(ts, int64_t(tb.num) * 10000000, tb.den, AV_ROUND_UP);
}

}  // namespace

struct VZPLAT_SOUND_READER {
  VZPLAT_AUDIO_IO io;
  int formats = VZPLAT_SOUND_ALLOWED;
  AVIOContext* avio = nullptr;
  Decoding d;
  SwrContext* swr = nullptr;
  // What the converter was set up to take: the decoder's sample format, rate and channels at open.
  int inFormat = AV_SAMPLE_FMT_NONE, inRate = 0, inChannels = 0;
  VZPLAT_SOUND_FORMAT format{};
  int64_t duration = 0;  // 100 ns
  std::vector<uint8_t> pcm;  // the last sample's PCM
  bool held = false;         // pcm holds the first frame, not handed out yet
  int64_t heldTime = 0;
  int64_t nextTime = 0;      // where a frame without a time stamp starts (100 ns)
  bool ioFailed = false;
};

namespace {

int AvioRead(void* user, uint8_t* buffer, int size) {
  auto* r = static_cast<VZPLAT_SOUND_READER*>(user);
  const size_t got = r->io.read(r->io.user, buffer, static_cast<size_t>(size));
  if (got > 0) return static_cast<int>(got);
  if (r->io.failed && r->io.failed(r->io.user)) {
    r->ioFailed = true;
    return AVERROR(EIO);
  }
  return AVERROR_EOF;
}
int64_t AvioSeek(void* user, int64_t offset, int whence) {
  auto* r = static_cast<VZPLAT_SOUND_READER*>(user);
  if (whence == AVSEEK_SIZE) return r->io.length(r->io.user);
  return r->io.seek(r->io.user, offset, whence & ~AVSEEK_FORCE);
}

// The next decoded frame: 1, 0 at the end of the stream, -1 when reading failed. Packets that do
// not decode are passed over, as a player passes over a damaged frame.
int NextFrame(VZPLAT_SOUND_READER* r) {
  Decoding& d = r->d;
  for (;;) {
    // Packets of other streams, or frames that do not decode, can run to the file's end: an ending
    // program stops the reading as a failed read does.
    if (vzplat::Process_EndPending()) return -1;
    const int got = avcodec_receive_frame(d.codec, d.frame);
    if (got == 0) return 1;
    if (got == AVERROR_EOF) return 0;
    if (got != AVERROR(EAGAIN)) continue;  // a frame that would not decode
    if (d.draining) return 0;
    const int read = av_read_frame(d.format, d.packet);
    if (read == AVERROR_EOF && !r->ioFailed) {
      d.draining = true;
      avcodec_send_packet(d.codec, nullptr);
      continue;
    }
    if (read < 0) return -1;
    if (d.packet->stream_index == d.stream) avcodec_send_packet(d.codec, d.packet);
    av_packet_unref(d.packet);
  }
}

// Converts the decoded frame into interleaved PCM of the reader's format; false on an error.
bool Convert(VZPLAT_SOUND_READER* r) {
  const AVFrame* f = r->d.frame;
  const int channels = r->format.channels;
  const bool wide = r->format.bits == 24;
  std::vector<uint8_t>& out = r->pcm;
  // A frame of another shape than the converter takes (a stream whose channels, rate or format
  // change on the way) would be read past its planes: it is passed over as a damaged frame is.
  if (f->format != r->inFormat || f->sample_rate != r->inRate || f->ch_layout.nb_channels != r->inChannels) {
    out.clear();
    return true;
  }
  out.resize(size_t(f->nb_samples + 32) * channels * (wide ? 4 : 2));
  uint8_t* planes[1] = {out.data()};
  const int got = swr_convert(r->swr, planes, f->nb_samples + 32, const_cast<const uint8_t**>(f->extended_data),
                              f->nb_samples);
  if (got < 0) return false;
  const size_t values = size_t(got) * channels;
  if (wide) {
    // The top three bytes of each 32-bit value, little-endian.
    for (size_t i = 0; i < values; ++i) std::memmove(out.data() + 3 * i, out.data() + 4 * i + 1, 3);
    out.resize(values * 3);
  } else {
    out.resize(values * 2);
  }
  return true;
}

int64_t FrameTime(VZPLAT_SOUND_READER* r) {
  const AVFrame* f = r->d.frame;
  const AVStream* s = r->d.format->streams[r->d.stream];
  const int64_t pts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
  int64_t time = pts == AV_NOPTS_VALUE ? r->nextTime : Ceil100ns(pts - r->d.StartTime(), s->time_base);
  if (time < 0) time = 0;
  r->nextTime = time + av_rescale_rnd(f->nb_samples, 10000000, r->format.rate, AV_ROUND_UP);
  return time;
}

}  // namespace

namespace {

// The demuxer, the decoder and the converter closed; the I/O context stays, back at the data's start.
void CloseStreams(VZPLAT_SOUND_READER* r) {
  swr_free(&r->swr);
  r->d.Close();
  r->d = Decoding{};
  r->held = false;
  r->nextTime = 0;
  r->ioFailed = false;
  avio_seek(r->avio, 0, SEEK_SET);
}

// Opens the data from its start and decodes its first frame, held as the first sample: false when
// it is no sound of the reader's formats.
bool OpenStreams(VZPLAT_SOUND_READER* r) {
  AVDictionary* options = nullptr;
  if (r->formats == VZPLAT_SOUND_ALLOWED) {
    // Only the listed demuxers read the header, and only the listed decoders open.
    av_dict_set(&options, "format_whitelist", kAllowedContainers, 0);
    av_dict_set(&options, "codec_whitelist", kAllowedCodecs, 0);
  }
  const bool opened = OpenInput(&r->d.format, r->avio, nullptr, options);
  // One decoding thread: sound frames are small, and further threads only delay the first one.
  if (!opened || !r->d.Open(AVMEDIA_TYPE_AUDIO, 1, r->formats == VZPLAT_SOUND_ALLOWED ? Allowed : nullptr) ||
      r->d.codec->sample_rate <= 0 || r->d.codec->sample_rate > 384000 || r->d.codec->ch_layout.nb_channels <= 0)
    return false;
  AVCodecContext* c = r->d.codec;
  VZPLAT_SOUND_FORMAT f{};
  f.channels = std::min(c->ch_layout.nb_channels, 2);
  f.rate = c->sample_rate;
  // Integer sources wider than 16 bits keep 24 of them; everything else is 16-bit.
  const bool integer = c->sample_fmt == AV_SAMPLE_FMT_S32 || c->sample_fmt == AV_SAMPLE_FMT_S32P;
  f.bits = integer && c->bits_per_raw_sample > 16 ? 24 : 16;
  // Opened again, the data must still be the sound it was.
  if (r->format.rate && (f.channels != r->format.channels || f.rate != r->format.rate || f.bits != r->format.bits))
    return false;
  r->format = f;
  AVChannelLayout layout;
  av_channel_layout_default(&layout, f.channels);
  if (swr_alloc_set_opts2(&r->swr, &layout, f.bits == 24 ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S16, f.rate,
                          &c->ch_layout, c->sample_fmt, c->sample_rate, 0, nullptr) < 0 ||
      swr_init(r->swr) < 0)
    return false;
  r->inFormat = c->sample_fmt;
  r->inRate = c->sample_rate;
  r->inChannels = c->ch_layout.nb_channels;
  const AVStream* s = r->d.format->streams[r->d.stream];
  if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
    r->duration = av_rescale_q(s->duration, s->time_base, k100ns);
  else if (r->d.format->duration != AV_NOPTS_VALUE && r->d.format->duration > 0)
    r->duration = av_rescale_q(r->d.format->duration, AV_TIME_BASE_Q, k100ns);
  // Taken only once a first frame decodes.
  if (NextFrame(r) != 1 || !Convert(r) || r->pcm.empty()) return false;
  r->heldTime = FrameTime(r);
  r->held = true;
  return true;
}

}  // namespace

VZPLAT_SOUND_READER* VzPlat_SoundReaderOpen(const VZPLAT_AUDIO_IO* io, int formats) {
  if (!AvLoaded()) return nullptr;
  auto* r = new (std::nothrow) VZPLAT_SOUND_READER;
  if (!r) return nullptr;
  r->io = *io;
  r->formats = formats;
  constexpr int kBuffer = 32768;
  auto* buffer = static_cast<uint8_t*>(av_malloc(kBuffer));
  r->avio = buffer ? avio_alloc_context(buffer, kBuffer, 0, r, AvioRead, nullptr, AvioSeek) : nullptr;
  if (!r->avio) {
    av_free(buffer);
    VzPlat_SoundReaderClose(r);
    return nullptr;
  }
  if (!OpenStreams(r)) {
    VzPlat_SoundReaderClose(r);
    return nullptr;
  }
  return r;
}

void VzPlat_SoundReaderFormat(const VZPLAT_SOUND_READER* r, VZPLAT_SOUND_FORMAT* format) { *format = r->format; }

int64_t VzPlat_SoundReaderDuration(const VZPLAT_SOUND_READER* r) { return r->duration; }

int VzPlat_SoundReaderReadSample(VZPLAT_SOUND_READER* r, uint32_t* flags, int64_t* time, const uint8_t** data,
                                 size_t* length) {
  *flags = 0;
  *data = nullptr;
  *length = 0;
  if (r->held) {
    r->held = false;
    *time = r->heldTime;
  } else {
    for (;;) {
      const int got = NextFrame(r);
      if (got < 0) return -1;
      if (got == 0) {
        *flags = VZPLAT_MEDIA_END_OF_STREAM;
        return 0;
      }
      if (!Convert(r)) return -1;
      *time = FrameTime(r);
      if (!r->pcm.empty()) break;
    }
  }
  *data = r->pcm.data();
  *length = r->pcm.size();
  return 0;
}

int VzPlat_SoundReaderSetPosition(VZPLAT_SOUND_READER* r, int64_t time) {
  // The start is where a fresh open stands: a decoder's priming is dropped as the file says, where
  // a seek would land after it or before it.
  if (time <= 0) {
    CloseStreams(r);
    return OpenStreams(r) ? 0 : -1;
  }
  r->held = false;
  const AVStream* s = r->d.format->streams[r->d.stream];
  if (r->d.Seek(av_rescale_q(time < 0 ? 0 : time, k100ns, s->time_base)) != 0) return -1;
  swr_init(r->swr);
  r->nextTime = time < 0 ? 0 : time;
  return 0;
}

void VzPlat_SoundReaderClose(VZPLAT_SOUND_READER* r) {
  if (!r) return;
  swr_free(&r->swr);
  r->d.Close();
  if (r->avio) {
    av_freep(&r->avio->buffer);
    avio_context_free(&r->avio);
  }
  delete r;
}
