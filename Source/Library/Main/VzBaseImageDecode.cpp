// What a decode of a game's picture may take: the bound of a picture from its header, the decode
// share charged while the picture is held, one report of a refused file, and the look at a pending
// end that the readers make between rows.
#include <algorithm>
#include <cstdio>
#include <string>

#include "VzBaseImageFile.h"
#include "VzDecodeShare.h"
#include "VzFile.h"

namespace VuZor {

namespace {

enum RefusalKind { kNone = 0, kSize = 1, kShare = 2, kReason = 3 };

// The area bound as a width and height, as it is said.
constexpr int kAreaWidth = 8192;

struct DecodeState {
  int Depth = 0;
  int64_t Held = 0;         // charged in this decode, given back when it ends
  int64_t AttemptBase = 0;  // Held when the running reader began
  RefusalKind Kind = kNone;
  int64_t Width = 0, Height = 0, Bytes = 0;
  std::string Why;          // a reader's own reason (kReason)
  bool Reported = false;    // a file of this decode was refused and said so
  bool HaveSource = false;  // the first file of the decode names it (not its alpha companion)
  std::u16string Source;
};

thread_local DecodeState t_decode;
thread_local const char16_t* t_fileImageName = nullptr;

void Refused(RefusalKind kind, int64_t width, int64_t height, int64_t bytes) {
  // A later reader of the same file asks for more than the first: the first is said.
  if (kind == kShare && t_decode.Kind == kShare) return;
  t_decode.Kind = kind;
  t_decode.Width = width;
  t_decode.Height = height;
  t_decode.Bytes = bytes;
}


void Report(const std::u16string& name) {
  char why[256];
  const DecodeState& t = t_decode;
  if (t.Kind == kSize)
    std::snprintf(why, sizeof(why), "its picture of %lld x %lld pixels passes what a picture may have (%d a side, %d x %d in all)",
                  static_cast<long long>(t.Width), static_cast<long long>(t.Height), BASEIMAGE_MAX_PICTURE_SIDE,
                  kAreaWidth, static_cast<int>(BASEIMAGE_MAX_PICTURE_PIXELS / kAreaWidth));
  else if (t.Kind == kReason)
    std::snprintf(why, sizeof(why), "%s", t.Why.c_str());
  else
    std::snprintf(why, sizeof(why),
                  "its picture of %lld x %lld pixels would hold %lld MiB, more than is left of the %lld MiB for decoded media",
                  static_cast<long long>(t.Width), static_cast<long long>(t.Height),
                  static_cast<long long>((t.Bytes + (1 << 20) - 1) >> 20), static_cast<long long>(DecodeShare_Limit() >> 20));
  DecodeShare_Refuse(name.empty() ? u"(a picture in memory)" : name.c_str(), why);
}

}  // namespace

bool BaseImage_PictureSizeAllowed(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= BASEIMAGE_MAX_PICTURE_SIDE && height <= BASEIMAGE_MAX_PICTURE_SIDE &&
         width * height <= BASEIMAGE_MAX_PICTURE_PIXELS;
}

bool BaseImage_AdmitDecode(int64_t width, int64_t height, int64_t bytes) {
  if (width <= 0 || height <= 0 || bytes < 0) return false;
  if (!BaseImage_PictureSizeAllowed(width, height)) {
    Refused(kSize, width, height, bytes);
    return false;
  }
  if (!DecodeShare_Take(bytes)) {
    Refused(kShare, width, height, bytes);
    return false;
  }
  if (t_decode.Depth > 0) t_decode.Held += bytes;
  else DecodeShare_Give(bytes);
  return true;
}

void BaseImage_RefuseDecode(const char* why) {
  t_decode.Kind = kReason;
  t_decode.Why = why;
}

void BaseImage_DecodeGiveBack(int64_t bytes) {
  if (t_decode.Depth == 0) return;  // nothing was kept
  const int64_t give = std::min(bytes, t_decode.Held - t_decode.AttemptBase);
  if (give <= 0) return;
  DecodeShare_Give(give);
  t_decode.Held -= give;
}

bool BaseImage_DecodeEndPending() { return DecodeShare_EndPending(); }

BaseImage_DecodeScope::BaseImage_DecodeScope() {
  if (t_decode.Depth++ > 0) return;
  t_decode = DecodeState{};
  t_decode.Depth = 1;
}

BaseImage_DecodeScope::~BaseImage_DecodeScope() {
  if (--t_decode.Depth > 0) return;
  DecodeShare_Give(t_decode.Held);
  t_decode = DecodeState{};
}

bool BaseImage_InDecodeScope() { return t_decode.Depth > 0; }

bool BaseImage_DecodeRefused() { return t_decode.Depth > 0 && t_decode.Reported; }

void BaseImage_DecodeAttemptBegin() { t_decode.AttemptBase = t_decode.Held; }

void BaseImage_DecodeAttemptEnd(bool kept) {
  if (kept) {
    t_decode.Kind = kNone;
    return;
  }
  if (t_decode.Held > t_decode.AttemptBase) DecodeShare_Give(t_decode.Held - t_decode.AttemptBase);
  t_decode.Held = t_decode.AttemptBase;
}

void BaseImage_NoteDecodeSource(const char16_t* path) {
  if (t_decode.HaveSource && t_decode.Depth > 0) return;
  t_decode.HaveSource = t_decode.Depth > 0;
  const char16_t* name = path ? path : t_fileImageName;
  t_decode.Source = name ? File_FullPathOf(name) : std::u16string();
}

bool BaseImage_ReportRefusal(const char16_t* path) {
  if (t_decode.Kind == kNone) return false;
  const char16_t* name = path ? path : t_fileImageName;
  Report(name ? File_FullPathOf(name) : std::u16string());
  t_decode.Kind = kNone;
  t_decode.Reported = true;
  return true;
}

bool BaseImage_ChargeHeld(int64_t width, int64_t height, int64_t bytes, int64_t* held) {
  if (DecodeShare_Take(bytes)) {
    *held += bytes;
    return true;
  }
  Refused(kShare, width, height, bytes);
  Report(t_decode.Source);
  t_decode.Kind = kNone;
  t_decode.Reported = true;
  return false;
}

void BaseImage_ReportFileRefusal(const char16_t* path, const FileHold& file) {
  if (file.Report(path) && t_decode.Depth > 0) t_decode.Reported = true;
}

BaseImage_FileImageName::BaseImage_FileImageName(const char16_t* name) : previous_(t_fileImageName) {
  t_fileImageName = name;
}

BaseImage_FileImageName::~BaseImage_FileImageName() { t_fileImageName = previous_; }

const char16_t* BaseImage_GetFileImageName() { return t_fileImageName; }

}  // namespace VuZor
