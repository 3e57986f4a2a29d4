// The rows of the message table, in table order.
#pragma once

struct MsgRow {
  const char16_t* key;      // the Japanese text, exactly as the showing code writes it
  const char16_t* english;  // nullptr: the English text is the key itself
};

inline constexpr int kMsgRowCount = 798;

// Row n (1-based) is kMsgRows[n - 1].
extern const MsgRow kMsgRows[kMsgRowCount];
