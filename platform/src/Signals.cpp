// Termination signals (SIGTERM, SIGINT, SIGHUP) as a player expects them: the first asks every
// window to close, as the close box does, so the program ends the way it ends when the player
// closes it (options and logs written); a second one ends the process at once.
#include "vzplat/WinUser.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace vzplat {

namespace {

std::atomic<int> g_signal{0};
std::atomic<bool> g_installed{false};
std::atomic<int (*)()> g_endCheck{nullptr};
std::atomic<std::thread::id> g_endCheckThread{};

extern "C" void OnTerminationSignal(int sig) {
  int expected = 0;
  if (!g_signal.compare_exchange_strong(expected, sig)) _exit(128 + expected);
}

}  // namespace

void Process_HandleTerminationSignals() {
  if (g_installed.exchange(true)) return;
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
}

bool Process_HandlesTerminationSignals() { return g_installed.load(); }

int Process_TerminationSignal() { return g_signal.load(); }

void Process_SetTerminationSignalForTest(int sig) { g_signal.store(sig); }

void Process_SetEndCheck(int (*check)()) {
  g_endCheckThread.store(std::this_thread::get_id());
  g_endCheck.store(check);
}

bool Process_EndPending() {
  if (g_signal.load() != 0) return true;
  // The check reads the state of the windows, which only their own thread may.
  int (*const check)() = g_endCheck.load();
  return check && std::this_thread::get_id() == g_endCheckThread.load() && check() != 0;
}

}  // namespace vzplat
