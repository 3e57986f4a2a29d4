// The input method through IBus, without a display or an IBus daemon: a fake IBus in this process
// owns the IBus name on a private D-Bus daemon, answers the input context's calls and emits its
// signals with libibus's serialised objects. Preedit, attributes and cursor reach the composition
// records, a commit the field; keys go to the context and come back as characters when it does not
// take them; the candidate window is drawn as the rules place it (paging, the selected line, the
// counter, a low clip area, the window above the composition, colour arguments of -1); without
// the daemon the SDL path stays.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ibus.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RoVirozeruCapture.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "TempFolder.h"
#include "VzBase.h"
#include "VzBaseImage.h"
#include "VzFont.h"
#include "VzInput.h"
#include "VzInputString.h"
#include "VzSystemWin.h"
#include "VzWindow.h"
#include "vzplat/TestHooks.h"
#include "vzplat/WinInput.h"

extern char** environ;

using namespace VuZor;

namespace {

constexpr const char* kContextPath = "/org/freedesktop/IBus/InputContext_1";

// ---- A private bus and a fake IBus on it ----------------------------------------------------------

struct Bus {
  pid_t pid = -1;
  std::string address;
  vztest::TempFolder dir;
  bool Start() {
    if (!dir.Make("vz-ibus-bus")) return false;
    const std::string conf = dir.string() + "/bus.conf";
    std::FILE* f = std::fopen(conf.c_str(), "w");
    if (!f) return false;
    std::fprintf(f,
                 "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                 "<busconfig><type>session</type><listen>unix:dir=%s</listen><auth>EXTERNAL</auth>\n"
                 "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n",
                 dir.string().c_str());
    std::fclose(f);
    int out[2];
    if (pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // Its complaint that it may not raise its file limit is no news.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string confArg = "--config-file=" + conf;
    char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>(confArg.c_str()), const_cast<char*>("--nofork"),
                    const_cast<char*>("--print-address"), nullptr};
    const int spawned = posix_spawnp(&pid, "dbus-daemon", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
      close(out[0]);
      return false;
    }
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') address += c;
    close(out[0]);
    return !address.empty();
  }
  void Stop() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    dir.Remove();
  }
};

struct Call {
  std::string method;
  uint32_t a = 0, b = 0, c = 0;
};

// Answers the daemon's CreateInputContext and every call of the input context (ProcessKeyEvent
// with the key-taken setting), records them, and emits the context's signals.
struct FakeIbus {
  GDBusConnection* connection = nullptr;
  std::mutex lock;
  std::vector<Call> calls;
  bool keysTaken = false;

  bool Start(const std::string& address) {
    ibus_init();
    GError* error = nullptr;
    connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection) return false;
    g_dbus_connection_add_filter(connection, Filter, this, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", IBUS_SERVICE_IBUS, 4u), G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!reply) return false;
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    return result == 1;
  }
  void Stop() {
    if (connection) {
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    // The calls recorded on the bus's thread end before the fake does.
    std::lock_guard<std::mutex> hold(lock);
    calls.clear();
  }
  static GDBusMessage* Filter(GDBusConnection* c, GDBusMessage* m, gboolean incoming, gpointer data) {
    auto* self = static_cast<FakeIbus*>(data);
    const char* interface = g_dbus_message_get_interface(m);
    if (!incoming || g_dbus_message_get_message_type(m) != G_DBUS_MESSAGE_TYPE_METHOD_CALL || !interface ||
        std::strncmp(interface, "org.freedesktop.IBus", 20) != 0)
      return m;
    Call call{g_dbus_message_get_member(m)};
    GVariant* body = g_dbus_message_get_body(m);
    GDBusMessage* reply = g_dbus_message_new_method_reply(m);
    if (call.method == "CreateInputContext") {
      g_dbus_message_set_body(reply, g_variant_new("(o)", kContextPath));
    } else if (call.method == "ProcessKeyEvent") {
      g_variant_get(body, "(uuu)", &call.a, &call.b, &call.c);
      std::lock_guard<std::mutex> hold(self->lock);
      g_dbus_message_set_body(reply, g_variant_new("(b)", self->keysTaken ? TRUE : FALSE));
    } else if (call.method == "SetCapabilities") {
      g_variant_get(body, "(u)", &call.a);
    }
    {
      std::lock_guard<std::mutex> hold(self->lock);
      self->calls.push_back(call);
    }
    g_dbus_connection_send_message(c, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(reply);
    g_object_unref(m);
    return nullptr;
  }
  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> hold(lock);
    return calls;
  }
  bool Called(const std::string& method) {
    for (const Call& c : Calls())
      if (c.method == method) return true;
    return false;
  }
  void Emit(const char* signal, GVariant* parameters) {
    g_dbus_connection_emit_signal(connection, nullptr, kContextPath, IBUS_INTERFACE_INPUT_CONTEXT, signal, parameters,
                                  nullptr);
    g_dbus_connection_flush_sync(connection, nullptr, nullptr);
  }
  // A serialised object for a signal (the object itself released).
  static GVariant* Serialised(gpointer object) {
    g_object_ref_sink(object);
    GVariant* v = ibus_serializable_serialize(IBUS_SERIALIZABLE(object));
    g_object_unref(object);
    return v;
  }
  // A preedit with a background (the clause being converted) on the characters [from, to) and an
  // underline under all of it.
  void Preedit(const char* utf8, guint cursor, guint from, guint to) {
    IBusText* text = ibus_text_new_from_string(utf8);
    const guint chars = static_cast<guint>(g_utf8_strlen(utf8, -1));
    ibus_text_append_attribute(text, IBUS_ATTR_TYPE_UNDERLINE, IBUS_ATTR_UNDERLINE_SINGLE, 0, chars);
    if (to > from) ibus_text_append_attribute(text, IBUS_ATTR_TYPE_BACKGROUND, 0x808080, from, to);
    Emit("UpdatePreeditText", g_variant_new("(vub)", Serialised(text), cursor, TRUE));
  }
  void Commit(const char* utf8) { Emit("CommitText", g_variant_new("(v)", Serialised(ibus_text_new_from_string(utf8)))); }
  void Candidates(int count, guint cursor, guint pageSize, bool visible) {
    IBusLookupTable* table = ibus_lookup_table_new(pageSize, 0, TRUE, FALSE);
    for (int i = 0; i < count; ++i) {
      std::string name = std::to_string(i);
      name.insert(name.begin(), 'c');
      ibus_lookup_table_append_candidate(table, ibus_text_new_from_string(name.c_str()));
    }
    if (count > 0) ibus_lookup_table_set_cursor_pos(table, cursor);
    Emit("UpdateLookupTable", g_variant_new("(vb)", Serialised(table), visible ? TRUE : FALSE));
  }
};

Bus g_bus;
FakeIbus g_fake;

// The bus and the fake IBus, once for the whole process.
class BusEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(g_bus.Start()) << "dbus-daemon";
    ASSERT_TRUE(g_fake.Start(g_bus.address)) << g_bus.address;
  }
  void TearDown() override {
    g_fake.Stop();
    g_bus.Stop();
  }
};
const ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new BusEnvironment);

class ImeIbus : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Make("vz-ime-test") && dir_.Enter());
    setenv("VZ_LOCK_DIR", (dir_ / "locks").c_str(), 1);
    setenv("IBUS_ADDRESS", g_bus.address.c_str(), 1);
    {
      std::lock_guard<std::mutex> hold(g_fake.lock);
      g_fake.calls.clear();
      g_fake.keysTaken = false;
    }
    Window_ResetState();
    Input_ResetState();
    Window_ChangeWindowMode(1);
    Window_SetAlwaysRunFlag(1);
    ASSERT_EQ(System_Init(), 0);
    for (Uint32 id = 1; id < 16; ++id)
      if (SDL_GetWindowFromID(id)) window_ = id;
  }
  void TearDown() override {
    System_End();
    vzplat::Ime_StopClient();
    Base_ResetFormats();
    unsetenv("IBUS_ADDRESS");
    dir_.Remove();
  }
  // Pumps until the condition holds (signals cross threads and a process to get here).
  static bool WaitFor(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      System_ProcessMessages();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  int ActiveField() {
    const int h = InputString_CreateField(40, 0, 0, 0, 0, 0);
    EXPECT_EQ(InputString_SetActive(h), 0);
    return h;
  }
  std::u16string FieldText(int h) {
    char16_t text[64] = {};
    const TEXT_INPUT_FIELD* f = InputString_GetField(h);
    for (int i = 0; f && i < f->Length && i < 63; ++i) text[i] = f->Text[i];
    return text;
  }
  void Key(SDL_Keycode sym, SDL_Scancode sc, bool down, Uint16 mod = 0) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = window_;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
  }
  static const IME_STATE& Ime() { return InputStringState.Ime; }
  // SDL's input method reports a composition.
  void Editing(const char* text, int start) {
    SDL_Event e{};
    e.type = SDL_TEXTEDITING;
    e.edit.windowID = window_;
    std::strcpy(e.edit.text, text);
    e.edit.start = start;
    SDL_PushEvent(&e);
  }
  // The window loses the focus and gets it back.
  void Reactivate() {
    for (Uint8 event : {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_FOCUS_GAINED}) {
      SDL_Event e{};
      e.type = SDL_WINDOWEVENT;
      e.window.windowID = window_;
      e.window.event = event;
      SDL_PushEvent(&e);
    }
  }
  Uint32 window_ = 0;
  vztest::TempFolder dir_;
};

TEST_F(ImeIbus, WithoutTheDaemonTheSdlPathStays) {
  setenv("IBUS_ADDRESS", "unix:path=/nonexistent/ibus", 1);
  const int h = ActiveField();
  Editing("かな", 2);
  ASSERT_TRUE(WaitFor([] { return Ime().Composing == 1; }));
  EXPECT_EQ(std::u16string(Ime().CompString), u"かな");
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.windowID = window_;
  std::strcpy(e.text.text, "仮名");
  SDL_PushEvent(&e);
  ASSERT_TRUE(WaitFor([&] { return FieldText(h) == u"仮名"; }));
  EXPECT_FALSE(g_fake.Called("CreateInputContext"));
}

TEST_F(ImeIbus, PreeditAttributesCursorAndCommit) {
  const int h = ActiveField();
  ASSERT_TRUE(WaitFor([] { return g_fake.Called("FocusIn"); }));
  bool capabilities = false;
  for (const Call& c : g_fake.Calls())
    if (c.method == "SetCapabilities")
      capabilities = c.a == (IBUS_CAP_PREEDIT_TEXT | IBUS_CAP_LOOKUP_TABLE | IBUS_CAP_FOCUS);
  EXPECT_TRUE(capabilities);
  // A surrogate pair first: IBus counts characters, the records count units.
  g_fake.Preedit("𠮷かなx", 2, 1, 3);
  ASSERT_TRUE(WaitFor([] { return Ime().Composing == 1 && Ime().CompString[0] != 0; }));
  EXPECT_EQ(std::u16string(Ime().CompString), u"𠮷かなx");
  EXPECT_EQ(Ime().CompCursor, 2);  // characters
  ASSERT_EQ(Ime().AttributeCount, 5);
  const uint8_t attrs[5] = {0, 0, 1, 1, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Ime().Attributes[i], attrs[i]) << i;
  ASSERT_EQ(Ime().ClauseCount, 4);
  const uint32_t clauses[4] = {0, 2, 4, 5};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Ime().Clauses[i], clauses[i]) << i;
  EXPECT_EQ(Ime().ImeOpen, 1);
  // The same through the Imm32 call itself.
  HWND window = reinterpret_cast<HWND>(Window_GetMainWindowHandle());
  HIMC context = vzplat::ImmGetContext(window);
  char16_t units[8] = {};
  EXPECT_EQ(vzplat::ImmGetCompositionStringW(context, GCS_COMPSTR, units, sizeof(units)), 10);
  EXPECT_EQ(vzplat::ImmGetCompositionStringW(context, GCS_CURSORPOS, nullptr, 0), 3);
  // The commit reaches the field and ends the composition.
  g_fake.Commit("𠮷仮名");
  ASSERT_TRUE(WaitFor([&] { return FieldText(h) == u"𠮷仮名"; }));
  EXPECT_EQ(Ime().Composing, 0);
  EXPECT_EQ(Ime().CompString[0], 0);
}

TEST_F(ImeIbus, KeysGoToTheContextAndComeBackWhenNotTaken) {
  const int h = ActiveField();
  ASSERT_TRUE(WaitFor([] { return g_fake.Called("FocusIn"); }));
  Key(SDLK_a, SDL_SCANCODE_A, true);
  Key(SDLK_a, SDL_SCANCODE_A, false);
  Key(SDLK_a, SDL_SCANCODE_A, true, KMOD_LSHIFT);
  Key(SDLK_1, SDL_SCANCODE_1, true, KMOD_LSHIFT);
  // Caps Lock turns letters alone, and Shift turns them back.
  Key(SDLK_c, SDL_SCANCODE_C, true, KMOD_CAPS);
  Key(SDLK_d, SDL_SCANCODE_D, true, KMOD_CAPS | KMOD_LSHIFT);
  Key(SDLK_2, SDL_SCANCODE_2, true, KMOD_CAPS);
  ASSERT_TRUE(WaitFor([&] { return FieldText(h) == u"aA!Cd2"; }));
  std::vector<Call> keys;
  for (const Call& c : g_fake.Calls())
    if (c.method == "ProcessKeyEvent") keys.push_back(c);
  ASSERT_EQ(keys.size(), 7u);
  EXPECT_EQ(keys[0].a, IBUS_KEY_a);
  EXPECT_EQ(keys[0].b, 30u);  // the kernel's code of A
  EXPECT_EQ(keys[0].c, 0u);
  EXPECT_EQ(keys[1].c, static_cast<uint32_t>(IBUS_RELEASE_MASK));
  EXPECT_EQ(keys[2].a, IBUS_KEY_A);
  EXPECT_EQ(keys[2].c, static_cast<uint32_t>(IBUS_SHIFT_MASK));
  EXPECT_EQ(keys[3].a, IBUS_KEY_exclam);
  EXPECT_EQ(keys[4].a, IBUS_KEY_C);
  EXPECT_EQ(keys[4].c, static_cast<uint32_t>(IBUS_LOCK_MASK));
  EXPECT_EQ(keys[5].a, IBUS_KEY_d);
  EXPECT_EQ(keys[5].c, static_cast<uint32_t>(IBUS_LOCK_MASK | IBUS_SHIFT_MASK));
  EXPECT_EQ(keys[6].a, IBUS_KEY_2);
  // A key the context takes types nothing itself.
  {
    std::lock_guard<std::mutex> hold(g_fake.lock);
    g_fake.keysTaken = true;
  }
  Key(SDLK_b, SDL_SCANCODE_B, true);
  ASSERT_TRUE(WaitFor([] {
    int n = 0;
    for (const Call& c : g_fake.Calls()) n += c.method == "ProcessKeyEvent";
    return n == 8;
  }));
  for (int i = 0; i < 20; ++i) System_ProcessMessages();
  EXPECT_EQ(FieldText(h), u"aA!Cd2");
  // Cancelling the composition resets the context.
  g_fake.Preedit("か", 1, 0, 0);
  ASSERT_TRUE(WaitFor([] { return Ime().Composing == 1; }));
  HWND window = reinterpret_cast<HWND>(Window_GetMainWindowHandle());
  EXPECT_TRUE(vzplat::ImmNotifyIME(vzplat::ImmGetContext(window), NI_COMPOSITIONSTR, CPS_CANCEL, 0));
  EXPECT_TRUE(WaitFor([] { return g_fake.Called("Reset"); }));
}

// Re-activated in the middle of a composition, the library cancels it and sets it back: it stays,
// in the input method (IBus is not told to reset) and in the field, and finishes as usual.
TEST_F(ImeIbus, ACompositionSurvivesTheWindowsReactivation) {
  const int h = ActiveField();
  ASSERT_TRUE(WaitFor([] { return g_fake.Called("FocusIn"); }));
  g_fake.Preedit("かな", 2, 0, 2);
  ASSERT_TRUE(WaitFor([] { return Ime().Composing == 1 && Ime().CompString[0] != 0; }));
  ASSERT_EQ(Ime().ImeOpen, 1);
  Reactivate();
  ASSERT_TRUE(WaitFor([] { return Ime().RestoreStep == 0 && g_fake.Called("FocusOut"); }));
  for (int i = 0; i < 20; ++i) System_ProcessMessages();
  EXPECT_EQ(std::u16string(Ime().CompString), u"かな");
  EXPECT_EQ(Ime().Composing, 1);
  EXPECT_FALSE(g_fake.Called("Reset"));
  g_fake.Commit("仮名");
  ASSERT_TRUE(WaitFor([&] { return FieldText(h) == u"仮名"; }));
  EXPECT_EQ(Ime().Composing, 0);
}

// The same through SDL's text input when no IBus daemon answers.
TEST_F(ImeIbus, ACompositionSurvivesTheWindowsReactivationWithoutIbus) {
  setenv("IBUS_ADDRESS", "unix:path=/nonexistent/ibus", 1);
  ActiveField();
  Editing("かな", 2);
  ASSERT_TRUE(WaitFor([] { return Ime().Composing == 1 && Ime().CompString[0] != 0; }));
  Reactivate();
  ASSERT_TRUE(WaitFor([] { return Ime().RestoreStep == 0 && WindowState.ActiveFlag == 1; }));
  for (int i = 0; i < 20; ++i) System_ProcessMessages();
  EXPECT_EQ(std::u16string(Ime().CompString), u"かな");
  EXPECT_EQ(Ime().Composing, 1);
}

// ---- The candidate window in pixels ----

struct CandidateWindow {
  int S, m, W, left, top, right, bottom, pageStart, shown;
  std::vector<std::u16string> lines;
  std::u16string counter;
};

std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

int Width(const std::u16string& t, int font) {
  return Font_GetStringWidthWide(t.data(), 0, static_cast<int>(t.size()), font, 0);
}

// The window's place and lines by the rules, for a composition whose cursor stands at (cx, cy) and
// whose first line is at y, in a clip area from clipTop to clipBottom.
CandidateWindow Expected(int count, int selection, int page, int cx, int cy, int y, int clipTop, int clipBottom,
                         int clipRight) {
  CandidateWindow w{};
  const int font = Font_GetDefaultFontHandle();
  w.S = Font_GetSize(font);
  w.m = w.S / 3;
  int n = page;
  if ((n + 1) * w.S + 2 * w.m > clipBottom - clipTop) n = std::max(1, (clipBottom - clipTop - 2 * w.m) / w.S - 1);
  w.pageStart = selection / n * n;
  w.shown = std::min(n, count - w.pageStart);
  for (int i = 0; i < w.shown; ++i) w.lines.push_back(U16(std::to_string(i + 1) + ":c" + std::to_string(w.pageStart + i)));
  w.counter = U16(std::to_string(selection + 1) + "/" + std::to_string(count));
  w.W = Width(w.counter, font);
  for (const auto& l : w.lines) w.W = std::max(w.W, Width(l, font));
  w.left = cx;
  w.right = w.left + 2 * w.m + w.W;
  w.top = cy + w.S + w.S / 2;
  const int height = (w.shown + 1) * w.S + 2 * w.m;
  w.bottom = w.top + height;
  if (w.bottom > clipBottom) {
    w.bottom = y - w.S / 2;
    if (w.bottom - height < clipTop) w.bottom = clipBottom;
    w.top = w.bottom - height;
  }
  if (w.right > clipRight) {
    w.left -= w.right - clipRight;
    w.right = clipRight;
  }
  return w;
}

uint32_t Rgb(int r, int g, int b) { return BaseImage_GetScreenColor(r, g, b); }

// The window as the rules draw it, with the given colours, drawn here with the plain calls.
void DrawReference(const CandidateWindow& w, int selection, uint32_t text, uint32_t back, uint32_t frame) {
  const int font = Font_GetDefaultFontHandle();
  Graphics_DrawBox(w.left, w.top, w.right, w.bottom, back, 1);
  Graphics_DrawBox(w.left, w.top, w.right, w.bottom, frame, 0);
  for (int i = 0; i < w.shown; ++i) {
    const bool selected = w.pageStart + i == selection;
    Font_DrawStringWide(w.left + w.m, w.top + w.m + i * w.S, w.lines[i].data(), static_cast<int>(w.lines[i].size()),
                        selected ? Rgb(255, 0, 0) : text, font, Rgb(0, 0, 0), 0);
  }
  Font_DrawStringWide(w.left + w.m + w.W - Width(w.counter, font), w.top + w.m + w.shown * w.S, w.counter.data(),
                      static_cast<int>(w.counter.size()), text, font, Rgb(0, 0, 0), 0);
}

std::vector<int> Region(const CandidateWindow& w) {
  std::vector<int> pixels;
  for (int y = w.top; y < w.bottom; ++y)
    for (int x = w.left; x < w.right; ++x) pixels.push_back(Graphics_GetPixelColor(x, y));
  return pixels;
}

class ImeIbusCandidates : public ImeIbus {
 protected:
  // The composition "かな" with its cursor at the end, drawn at (x, y) with the candidates.
  void Compare(const char* what, int x, int y, int clipBottom, uint32_t text = Rgb(255, 255, 255),
               uint32_t back = Rgb(0, 0, 0), uint32_t frame = Rgb(255, 255, 0)) {
    SCOPED_TRACE(what);
    const int font = Font_GetDefaultFontHandle();
    const int cx = x + Width(u"か", font) + Width(u"な", font);
    const CandidateWindow w = Expected(12, 7, 5, cx, y, y, 0, clipBottom, 640);
    Graphics_SetClipArea(0, 0, 640, 480);
    Graphics_ClearTargetAll();
    Graphics_SetClipArea(0, 0, 640, clipBottom);
    DrawReference(w, 7, text, back, frame);
    const std::vector<int> want = Region(w);
    Graphics_SetClipArea(0, 0, 640, 480);
    Graphics_ClearTargetAll();
    Graphics_SetClipArea(0, 0, 640, clipBottom);
    ASSERT_EQ(InputString_DrawIme(x, y, 0, 1.0, 1.0, 5, 1), 0);
    EXPECT_TRUE(Region(w) == want) << "box " << w.left << "," << w.top << " - " << w.right << "," << w.bottom
                                   << ", page of " << w.shown;
    Graphics_SetClipArea(0, 0, 640, 480);
  }
};

TEST_F(ImeIbusCandidates, PagingSelectionCounterPlacementAndColours) {
  ActiveField();
  ASSERT_TRUE(WaitFor([] { return g_fake.Called("FocusIn"); }));
  g_fake.Preedit("かな", 2, 0, 2);
  g_fake.Candidates(12, 7, 5, true);
  ASSERT_TRUE(WaitFor([] { return Ime().CandidateList != nullptr && Ime().CompCursor == 2; }));
  // The list as the library copied it: count, selection and the offsets at byte 24.
  const auto* list = reinterpret_cast<const CANDIDATELIST*>(Ime().CandidateList);
  ASSERT_EQ(list->dwCount, 12u);
  EXPECT_EQ(list->dwSelection, 7u);
  uint32_t offset;
  std::memcpy(&offset, Ime().CandidateList + 24 + 4 * 11, 4);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(Ime().CandidateList + offset)), u"c11");
  // Candidates 5 to 9 numbered 1 to 5, the third line selected, the counter "8/12".
  Compare("page of five", 40, 60, 480);
  // A low clip area shrinks the page (to two lines, then to one, never less), and a window that
  // would pass the clip's bottom sits above the composition, or on the clip's bottom.
  Compare("clip 60 high", 40, 10, 60);
  Compare("clip 20 high", 40, 2, 20);
  Compare("above the composition", 40, 440, 480);
  // Colour arguments: -1 for the background puts it back to black, -1 for the text keeps it; the
  // frame takes argument 3 while argument 11 is -1.
  int64_t colours[17];
  std::fill(std::begin(colours), std::end(colours), -1);
  colours[0] = Rgb(0, 0, 255);
  colours[11] = Rgb(0, 255, 0);
  InputString_SetColors(colours);
  Compare("blue text on green", 40, 60, 480, Rgb(0, 0, 255), Rgb(0, 255, 0));
  std::fill(std::begin(colours), std::end(colours), -1);
  colours[2] = Rgb(255, 0, 255);
  InputString_SetColors(colours);
  Compare("background reset, text kept", 40, 60, 480, Rgb(0, 0, 255), Rgb(0, 0, 0), Rgb(255, 0, 255));
  // The list closes with the table.
  g_fake.Candidates(0, 0, 5, false);
  EXPECT_TRUE(WaitFor([] { return Ime().CandidateList == nullptr; }));
}

}  // namespace
