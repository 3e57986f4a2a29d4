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

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "vzplat/WinFile.h"

#include "vzplat/LazyLibrary.h"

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
  static const bool loaded = AvLibrary(0) && AvLibrary(1) && AvLibrary(2) && AvLibrary(3) && AvLibrary(4);
  return loaded;
}

void* AvSymbol(const char* name) {
  return vzplat::Lazy_Symbol({AvLibrary(0), AvLibrary(1), AvLibrary(2), AvLibrary(3), AvLibrary(4)}, name);
}

}  // namespace

#define VZ_AV(name) VZ_LAZY(AvSymbol, name)
#define av_channel_layout_default(...) VZ_AV(av_channel_layout_default)(__VA_ARGS__)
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
#define av_seek_frame(...) VZ_AV(av_seek_frame)(__VA_ARGS__)
#define avcodec_alloc_context3(...) VZ_AV(avcodec_alloc_context3)(__VA_ARGS__)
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
#define swr_alloc_set_opts2(...) VZ_AV(swr_alloc_set_opts2)(__VA_ARGS__)
#define swr_convert(...) VZ_AV(swr_convert)(__VA_ARGS__)
#define swr_free(...) VZ_AV(swr_free)(__VA_ARGS__)
#define swr_init(...) VZ_AV(swr_init)(__VA_ARGS__)
#define sws_scale(...) VZ_AV(sws_scale)(__VA_ARGS__)
#define sws_freeContext(...) VZ_AV(sws_freeContext)(__VA_ARGS__)
#define sws_getCachedContext(...) VZ_AV(sws_getCachedContext)(__VA_ARGS__)

namespace {

constexpr AVRational k100ns = {1, 10000000};

// The demuxer, the decoder of one stream and the frame it last gave.
struct Decoding {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int stream = -1;
  bool draining = false;

  bool Open(AVMediaType type) {
    if (avformat_find_stream_info(format, nullptr) < 0) return false;
    const AVCodec* decoder = nullptr;
    stream = av_find_best_stream(format, type, -1, -1, &decoder, 0);
    if (stream < 0 || !decoder) return false;
    codec = avcodec_alloc_context3(decoder);
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (!codec || !packet || !frame || avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) < 0)
      return false;
    codec->thread_count = 0;
    return avcodec_open2(codec, decoder, nullptr) == 0;
  }
  // The next frame of the stream: 1, 0 at its end, -1 on an error.
  int Next() {
    for (;;) {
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
  Decoding d;
  VZPLAT_MEDIA_INFO info{};
  SwsContext* sws = nullptr;
  AVFrame* converted = nullptr;
  std::vector<uint8_t> picture;
};

VZPLAT_MEDIA_READER* VzPlat_MediaReaderOpen(const char* path) {
  if (!path || !AvLoaded()) return nullptr;
  DWORD error = 0;
  const std::string file = vzplat::Path_Resolve(path, false, &error);
  if (file.empty()) return nullptr;
  auto* r = new (std::nothrow) VZPLAT_MEDIA_READER;
  if (!r) return nullptr;
  if (avformat_open_input(&r->d.format, file.c_str(), nullptr, nullptr) != 0 || !r->d.Open(AVMEDIA_TYPE_VIDEO) ||
      r->d.codec->width <= 0 || r->d.codec->height <= 0) {
    VzPlat_MediaReaderClose(r);
    return nullptr;
  }
  const AVStream* s = r->d.format->streams[r->d.stream];
  AVRational rate = s->avg_frame_rate.num > 0 && s->avg_frame_rate.den > 0 ? s->avg_frame_rate : s->r_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = {0, 1};
  AVRational aspect = s->sample_aspect_ratio.num > 0 ? s->sample_aspect_ratio : r->d.codec->sample_aspect_ratio;
  if (aspect.num <= 0 || aspect.den <= 0) aspect = {1, 1};
  int64_t duration = 0;
  if (r->d.format->duration != AV_NOPTS_VALUE && r->d.format->duration > 0)
    duration = av_rescale_q(r->d.format->duration, AV_TIME_BASE_Q, k100ns);
  else if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
    duration = av_rescale_q(s->duration, s->time_base, k100ns);
  r->info = {static_cast<uint32_t>(r->d.codec->width), static_cast<uint32_t>(r->d.codec->height),
             static_cast<uint32_t>(rate.num), static_cast<uint32_t>(rate.den), static_cast<uint32_t>(aspect.num),
             static_cast<uint32_t>(aspect.den), duration};
  return r;
}

void VzPlat_MediaReaderInfo(const VZPLAT_MEDIA_READER* reader, VZPLAT_MEDIA_INFO* info) { *info = reader->info; }

int VzPlat_MediaReaderReadSample(VZPLAT_MEDIA_READER* r, uint32_t* flags, int64_t* time, const uint8_t** data,
                                 size_t* length) {
  *flags = 0;
  *data = nullptr;
  *length = 0;
  const int got = r->d.Next();
  if (got < 0) return -1;
  if (got == 0) {
    *flags = VZPLAT_MEDIA_END_OF_STREAM;
    return 0;
  }
  AVFrame* f = r->d.frame;
  const int64_t pts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
  *time = pts == AV_NOPTS_VALUE ? 0 : av_rescale_q(pts - r->d.StartTime(), r->d.format->streams[r->d.stream]->time_base, k100ns);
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
  return r->d.Seek(av_rescale_q(time, k100ns, r->d.format->streams[r->d.stream]->time_base));
}

void VzPlat_MediaReaderClose(VZPLAT_MEDIA_READER* r) {
  if (!r) return;
  sws_freeContext(r->sws);
  av_frame_free(&r->converted);
  r->d.Close();
  delete r;
}

// ---- Audio ---------------------------------------------------------------------------------------

struct VZPLAT_MEDIA_AUDIO {
  VZPLAT_AUDIO_IO io;
  AVIOContext* avio = nullptr;
  Decoding d;
  SwrContext* swr = nullptr;
  int channels = 0, rate = 0;
  std::vector<int16_t> pending;  // decoded frames not yet taken
  size_t taken = 0;
  int64_t skip = 0;  // frames still to drop after a seek
};

namespace {

int AvioRead(void* user, uint8_t* buffer, int size) {
  auto* a = static_cast<VZPLAT_MEDIA_AUDIO*>(user);
  const size_t got = a->io.read(a->io.user, buffer, static_cast<size_t>(size));
  return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}
int64_t AvioSeek(void* user, int64_t offset, int whence) {
  auto* a = static_cast<VZPLAT_MEDIA_AUDIO*>(user);
  if (whence == AVSEEK_SIZE) return a->io.length(a->io.user);
  return a->io.seek(a->io.user, offset, whence & ~AVSEEK_FORCE);
}

// Decodes the next frame into pending; false at the end.
bool Refill(VZPLAT_MEDIA_AUDIO* a) {
  for (;;) {
    if (a->d.Next() != 1) return false;
    AVFrame* f = a->d.frame;
    a->pending.resize(size_t(f->nb_samples + 32) * a->channels);
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(a->pending.data())};
    const int got = swr_convert(a->swr, out, f->nb_samples + 32, const_cast<const uint8_t**>(f->extended_data),
                                f->nb_samples);
    if (got < 0) return false;
    a->pending.resize(size_t(got) * a->channels);
    a->taken = 0;
    if (got > 0) return true;
  }
}

}  // namespace

VZPLAT_MEDIA_AUDIO* VzPlat_OpenMediaAudio(const VZPLAT_AUDIO_IO* io, VZPLAT_AUDIO_INFO* info) {
  if (!AvLoaded()) return nullptr;
  auto* a = new (std::nothrow) VZPLAT_MEDIA_AUDIO;
  if (!a) return nullptr;
  a->io = *io;
  constexpr int kBuffer = 65536;
  auto* buffer = static_cast<uint8_t*>(av_malloc(kBuffer));
  a->avio = buffer ? avio_alloc_context(buffer, kBuffer, 0, a, AvioRead, nullptr, AvioSeek) : nullptr;
  a->d.format = avformat_alloc_context();
  if (!a->avio || !a->d.format) {
    if (!a->avio) av_free(buffer);
    VzPlat_CloseMediaAudio(a);
    return nullptr;
  }
  a->d.format->pb = a->avio;
  a->d.format->flags |= AVFMT_FLAG_CUSTOM_IO;
  if (avformat_open_input(&a->d.format, nullptr, nullptr, nullptr) != 0 || !a->d.Open(AVMEDIA_TYPE_AUDIO) ||
      a->d.codec->sample_rate <= 0 || a->d.codec->ch_layout.nb_channels <= 0) {
    VzPlat_CloseMediaAudio(a);
    return nullptr;
  }
  a->channels = std::min(a->d.codec->ch_layout.nb_channels, 2);
  a->rate = a->d.codec->sample_rate;
  AVChannelLayout layout;
  av_channel_layout_default(&layout, a->channels);
  if (swr_alloc_set_opts2(&a->swr, &layout, AV_SAMPLE_FMT_S16, a->rate, &a->d.codec->ch_layout, a->d.codec->sample_fmt,
                          a->rate, 0, nullptr) < 0 ||
      swr_init(a->swr) < 0) {
    VzPlat_CloseMediaAudio(a);
    return nullptr;
  }
  const AVStream* s = a->d.format->streams[a->d.stream];
  int64_t frames = 0;
  if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
    frames = av_rescale_q(s->duration, s->time_base, AVRational{1, a->rate});
  else if (a->d.format->duration != AV_NOPTS_VALUE && a->d.format->duration > 0)
    frames = av_rescale_q(a->d.format->duration, AV_TIME_BASE_Q, AVRational{1, a->rate});
  *info = {a->channels, a->rate, frames};
  return a;
}

int64_t VzPlat_ReadMediaAudio(VZPLAT_MEDIA_AUDIO* a, int16_t* pcm, int64_t frames) {
  int64_t done = 0;
  while (done < frames) {
    if (a->taken >= a->pending.size() && !Refill(a)) break;
    int64_t available = static_cast<int64_t>(a->pending.size() - a->taken) / a->channels;
    if (a->skip > 0) {
      const int64_t dropped = std::min(a->skip, available);
      a->skip -= dropped;
      a->taken += size_t(dropped) * a->channels;
      continue;
    }
    const int64_t n = std::min(available, frames - done);
    std::memcpy(pcm + done * a->channels, a->pending.data() + a->taken, size_t(n) * a->channels * sizeof(int16_t));
    a->taken += size_t(n) * a->channels;
    done += n;
  }
  return done;
}

int VzPlat_SeekMediaAudio(VZPLAT_MEDIA_AUDIO* a, int64_t frame) {
  // From the start, then decoded up to the frame: exact for every codec.
  if (a->d.Seek(0) != 0) return -1;
  swr_init(a->swr);
  a->pending.clear();
  a->taken = 0;
  a->skip = frame < 0 ? 0 : frame;
  return 0;
}

void VzPlat_CloseMediaAudio(VZPLAT_MEDIA_AUDIO* a) {
  if (!a) return;
  swr_free(&a->swr);
  a->d.Close();
  if (a->avio) {
    av_freep(&a->avio->buffer);
    avio_context_free(&a->avio);
  }
  delete a;
}
