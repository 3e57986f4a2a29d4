// A small IBus client: one input context with the preedit and lookup-table capabilities, so that
// IBus draws nothing and the library draws the composition and the candidate list itself. Keys go
// to the context while SDL's own text input is off; its commit, preedit and lookup-table signals
// become the input-method messages and the Imm32 records (Input.cpp). libibus, GIO and GLib are
// opened on first use; the client's main context runs from the message pump without blocking.
#include <ibus.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "vzplat/LazyLibrary.h"
#include "vzplat/WinInput.h"
#include "vzplat/WinUser.h"

#include "InputInternal.h"
#include "Utf.h"
#include "WindowInternal.h"

namespace {

// The four libraries are opened once, on the first call, and each later lookup uses the same
// handles.
void* IbusSymbol(const char* name) {
  static void* const libraries[4] = {vzplat::Lazy_Open({"libibus-1.0.so.5"}), vzplat::Lazy_Open({"libgio-2.0.so.0"}),
                                     vzplat::Lazy_Open({"libgobject-2.0.so.0"}),
                                     vzplat::Lazy_Open({"libglib-2.0.so.0"})};
  return vzplat::Lazy_Symbol({libraries[0], libraries[1], libraries[2], libraries[3]}, name);
}

// Asks for one function from each of libibus, GIO, GObject and GLib, so a missing library is
// noticed before the client calls anything. The answer is kept: a failed load is not tried again.
bool IbusLoaded() {
  static const bool loaded = IbusSymbol("ibus_input_context_new") && IbusSymbol("g_dbus_connection_call_sync") &&
                             IbusSymbol("g_signal_connect_data") && IbusSymbol("g_main_context_iteration");
  return loaded;
}

}  // namespace

// The macros below give the library functions' names to pointers looked up at run time, so the
// code further down reads like ordinary calls without linking to the libraries. They must come
// after the include of ibus.h, whose declarations they would otherwise rewrite. A newly used
// function needs its own line here, or its call becomes a direct link dependency.
#define VZ_IB(name) VZ_LAZY(IbusSymbol, name)
#define g_cancellable_cancel(...) VZ_IB(g_cancellable_cancel)(__VA_ARGS__)
#define g_cancellable_new(...) VZ_IB(g_cancellable_new)(__VA_ARGS__)
#define g_dbus_connection_call_sync(...) VZ_IB(g_dbus_connection_call_sync)(__VA_ARGS__)
#define g_dbus_connection_new_for_address_sync(...) VZ_IB(g_dbus_connection_new_for_address_sync)(__VA_ARGS__)
#define g_error_free(...) VZ_IB(g_error_free)(__VA_ARGS__)
#define g_main_context_iteration(...) VZ_IB(g_main_context_iteration)(__VA_ARGS__)
#define g_main_context_new(...) VZ_IB(g_main_context_new)(__VA_ARGS__)
#define g_main_context_pop_thread_default(...) VZ_IB(g_main_context_pop_thread_default)(__VA_ARGS__)
#define g_main_context_push_thread_default(...) VZ_IB(g_main_context_push_thread_default)(__VA_ARGS__)
#define g_main_context_unref(...) VZ_IB(g_main_context_unref)(__VA_ARGS__)
#define g_object_unref(...) VZ_IB(g_object_unref)(__VA_ARGS__)
#define g_signal_connect_data(...) VZ_IB(g_signal_connect_data)(__VA_ARGS__)
#define g_variant_get(...) VZ_IB(g_variant_get)(__VA_ARGS__)
#define g_variant_new(...) VZ_IB(g_variant_new)(__VA_ARGS__)
// Not called by name below: GLib's G_VARIANT_TYPE macro expands to it.
#define g_variant_type_checked_(...) VZ_IB(g_variant_type_checked_)(__VA_ARGS__)
#define g_variant_unref(...) VZ_IB(g_variant_unref)(__VA_ARGS__)
#define ibus_attr_list_get(...) VZ_IB(ibus_attr_list_get)(__VA_ARGS__)
#define ibus_attribute_get_attr_type(...) VZ_IB(ibus_attribute_get_attr_type)(__VA_ARGS__)
#define ibus_attribute_get_end_index(...) VZ_IB(ibus_attribute_get_end_index)(__VA_ARGS__)
#define ibus_attribute_get_start_index(...) VZ_IB(ibus_attribute_get_start_index)(__VA_ARGS__)
#define ibus_get_address(...) VZ_IB(ibus_get_address)(__VA_ARGS__)
#define ibus_init(...) VZ_IB(ibus_init)(__VA_ARGS__)
#define ibus_input_context_focus_in(...) VZ_IB(ibus_input_context_focus_in)(__VA_ARGS__)
#define ibus_input_context_focus_out(...) VZ_IB(ibus_input_context_focus_out)(__VA_ARGS__)
#define ibus_input_context_new(...) VZ_IB(ibus_input_context_new)(__VA_ARGS__)
#define ibus_input_context_process_key_event_async(...) VZ_IB(ibus_input_context_process_key_event_async)(__VA_ARGS__)
#define ibus_input_context_process_key_event_async_finish(...) \
  VZ_IB(ibus_input_context_process_key_event_async_finish)(__VA_ARGS__)
#define ibus_input_context_reset(...) VZ_IB(ibus_input_context_reset)(__VA_ARGS__)
#define ibus_input_context_set_capabilities(...) VZ_IB(ibus_input_context_set_capabilities)(__VA_ARGS__)
#define ibus_input_context_set_cursor_location(...) VZ_IB(ibus_input_context_set_cursor_location)(__VA_ARGS__)
#define ibus_keyval_to_unicode(...) VZ_IB(ibus_keyval_to_unicode)(__VA_ARGS__)
#define ibus_lookup_table_get_candidate(...) VZ_IB(ibus_lookup_table_get_candidate)(__VA_ARGS__)
#define ibus_lookup_table_get_cursor_pos(...) VZ_IB(ibus_lookup_table_get_cursor_pos)(__VA_ARGS__)
#define ibus_lookup_table_get_number_of_candidates(...) VZ_IB(ibus_lookup_table_get_number_of_candidates)(__VA_ARGS__)
#define ibus_lookup_table_get_page_size(...) VZ_IB(ibus_lookup_table_get_page_size)(__VA_ARGS__)
#define ibus_text_get_attributes(...) VZ_IB(ibus_text_get_attributes)(__VA_ARGS__)
#define ibus_text_get_text(...) VZ_IB(ibus_text_get_text)(__VA_ARGS__)

namespace vzplat {

namespace {

// The state of the one connection. The signal handlers fill in the composition and the candidates,
// and the Ibus_ functions read or clear them. A non-null input means that Ibus_Start went all the
// way through.
struct Client {
  GMainContext* context = nullptr;
  GDBusConnection* connection = nullptr;
  IBusInputContext* input = nullptr;
  GCancellable* cancel = nullptr;
  HWND window = nullptr;  // where the context's messages go: the window that had the last key or focus
  // While false, keys bypass the context and their text is posted directly.
  bool attached = true;
  // Key requests sent whose OnKeyReply has not run yet; Ibus_Stop waits for this to reach 0.
  int pendingKeys = 0;
  // The preedit and the lookup table as last updated, for the show signals.
  std::u16string preedit;
  // Counted in UTF-16 units, not in IBus's characters.
  int preeditCursor = 0;
  // One attribute for each UTF-16 unit of preedit.
  std::vector<BYTE> preeditAttrs;
  // Clause edges in ascending order without duplicates, from 0 to the length of preedit.
  std::vector<DWORD> preeditClauses;
  std::vector<std::u16string> candidates;
  int candidateCursor = 0;
  int pageSize = 1;
};
// It has no lock, so the Ibus_ functions and the pump that runs the handlers belong on one thread.
Client g_client;

// Calls that start asynchronous work deliver their replies to the client's main context.
class InContext {
 public:
  // GIO delivers a reply to the context that was the thread's default when the call began. Without
  // this push the replies would go to the global context, which Ibus_Pump does not run.
  InContext() { g_main_context_push_thread_default(g_client.context); }
  ~InContext() { g_main_context_pop_thread_default(g_client.context); }
  InContext(const InContext&) = delete;
  InContext& operator=(const InContext&) = delete;
};

// The messages are sent, not posted, so the window's handlers have run before the next signal is
// dispatched. The window is copied first because those handlers may change g_client.window.
void Send(const std::vector<MSG>& messages) {
  HWND window = g_client.window;
  if (!window || !IsWindow(window)) return;
  for (const MSG& m : messages) SendMessageW(window, m.message, m.wParam, m.lParam);
}

// Posts one WM_CHAR for each UTF-16 unit, so a character beyond U+FFFF arrives as two messages.
// The 1 is the repeat count.
void PostChars(HWND window, const std::u16string& text) {
  if (!window || !IsWindow(window)) return;
  for (char16_t c : text) PostMessageW(window, WM_CHAR, c, 1);
}

// The UTF-16 unit at which each character (IBus counts characters) begins, and the end.
std::vector<int> UnitStarts(const std::u16string& text) {
  // For "a", U+1F600 and "b" the result is 0, 1, 3, 4: the surrogate pair takes units 1 and 2 but
  // counts as one character. An unpaired surrogate counts as a character of its own.
  std::vector<int> starts;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] >= 0xDC00 && text[i] <= 0xDFFF && i > 0 && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF))
      starts.push_back(static_cast<int>(i));
  // The end is added even for empty text, so the result is never empty and ApplyPreedit can index
  // it freely.
  starts.push_back(static_cast<int>(text.size()));
  return starts;
}

std::u16string TextOf(IBusText* text) {
  const gchar* utf8 = text ? ibus_text_get_text(text) : nullptr;
  return Utf8ToUtf16(utf8 ? utf8 : "");
}

// The preedit as the composition records it: the clause the engine highlights (its background)
// is the one being converted; every attribute's edges are clause edges.
void ApplyPreedit(IBusText* text, guint cursor, gboolean visible) {
  // The composition is stored even when it is not visible, because a later show-preedit-text
  // signal carries no text and OnShowPreedit has to send what was kept here.
  Client& c = g_client;
  c.preedit = TextOf(text);
  const std::vector<int> starts = UnitStarts(c.preedit);
  const int chars = static_cast<int>(starts.size()) - 1;
  // Turns an IBus character index into a UTF-16 unit and clamps it to the end. With the starts 0,
  // 1, 3, 4, index 2 gives 3 and index 9 gives 4.
  auto unitAt = [&](guint index) { return starts[static_cast<size_t>(std::min<guint>(index, static_cast<guint>(chars)))]; };
  c.preeditCursor = unitAt(cursor);
  c.preeditAttrs.assign(c.preedit.size(), ATTR_INPUT);
  // The whole text is the clause to begin with; each attribute below can only divide it further.
  std::vector<DWORD> edges{0, static_cast<DWORD>(c.preedit.size())};
  IBusAttrList* list = text ? ibus_text_get_attributes(text) : nullptr;
  for (guint i = 0; list; ++i) {
    IBusAttribute* a = ibus_attr_list_get(list, i);
    if (!a) break;
    const int from = unitAt(ibus_attribute_get_start_index(a)), to = unitAt(ibus_attribute_get_end_index(a));
    // An attribute that is empty, reversed or wholly past the end covers no text and must not add
    // an edge.
    if (from >= to) continue;
    edges.push_back(static_cast<DWORD>(from));
    edges.push_back(static_cast<DWORD>(to));
    if (ibus_attribute_get_attr_type(a) == IBUS_ATTR_TYPE_BACKGROUND)
      for (int u = from; u < to; ++u) c.preeditAttrs[static_cast<size_t>(u)] = ATTR_TARGET_CONVERTED;
  }
  // For six units and one attribute from 2 to 4 the edges are collected as 0, 6, 2, 4 and become
  // 0, 2, 4, 6, which makes three clauses. Attributes that share an edge add it once.
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  c.preeditClauses = edges;
  // An empty composition takes a shown one off the screen.
  if (!visible || c.preedit.empty()) {
    Send(Input_CompositionMessages(u"", 0, {}, {}));
    return;
  }
  Send(Input_CompositionMessages(c.preedit, c.preeditCursor, c.preeditAttrs, c.preeditClauses));
}

void OnCommit(IBusInputContext*, IBusText* text, gpointer) {
  const gchar* utf8 = text ? ibus_text_get_text(text) : nullptr;
  const std::u16string t = Utf8ToUtf16(utf8 ? utf8 : "");
  const std::vector<MSG> messages = Input_CommitMessages(utf8 ? utf8 : "");
  // The text is no longer being composed, so a show signal after the commit must not bring it
  // back. This comes before the sending, whose handlers may call into the client again.
  g_client.preedit.clear();
  // When the input-method records give no messages for this commit, the text still reaches the
  // window as plain characters.
  if (!messages.empty()) Send(messages);
  else PostChars(g_client.window, t);
}

void OnPreedit(IBusInputContext*, IBusText* text, guint cursor, gboolean visible, gpointer) {
  ApplyPreedit(text, cursor, visible);
}

// The signal's extra argument, the preedit mode, is ignored: both update signals take the same
// path.
void OnPreeditWithMode(IBusInputContext*, IBusText* text, guint cursor, gboolean visible, guint, gpointer) {
  ApplyPreedit(text, cursor, visible);
}

void OnShowPreedit(IBusInputContext*, gpointer) {
  const Client& c = g_client;
  if (!c.preedit.empty()) Send(Input_CompositionMessages(c.preedit, c.preeditCursor, c.preeditAttrs, c.preeditClauses));
}

// Only the display is cleared. The stored preedit stays, so that OnShowPreedit can send it again.
void OnHidePreedit(IBusInputContext*, gpointer) { Send(Input_CompositionMessages(u"", 0, {}, {})); }

// The whole table is copied, not just the visible page, and kept for OnShowLookupTable, whose
// signal brings no table. A null table becomes an empty list with cursor 0 and page size 1.
void OnLookupTable(IBusInputContext*, IBusLookupTable* table, gboolean visible, gpointer) {
  Client& c = g_client;
  c.candidates.clear();
  const guint count = table ? ibus_lookup_table_get_number_of_candidates(table) : 0;
  for (guint i = 0; i < count; ++i) c.candidates.push_back(TextOf(ibus_lookup_table_get_candidate(table, i)));
  c.candidateCursor = table ? static_cast<int>(ibus_lookup_table_get_cursor_pos(table)) : 0;
  c.pageSize = table ? static_cast<int>(ibus_lookup_table_get_page_size(table)) : 1;
  Send(Input_CandidateMessages(c.candidates, c.candidateCursor, c.pageSize, visible));
}

void OnShowLookupTable(IBusInputContext*, gpointer) {
  const Client& c = g_client;
  Send(Input_CandidateMessages(c.candidates, c.candidateCursor, c.pageSize, true));
}

// The stored candidates are left alone, so a show signal that follows can restore the same list.
void OnHideLookupTable(IBusInputContext*, gpointer) { Send(Input_CandidateMessages({}, 0, 1, false)); }

template <class F>
void Connect(const char* signal, F handler) {
  // The cast hides the handler's type from the compiler, and GObject calls it with the signal's
  // own arguments. A handler whose parameters do not match its signal would still compile but read
  // wrong values.
  g_signal_connect_data(g_client.input, signal, reinterpret_cast<GCallback>(handler), nullptr, nullptr,
                        static_cast<GConnectFlags>(0));
}

// ---- Keys ------------------------------------------------------------------------------------------

// The X key symbol of a key as SDL names it; shifted characters as a US keyboard shifts them.
guint32 KeySymbol(SDL_Keycode sym, int scancode, Uint16 mod) {
  // These keys are told by their position, before the key code is looked at.
  switch (scancode) {
    case SDL_SCANCODE_INTERNATIONAL2: return IBUS_KEY_Hiragana_Katakana;
    case SDL_SCANCODE_INTERNATIONAL4: return IBUS_KEY_Henkan_Mode;
    case SDL_SCANCODE_INTERNATIONAL5: return IBUS_KEY_Muhenkan;
    case SDL_SCANCODE_LANG5: return IBUS_KEY_Zenkaku_Hankaku;
    default: break;
  }
  switch (sym) {
    case SDLK_RETURN: return IBUS_KEY_Return;
    case SDLK_ESCAPE: return IBUS_KEY_Escape;
    case SDLK_BACKSPACE: return IBUS_KEY_BackSpace;
    case SDLK_TAB: return IBUS_KEY_Tab;
    case SDLK_DELETE: return IBUS_KEY_Delete;
    case SDLK_INSERT: return IBUS_KEY_Insert;
    case SDLK_HOME: return IBUS_KEY_Home;
    case SDLK_END: return IBUS_KEY_End;
    case SDLK_PAGEUP: return IBUS_KEY_Page_Up;
    case SDLK_PAGEDOWN: return IBUS_KEY_Page_Down;
    case SDLK_LEFT: return IBUS_KEY_Left;
    case SDLK_RIGHT: return IBUS_KEY_Right;
    case SDLK_UP: return IBUS_KEY_Up;
    case SDLK_DOWN: return IBUS_KEY_Down;
    case SDLK_LSHIFT: return IBUS_KEY_Shift_L;
    case SDLK_RSHIFT: return IBUS_KEY_Shift_R;
    case SDLK_LCTRL: return IBUS_KEY_Control_L;
    case SDLK_RCTRL: return IBUS_KEY_Control_R;
    case SDLK_LALT: return IBUS_KEY_Alt_L;
    case SDLK_RALT: return IBUS_KEY_Alt_R;
    case SDLK_LGUI: return IBUS_KEY_Super_L;
    case SDLK_RGUI: return IBUS_KEY_Super_R;
    case SDLK_CAPSLOCK: return IBUS_KEY_Caps_Lock;
    case SDLK_APPLICATION: return IBUS_KEY_Menu;
    case SDLK_KP_ENTER: return IBUS_KEY_KP_Enter;
    case SDLK_KP_PLUS: return IBUS_KEY_KP_Add;
    case SDLK_KP_MINUS: return IBUS_KEY_KP_Subtract;
    case SDLK_KP_MULTIPLY: return IBUS_KEY_KP_Multiply;
    case SDLK_KP_DIVIDE: return IBUS_KEY_KP_Divide;
    case SDLK_KP_PERIOD: return IBUS_KEY_KP_Decimal;
    case SDLK_KP_0: return IBUS_KEY_KP_0;
    default: break;
  }
  // Keypad 1 to 9 run in sequence in both numberings. Keypad 0 follows 9 in SDL but precedes 1 in
  // X, so the switch above handles it.
  if (sym >= SDLK_KP_1 && sym <= SDLK_KP_9) return IBUS_KEY_KP_1 + static_cast<guint32>(sym - SDLK_KP_1);
  if (sym >= SDLK_F1 && sym <= SDLK_F12) return IBUS_KEY_F1 + static_cast<guint32>(sym - SDLK_F1);
  // For printable ASCII the X key symbol equals the character code.
  if (sym >= 32 && sym < 127) {
    const char c = static_cast<char>(sym);
    const bool shift = (mod & KMOD_SHIFT) != 0, caps = (mod & KMOD_CAPS) != 0;
    // Shift and Caps Lock cancel out: with one of them 'a' (97) becomes 'A' (65), with both it
    // stays 'a'. Caps Lock has no effect on the digits and punctuation below.
    if (c >= 'a' && c <= 'z') return static_cast<guint32>(shift != caps ? c - 32 : c);
    if (!shift) return static_cast<guint32>(c);
    // The two strings run in parallel: '2' is at index 1 of the first, and index 1 of the second
    // is '@'. A character not listed, such as the space, stays as it is.
    static const char kPlain[] = "1234567890-=[]\\;',./`", kShifted[] = "!@#$%^&*()_+{}|:\"<>?~";
    const char* at = std::strchr(kPlain, c);
    return static_cast<guint32>(at ? kShifted[at - kPlain] : c);
  }
  // The key symbols for the upper half of Latin-1 equal the code points as well.
  if (sym >= 0xA0 && sym <= 0xFF) return static_cast<guint32>(sym);
  // X writes other Unicode characters as the code point plus 0x01000000, so U+3042 becomes
  // 0x01003042. SDL's mask bit marks keys that have no character; those fall through to 0.
  if (sym > 0xFF && !(sym & SDLK_SCANCODE_MASK)) return 0x01000000u | static_cast<guint32>(sym);
  return 0;
}

// The key's code as the kernel numbers it (IBus's hardware key code); 0 when unknown.
guint32 KernelKeyCode(int scancode) {
  // The kernel numbers letters by their place on the keyboard, not by the alphabet, so they need a
  // table, indexed from A.
  static const unsigned char kLetters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                             49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return kLetters[scancode - SDL_SCANCODE_A];
  // SDL places 0 after 9, as the kernel does, so 1 gives 2, 9 gives 10 and 0 gives 11.
  if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0) return 2 + static_cast<guint32>(scancode - SDL_SCANCODE_1);
  // F1 gives 59 and F10 gives 68. F11 and F12 do not continue this run and stand in the table
  // below.
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F10) return 59 + static_cast<guint32>(scancode - SDL_SCANCODE_F1);
  static const struct {
    int scancode;
    guint32 code;
  } kKeys[] = {
      {SDL_SCANCODE_RETURN, 28},        {SDL_SCANCODE_ESCAPE, 1},        {SDL_SCANCODE_BACKSPACE, 14},
      {SDL_SCANCODE_TAB, 15},           {SDL_SCANCODE_SPACE, 57},        {SDL_SCANCODE_MINUS, 12},
      {SDL_SCANCODE_EQUALS, 13},        {SDL_SCANCODE_LEFTBRACKET, 26},  {SDL_SCANCODE_RIGHTBRACKET, 27},
      {SDL_SCANCODE_BACKSLASH, 43},     {SDL_SCANCODE_NONUSHASH, 43},    {SDL_SCANCODE_SEMICOLON, 39},
      {SDL_SCANCODE_APOSTROPHE, 40},    {SDL_SCANCODE_GRAVE, 41},        {SDL_SCANCODE_COMMA, 51},
      {SDL_SCANCODE_PERIOD, 52},        {SDL_SCANCODE_SLASH, 53},        {SDL_SCANCODE_CAPSLOCK, 58},
      {SDL_SCANCODE_F11, 87},           {SDL_SCANCODE_F12, 88},          {SDL_SCANCODE_INSERT, 110},
      {SDL_SCANCODE_HOME, 102},         {SDL_SCANCODE_PAGEUP, 104},      {SDL_SCANCODE_DELETE, 111},
      {SDL_SCANCODE_END, 107},          {SDL_SCANCODE_PAGEDOWN, 109},    {SDL_SCANCODE_RIGHT, 106},
      {SDL_SCANCODE_LEFT, 105},         {SDL_SCANCODE_DOWN, 108},        {SDL_SCANCODE_UP, 103},
      {SDL_SCANCODE_KP_ENTER, 96},      {SDL_SCANCODE_NONUSBACKSLASH, 86}, {SDL_SCANCODE_APPLICATION, 127},
      {SDL_SCANCODE_INTERNATIONAL1, 89}, {SDL_SCANCODE_INTERNATIONAL2, 93}, {SDL_SCANCODE_INTERNATIONAL3, 124},
      {SDL_SCANCODE_INTERNATIONAL4, 92}, {SDL_SCANCODE_INTERNATIONAL5, 94}, {SDL_SCANCODE_LANG5, 85},
      {SDL_SCANCODE_LCTRL, 29},         {SDL_SCANCODE_LSHIFT, 42},       {SDL_SCANCODE_LALT, 56},
      {SDL_SCANCODE_LGUI, 125},         {SDL_SCANCODE_RCTRL, 97},        {SDL_SCANCODE_RSHIFT, 54},
      {SDL_SCANCODE_RALT, 100},         {SDL_SCANCODE_RGUI, 126},
  };
  for (const auto& k : kKeys)
    if (k.scancode == scancode) return k.code;
  return 0;
}

// Each KMOD mask used here covers the left and the right key, so either one sets the IBus bit.
guint32 ModifierState(Uint16 mod) {
  guint32 state = 0;
  if (mod & KMOD_SHIFT) state |= IBUS_SHIFT_MASK;
  if (mod & KMOD_CAPS) state |= IBUS_LOCK_MASK;
  if (mod & KMOD_CTRL) state |= IBUS_CONTROL_MASK;
  if (mod & KMOD_ALT) state |= IBUS_MOD1_MASK;
  if (mod & KMOD_GUI) state |= IBUS_SUPER_MASK;
  return state;
}

// What a pressed key types when no input method takes it: nothing for control keys and for keys
// held with Ctrl or Alt (as SDL's text input gives nothing for them).
std::u16string TypedText(guint32 keysym, Uint16 mod) {
  if (mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) return u"";
  const gunichar c = keysym ? ibus_keyval_to_unicode(keysym) : 0;
  if (c < 32 || c == 127 || c > 0x10FFFF) return u"";
  std::u16string text;
  // U+1F600 less 0x10000 is 0xF600; its upper ten bits are 0x3D and its lower ten 0x200, which
  // gives the pair 0xD83D, 0xDE00.
  if (c >= 0x10000) {
    text += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
    text += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
  } else {
    text += static_cast<char16_t>(c);
  }
  return text;
}

// Travels with one asynchronous key request and belongs to OnKeyReply, which deletes it. It keeps
// its own window because g_client.window may have changed by the time the reply comes.
struct PendingKey {
  HWND window;
  std::u16string typed;  // posted when the context does not take the key
};

// Runs once for each request from Ibus_Key, when the client's context is iterated. This is where
// an untaken key's text is posted, so typing depends on the pump being called.
void OnKeyReply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* key = static_cast<PendingKey*>(data);
  --g_client.pendingKeys;
  GError* error = nullptr;
  const gboolean taken =
      ibus_input_context_process_key_event_async_finish(reinterpret_cast<IBusInputContext*>(source), result, &error);
  // The error domain is fetched through the lazy lookup because GLib's G_IO_ERROR macro would call
  // its function directly.
  const bool cancelled = error && error->domain == VZ_IB(g_io_error_quark)() && error->code == G_IO_ERROR_CANCELLED;
  if (error) g_error_free(error);
  // An error such as a time-out counts as not taken, so the typed text is not lost. A cancelled
  // request means that the client is stopping, and its text is dropped. A key release has no text
  // and posts nothing.
  if (!taken && !cancelled) PostChars(key->window, key->typed);
  delete key;
}

}  // namespace

// Connects to the IBus daemon and makes the input context, which can block for the connection and
// for up to two seconds on the daemon's answer. A second call with a live context does nothing.
bool Ibus_Start() {
  if (g_client.input) return true;
  if (!IbusLoaded()) return false;
  ibus_init();
  const gchar* address = ibus_get_address();
  if (!address) return false;
  Client& c = g_client;
  c.context = g_main_context_new();
  bool ok = false;
  {
    // This scope must end before Ibus_Stop is called below: that call clears g_client.context,
    // which the destructor of InContext still needs for its pop.
    InContext in;
    GError* error = nullptr;
    c.connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    // GLib wants the error pointer null before the next call, so it is cleared each time. A failed
    // step leaves its result null, and the steps that depend on it are skipped.
    if (error) g_error_free(error), error = nullptr;
    // The daemon answers when it makes an input context for us.
    GVariant* reply = c.connection ? g_dbus_connection_call_sync(c.connection, IBUS_SERVICE_IBUS, IBUS_PATH_IBUS,
                                                                  IBUS_INTERFACE_IBUS, "CreateInputContext",
                                                                  g_variant_new("(s)", "VuZor"), G_VARIANT_TYPE("(o)"),
                                                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error)
                                   : nullptr;
    if (error) g_error_free(error), error = nullptr;
    if (reply) {
      const gchar* path = nullptr;
      // With "&o" the path points into the reply instead of being copied, so the reply is released
      // only after the context has been made from it.
      g_variant_get(reply, "(&o)", &path);
      c.input = ibus_input_context_new(path, c.connection, nullptr, &error);
      if (error) g_error_free(error), error = nullptr;
      g_variant_unref(reply);
    }
    // The handlers are connected before the capabilities and the focus are set, so that no signal
    // these cause is missed.
    if (c.input) {
      c.cancel = g_cancellable_new();
      Connect("commit-text", OnCommit);
      Connect("update-preedit-text", OnPreedit);
      Connect("update-preedit-text-with-mode", OnPreeditWithMode);
      Connect("show-preedit-text", OnShowPreedit);
      Connect("hide-preedit-text", OnHidePreedit);
      Connect("update-lookup-table", OnLookupTable);
      Connect("show-lookup-table", OnShowLookupTable);
      Connect("hide-lookup-table", OnHideLookupTable);
      ibus_input_context_set_capabilities(c.input, IBUS_CAP_PREEDIT_TEXT | IBUS_CAP_LOOKUP_TABLE | IBUS_CAP_FOCUS);
      ibus_input_context_focus_in(c.input);
      ok = true;
    }
  }
  // Releases whatever part was set up, so a later attempt begins from an empty client.
  if (!ok) Ibus_Stop();
  return ok;
}

// The order matters: cancel the requests, run the context until their replies have come in, drop
// the objects, run what that left queued, and only then drop the context. It also copes with a
// client that was only partly started.
void Ibus_Stop() {
  Client& c = g_client;
  if (c.context) {
    // Without the cancel, requests could stay unanswered for longer than the loop below waits.
    // That loop gives up after 2000 rounds, about two seconds when nothing arrives.
    if (c.cancel) g_cancellable_cancel(c.cancel);
    // Replies still on their way come back cancelled; each frees what waits for it.
    for (int i = 0; i < 2000 && c.pendingKeys > 0; ++i)
      if (!g_main_context_iteration(c.context, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (c.input) g_object_unref(c.input);
  if (c.cancel) g_object_unref(c.cancel);
  if (c.connection) g_object_unref(c.connection);
  if (c.context) {
    while (g_main_context_iteration(c.context, FALSE)) {
    }
    g_main_context_unref(c.context);
  }
  // Resets the window and the attached flag (to true) too, and the null input makes Ibus_Active
  // false.
  c = Client{};
}

bool Ibus_Active() { return g_client.input != nullptr; }

void Ibus_Pump() {
  // Not again from inside a signal's messages (whose handlers pump): the signals keep their order.
  static bool pumping = false;
  // Without a started client there is no context, and this does nothing.
  if (!g_client.context || pumping) return;
  pumping = true;
  // Bounded: a stream of signals cannot hold the pump.
  for (int i = 0; i < 256 && g_main_context_iteration(g_client.context, FALSE); ++i) {
  }
  pumping = false;
}

// False means only that there is no client, so the caller must handle the key itself. True means
// that the key was dealt with here or that its reply will settle it later.
bool Ibus_Key(HWND window, const SDL_KeyboardEvent& e) {
  Client& c = g_client;
  if (!c.input) return false;
  const bool down = e.type == SDL_KEYDOWN;
  const guint32 keysym = KeySymbol(e.keysym.sym, e.keysym.scancode, e.keysym.mod);
  std::u16string typed = down ? TypedText(keysym, e.keysym.mod) : u"";
  // With the input method detached the text goes straight to the window, with no trip to the
  // daemon.
  if (!c.attached) {
    PostChars(window, typed);
    return true;
  }
  c.window = window;
  if (!keysym) {
    PostChars(window, typed);
    return true;
  }
  // IBus gets presses and releases through the same call and tells them apart by this bit.
  const guint32 state = ModifierState(e.keysym.mod) | (down ? 0 : IBUS_RELEASE_MASK);
  InContext in;
  // Balanced by the decrement in OnKeyReply; an unbalanced count would make Ibus_Stop wait out its
  // limit.
  ++c.pendingKeys;
  // The -1 selects the default D-Bus time-out. The new PendingKey is handed over with the call and
  // must not be touched here afterwards.
  ibus_input_context_process_key_event_async(c.input, keysym, KernelKeyCode(e.keysym.scancode), state, -1, c.cancel,
                                             OnKeyReply, new PendingKey{window, std::move(typed)});
  return true;
}

void Ibus_Focus(HWND window, bool in) {
  Client& c = g_client;
  if (!c.input) return;
  // Recorded even while detached, so that the right window is known on attaching. Losing the focus
  // keeps the old window, which signals still on their way can then reach.
  if (in) c.window = window;
  // A detached context was given focus-out by Ibus_SetAttached and must not get the focus back
  // just because a window does.
  if (!c.attached) return;
  InContext context;
  if (in) ibus_input_context_focus_in(c.input);
  else ibus_input_context_focus_out(c.input);
}

bool Ibus_Reset() {
  Client& c = g_client;
  if (!c.input) return false;
  // The stored copies go first, so that a later show signal cannot bring back the composition or
  // the candidates that were dropped.
  c.preedit.clear();
  c.candidates.clear();
  InContext in;
  ibus_input_context_reset(c.input);
  return true;
}

void Ibus_SetAttached(HWND window, bool attached) {
  Client& c = g_client;
  if (attached && window) c.window = window;
  // With no client or no change there is nothing to tell IBus, and only the flag is recorded. This
  // also avoids a second focus-in or focus-out in a row.
  if (!c.input || c.attached == attached) {
    c.attached = attached;
    return;
  }
  c.attached = attached;
  c.preedit.clear();
  c.candidates.clear();
  InContext in;
  if (attached) {
    ibus_input_context_focus_in(c.input);
  } else {
    // The unfinished composition is dropped while the context still has the focus, and then the
    // focus is taken away.
    ibus_input_context_reset(c.input);
    ibus_input_context_focus_out(c.input);
  }
}

void Ibus_SetCursorRect(HWND window, int x, int y, int width, int height) {
  Client& c = g_client;
  if (!c.input) return;
  // IBus wants screen coordinates, while the rectangle is relative to the client area. With the
  // origin at (100, 50), a caret at (20, 30) is reported at (120, 80).
  POINT origin{};
  Window_FindClientOrigin(window, &origin);
  InContext in;
  ibus_input_context_set_cursor_location(c.input, origin.x + x, origin.y + y, width, height);
}

}  // namespace vzplat
