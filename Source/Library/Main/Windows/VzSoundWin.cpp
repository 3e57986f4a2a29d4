// The sound back-end: output selection, the shared-mode output (on the platform layer's device,
// whose callback pulls frames through the mixer), the sound stream thread and the end.
#include <atomic>
#include <cstring>

#include "VzChar.h"
#include "VzLog.h"
#include "VzSound.h"
#include "VzSoundInternal.h"
#include "VzWinAPI.h"
#include "VzWindow.h"
#include "vzplat/Audio.h"
#include "vzplat/WinBase.h"

namespace VuZor {

namespace {

struct SOUNDWIN_STATE {
  uintptr_t OutputOpen;  // 0 closed, 1 the shared-mode output
  int WasapiDisabled;
  std::atomic<int> Ready;  // the output format is written; the device callback may mix
  HANDLE StreamThread;
  DWORD StreamThreadId;
  std::atomic<int> StreamThreadState;  // 0 running, 1 stop requested, 2 ended
};

SOUNDWIN_STATE g_win;

void Render(void*, uint8_t* data, uint32_t frames) {
  if (!g_win.Ready) return;
  const SOUND_OUTPUT_FORMAT& f = SoundSys.OutputFormat;
  SoundBuffer_MixAll(data, data + f.wBitsPerSample / 8, f.nBlockAlign, frames);
}

void LogFormat() {
  const SOUND_OUTPUT_FORMAT& f = SoundSys.OutputFormat;
  Log_AddFormatUtf16(u"チャンネル数  　   : %d ch", f.nChannels);
  Log_AddFormatUtf16(u"量子化ビット深度   : %d bit", f.wBitsPerSample);
  Log_AddFormatUtf16(u"有効ビット深度　   : %d bit", f.ValidBits);
  Log_AddFormatUtf16(u"サンプリングレート : %d Hz", f.nSamplesPerSec);
  Sound_LogLine(f.IsFloat ? u"データ形式         : 浮動小数点型" : u"データ形式         : 整数型");
}

int DisableWasapi() {
  g_win.WasapiDisabled = 1;
  SoundSys.SelfMixing = 0;
  return -1;
}

DWORD WINAPI StreamThreadMain(LPVOID) {
  while (g_win.StreamThreadState != 1 && SoundSys.Started) {
    // Without a device, the silent output's blocks are rendered here: its own thread's wake-ups
    // would cost more than the mixing.
    vzplat::Audio_RenderSilenceDue();
    Sound_RunStreamPass();
    WinAPIData.Sleep(10);
  }
  g_win.StreamThreadState = 2;
  return 0;
}

}  // namespace

int SoundWin_InitWASAPI() {
  SoundSys.SelfMixing = 1;
  g_win.Ready = 0;
  Sound_LogLine(u"WASAPI の初期化を行います\n");
  Log_Indent();
  vzplat::AudioFormat format{};
  uint32_t frames = 0;
  char name[256] = {};
  if (vzplat::Audio_Open(Render, nullptr, &format, &frames, name, sizeof(name)) != 0) {
    Log_Unindent();
    Sound_LogLine(u"IMMDevice の取得に失敗しました\n");
    return DisableWasapi();
  }
  char16_t wideName[256] = {};
  Char_ConvertString(name, -1, CHAR_CODE_FORMAT_UTF8, wideName, sizeof(wideName), CHAR_CODE_FORMAT_UTF16LE);
  Log_AddFormatUtf16(u"デバイス名 : %s", wideName);
  SOUND_OUTPUT_FORMAT& f = SoundSys.OutputFormat;
  f.wFormatTag = format.isFloat ? 3 : 1;
  f.nChannels = format.channels;
  f.nSamplesPerSec = format.rate;
  f.nBlockAlign = static_cast<uint16_t>(format.channels * format.containerBits / 8);
  f.nAvgBytesPerSec = f.nBlockAlign * format.rate;
  f.wBitsPerSample = format.containerBits;
  f.cbSize = 0;
  f.ValidBits = format.validBits;
  f.IsFloat = format.isFloat ? 1 : 0;
  LogFormat();
  if (Sound_SetMixingBufferFormat(f.IsFloat, frames) != 0) {
    vzplat::Audio_Close();
    Log_Unindent();
    Sound_LogLine(u"自前ミキシング作業用バッファの確保に失敗しました\n");
    return DisableWasapi();
  }
  g_win.Ready = 1;
  Sound_LogLine(u"動作モード         : 共有モード");
  Log_Unindent();
  Sound_LogLine(u"WASAPI の初期化は正常に終了しました\n");
  return 0;
}

int SoundWin_StopWASAPI() {
  g_win.Ready = 0;
  vzplat::Audio_Close();
  return 0;
}

int SoundWin_InitOutput() {
  if (g_win.OutputOpen) return -1;
  // The shared-mode output is the only one here; without a device it runs on the null output.
  if (g_win.WasapiDisabled || SoundWin_InitWASAPI() != 0) return -1;
  g_win.OutputOpen = 1;
  return 0;
}

int SoundWin_IsOutputOpen() { return g_win.OutputOpen ? 1 : 0; }

int SoundWin_StartStreamThread() {
  g_win.StreamThread = nullptr;
  // A pulled null output gets its per-tick steps from the one that pulls it, so that what it
  // renders depends on the pulls alone.
  if (WindowState.ProcessorCount > 1 && !vzplat::Audio_IsPulled()) {
    g_win.StreamThreadState = 0;
    g_win.StreamThread = WinAPIData.CreateThread(nullptr, 0, StreamThreadMain, nullptr, CREATE_SUSPENDED,
                                                  &g_win.StreamThreadId);
    if (g_win.StreamThread) {
      WinAPIData.SetThreadPriority(g_win.StreamThread, THREAD_PRIORITY_TIME_CRITICAL);
      WinAPIData.ResumeThread(g_win.StreamThread);
    } else {
      Sound_LogLine(u"サウンドストリームスレッドの作成に失敗しました\n");
    }
  }
  return 0;
}

int SoundWin_StopStreamThread() {
  if (!g_win.StreamThread) return 0;
  // Mended: the wait no longer ends when a pump pass reports quit (every pass does once the window
  // has closed), so nothing is released while the thread may be mid-pass.
  g_win.StreamThreadState = 1;
  WinAPIData.WaitForSingleObject(g_win.StreamThread, INFINITE);
  WinAPIData.CloseHandle(g_win.StreamThread);
  g_win.StreamThread = nullptr;
  return 0;
}

int SoundWin_Terminate() {
  if (!g_win.WasapiDisabled) SoundWin_StopWASAPI();
  SoundSys.SelfMixing = 0;
  g_win.OutputOpen = 0;
  g_win.WasapiDisabled = 0;
  return 0;
}

int SoundWin_GetPlayedSampleCount(int64_t* position, int64_t* frequency) {
  if (!g_win.Ready) return -1;
  return vzplat::Audio_GetClock(position, frequency);
}

int Sound_RestartOutputOnDeviceChange() {
  if (!g_win.OutputOpen || g_win.WasapiDisabled || !vzplat::Audio_TakeDeviceChanged()) return 0;
  SoundWin_StopWASAPI();
  SoundWin_InitWASAPI();
  return 0;
}

int Sound_RunStreamPass() {
  if (!SoundSys.Started) return -1;
  CRITSECT* soundLock = Sound_HandleLock();
  Sound_LockEnter(soundLock);
  Sound_ProcessStreams();
  Sound_ProcessBufferCallbacks();
  Sound_RemoveStoppedFromPlayList();
  Sound_LockLeave(soundLock);
  CRITSECT* softLock = Sound_SoftHandleLock();
  Sound_LockEnter(softLock);
  Sound_RefillSoftSoundPlayers();
  Sound_LockLeave(softLock);
  return 0;
}

int SoundWin_MidiNotify() {
  SOUND_SYSTEM::MCI_MIDI& m = SoundSys.Mci;
  if (m.Replay) {
    vzplat::MCI_PLAY_PARMS play{reinterpret_cast<DWORD_PTR>(WindowState.MainWindow), 0, 0};
    if (WinAPIData.mciSendCommandW)
      WinAPIData.mciSendCommandW(m.DeviceId, MCI_PLAY, MCI_NOTIFY | MCI_FROM, reinterpret_cast<DWORD_PTR>(&play));
    m.Playing = 1;
  } else if (m.Playing) {
    if (WinAPIData.mciSendCommandW) WinAPIData.mciSendCommandW(m.DeviceId, MCI_CLOSE, 0, 0);
    m.Playing = 0;
  }
  return 0;
}

}  // namespace VuZor
