// The library's own print and scan engines. Both work on the format text decoded into 32-bit
// codes, in any character-code format; numbers are printed in the house style (three-digit
// exponents, the "1.#INF" family, round-half-down at the last digit).
#include "VzChar.h"

#include "VzMemory.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace VuZor {

namespace {

// Work area on the stack up to a size, else tracked.
template <size_t N>
struct Work {
  // Aligned to 8 because callers store 32-bit codes here as well as bytes.
  alignas(8) uint8_t local[N];
  void* heap = nullptr;
  // Holds one heap block at a time. A second call is sound only after the first returned null,
  // because a new block would replace the pointer the destructor frees. Null means the allocation
  // failed.
  void* Get(size_t size) {
    if (size <= N) return local;
    heap = VZ_ALLOC("VzChar", size);
    return heap;
  }
  // The memory lives as long as this object, so a pointer from Get must not outlast the scope that
  // declares the Work.
  ~Work() {
    if (heap) Memory_Free(heap);
  }
};

// Separate bits, because one conversion may carry several flags together.
enum : unsigned { kLeft = 1, kPlus = 2, kSpace = 4, kAlt = 8, kZero = 16 };

// The output of one print call: stops for good once a character does not fit with the terminator.
struct Output {
  // May be null: the position then advances as usual but nothing is stored, which measures the
  // text.
  uint8_t* out;
  size_t size;  // bytes
  // Bytes written so far. While stopped is false, size - pos is greater than term, so the unsigned
  // subtraction size - pos - term used below can't wrap.
  size_t pos = 0;
  // Byte length of the terminator in the output format. That room is held back from every write,
  // so the closing memset in Char_VFormat fits.
  int term;
  int format;
  int unit;
  // Once set it stays set, so a shorter character can't slip in after a longer one was refused.
  bool stopped = false;

  bool Put(uint32_t code) {
    if (stopped) return false;
    if (code < 0x80 && unit == 1) {  // ASCII in a byte format: one byte, as every byte format writes it
      if (size - pos - term < 1) {
        stopped = true;
        return false;
      }
      if (out) out[pos] = static_cast<uint8_t>(code);
      ++pos;
      // Stops as soon as only the terminator's room is left, though this character was written and
      // the result is true. With size 4 and term 1, the third byte brings pos to 3 and sets the
      // flag.
      if (size - pos <= static_cast<size_t>(term)) stopped = true;
      return true;
    }
    int n = Char_PutCode(code, format, out ? out + pos : nullptr, size - pos - term);
    if (n == 0) {
      stopped = true;
      return false;
    }
    pos += n;
    if (size - pos <= static_cast<size_t>(term)) stopped = true;
    return true;
  }
  // Bytes of ASCII text into a byte format at once: as many as fit before the terminator, with
  // the same stop as one Put per byte.
  bool PutBytes(const char* text, size_t length, bool fill) {
    // Writing nothing counts as success even after the stop, so an empty piece doesn't abort the
    // caller's sequence.
    if (stopped) return length == 0;
    const size_t fit = size - pos - term;
    const size_t n = length < fit ? length : fit;
    // When fill is true, text points to a single byte that is repeated. Otherwise it must hold
    // length bytes.
    if (out) {
      if (fill) memset(out + pos, static_cast<uint8_t>(*text), n);
      else memcpy(out + pos, text, n);
    }
    pos += n;
    // With 5 bytes of room before the terminator, an 8-byte text is cut to 5 and the result is
    // false. A 5-byte text is written whole and returns true, yet also stops the output.
    if (n < length || size - pos <= static_cast<size_t>(term)) stopped = true;
    return n == length;
  }
  bool Repeat(uint32_t code, long long count) {
    // A count of zero or less is normal: callers pass width minus length, which is negative when
    // the text is wider than its field.
    if (count <= 0) return true;
    if (code < 0x80 && unit == 1) {
      const char c = static_cast<char>(code);
      return PutBytes(&c, static_cast<size_t>(count), true);
    }
    for (long long i = 0; i < count; ++i)
      if (!Put(code)) return false;
    return true;
  }
  bool PutAscii(const char* text, size_t length) {
    // A wider unit can't take the bytes as they are, so each one is encoded through Put.
    if (unit == 1) return PutBytes(text, length, false);
    for (size_t i = 0; i < length; ++i)
      if (!Put(static_cast<uint8_t>(text[i]))) return false;
    return true;
  }
};

// Digits of a magnitude, most significant first, ending at `end`; returns the first. Constant
// radixes let the compiler turn each division into a multiplication.
template <unsigned Radix>
char* DigitsOf(uint64_t magnitude, const char* set, char* end) {
  // Fills backwards from end, so no reversal is needed. A magnitude of 0 produces no digits, and
  // the caller must supply the zero itself.
  char* p = end;
  while (magnitude != 0) {
    *--p = set[magnitude % Radix];
    magnitude /= Radix;
  }
  return p;
}

// ---- Integers -----------------------------------------------------------------------------------

void Char_FormatInteger(Output& o, uint64_t magnitude, bool negative, bool isSigned, unsigned radix, unsigned flags,
                        int width, int precision, bool upper) {
  // Without a precision at least one digit is wanted. This is also what prints the value 0: it
  // yields no digits, so the count of leading zeros becomes 1.
  long long p = precision < 0 ? 1 : precision;
  // Left alignment or a given precision cancels zero padding, so %05.2d of 7 pads with spaces and
  // gives "   07".
  if ((flags & kLeft) || precision >= 0) flags &= ~kZero;
  char sign = 0;
  if (isSigned && radix == 10) {
    if (negative) sign = '-';
    else if (flags & kPlus) sign = '+';
    else if (flags & kSpace) sign = ' ';
  }
  const char* prefix = "";
  // The prefix isn't counted in the precision: %#.4x of 10 has one digit and three leading zeros,
  // giving "0x000a".
  if (!isSigned && (flags & kAlt)) {
    if (radix == 8) prefix = "0";
    if (radix == 16) prefix = upper ? "0X" : "0x";
  }
  // The longest case is a 64-bit value in octal, 22 digits. Zeros demanded by the precision are
  // written separately and never enter this array.
  char digits[72];
  char* const end = digits + sizeof digits;
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char* first = end;
  if (magnitude == 0) {
    // With precision 0 no leading zero is added below, so the digit is placed here and the value 0
    // still prints "0".
    if (p == 0) *--first = '0';
  } else if (radix == 10) {
    first = DigitsOf<10>(magnitude, set, end);
  } else if (radix == 16) {
    first = DigitsOf<16>(magnitude, set, end);
  } else {
    first = DigitsOf<8>(magnitude, set, end);
  }
  const int n = static_cast<int>(end - first);
  long long zeros = p - n > 0 ? p - n : 0;
  long long prefixLength = static_cast<long long>(strlen(prefix));
  // For %8.3d of -5 there are 2 zeros, a sign and 1 digit, so the padding is 8 - 2 - 1 - 0 - 1 = 4
  // and the result is "    -005". A negative result means no padding.
  long long padding = width - zeros - (sign ? 1 : 0) - prefixLength - n;
  auto body = [&]() {
    if (!o.Repeat('0', zeros)) return false;
    return o.PutAscii(first, static_cast<size_t>(n));
  };
  if (flags & kLeft) {
    if (sign && !o.Put(sign)) return;
    if (!o.PutAscii(prefix, prefixLength) || !body()) return;
    o.Repeat(' ', padding);
  } else if (flags & kZero) {
    // Sign and prefix must come before the padding zeros: %06d of -42 becomes "-00042", not
    // "000-42".
    if (sign && !o.Put(sign)) return;
    if (!o.PutAscii(prefix, prefixLength) || !o.Repeat('0', padding)) return;
    body();
  } else {
    if (!o.Repeat(' ', padding)) return;
    if (sign && !o.Put(sign)) return;
    if (!o.PutAscii(prefix, prefixLength)) return;
    body();
  }
}

// ---- Strings ------------------------------------------------------------------------------------

// text is in the output format.
void Char_FormatString(Output& o, const void* text, unsigned flags, int width, int precision) {
  // Counted in code units, so in UTF-8 the width and precision measure bytes rather than
  // characters.
  long long length = Char_StrLen(o.format, text);
  if (precision >= 0 && precision < length) length = precision;
  long long padding = width - length;
  // Units are copied as they are: width, precision and the fit count units, so a character may be cut.
  const uint8_t* p = static_cast<const uint8_t*>(text);
  // Returns true only when the whole text went out, which is what allows the left-aligned form to
  // add its padding afterwards.
  auto units = [&]() {
    if (o.stopped) return length == 0;
    // As many whole units as fit before the terminator, copied at once.
    size_t fit = (o.size - o.pos - o.term) / o.unit;
    // The room is rounded down to whole units, so a unit is never split even when the text is cut.
    size_t n = static_cast<size_t>(length) < fit ? static_cast<size_t>(length) : fit;
    if (o.out) memcpy(o.out + o.pos, p, n * o.unit);
    o.pos += n * o.unit;
    if (n < static_cast<size_t>(length) || o.size - o.pos <= static_cast<size_t>(o.term)) o.stopped = true;
    return n == static_cast<size_t>(length);
  };
  if (flags & kLeft) {
    if (units()) o.Repeat(' ', padding);
  } else {
    // The zero flag applies to strings too: %05s of "ab" gives "000ab".
    if (o.Repeat((flags & kZero) ? '0' : ' ', padding)) units();
  }
}

// ---- Floats -------------------------------------------------------------------------------------

// Digit text of one float conversion, single-byte ASCII.
struct FloatText {
  // Not owned. Add makes no bounds check, so Char_FormatFloat must size the buffer for the longest
  // text before any helper runs.
  char* buffer;
  size_t length = 0;
  void Add(char c) { buffer[length++] = c; }
  // Writes letter, sign and at least minDigits digits: exponent 5 with a minimum of 3 gives
  // "e+005". The decimal styles pass 3, the hexadecimal style passes 1.
  void AddExponent(char letter, int exponent, int minDigits) {
    Add(letter);
    Add(exponent < 0 ? '-' : '+');
    unsigned e = exponent < 0 ? -exponent : exponent;
    char d[12];
    int n = 0;
    // Digits are collected lowest first and then emitted in reverse. The do-while form gives
    // exponent 0 one digit as well.
    do {
      d[n++] = static_cast<char>('0' + e % 10);
      e /= 10;
    } while (e != 0);
    while (n < minDigits) d[n++] = '0';
    while (n > 0) Add(d[--n]);
  }
};

// Leading digit, fraction digits and decimal exponent of m (>= 0) in the e style, with the house
// rounding (one unit in the last place added once when the next digit is above 5).
struct Scientific {
  // A digit from 0 to 9; it is 0 only when the magnitude is 0.
  int lead;
  int exponent;
  double rounded;  // the magnitude after rounding
};

// Runs at most two passes. The first makes the digits and looks at the next one; if a round-up is
// due, one unit of the last place is added to m and all digits are made again, so a carry may
// change the lead and the exponent. For 9.96 with precision 1 the first pass gives 9.9 with 6 left
// over, m becomes 10.06, and the second gives 1.0 with exponent 1. fraction receives exactly
// precision characters and no terminator.
Scientific MakeScientific(double m, int precision, char* fraction) {
  for (int attempt = 0;; ++attempt) {
    double x = m;
    int exponent = 0;
    // Zero can't be scaled up to 1, so without this test the second loop would never end. Infinity
    // would hang the first loop; Char_FormatFloat handles it before coming here.
    if (x != 0) {
      while (x >= 10) {
        x /= 10;
        ++exponent;
      }
      while (x < 1) {
        x *= 10;
        --exponent;
      }
    }
    int lead = static_cast<int>(x);
    double rest = x - lead;
    for (int k = 0; k < precision; ++k) {
      // Keeps the value below 10, so the digit stays a single character.
      double t = std::fmod(rest * 10, 10);
      int d = static_cast<int>(t);
      fraction[k] = static_cast<char>('0' + d);
      rest = rest * 10 - d;
    }
    // The comparison is strict, so an exact half stays down: 2.5 with precision 0 leaves exactly 5
    // and gives 2. Testing only on the first pass prevents a second round-up.
    if (attempt == 0 && std::fmod(rest * 10, 10) > 5.0) {
      double unit = std::pow(10.0, exponent - precision);
      if (!std::isfinite(m + unit)) {
        // Rounded up past the largest double: make the same digits one decade lower, where the
        // carry fits, so the value never becomes infinite (and the scaling loops never end).
        Scientific s = MakeScientific(m / 10, precision, fraction);
        // Restores the decade removed by the division. rounded gets m itself, because the
        // rounded-up magnitude is not finite.
        ++s.exponent;
        s.rounded = m;
        return s;
      }
      m += unit;
      continue;
    }
    return Scientific{lead, exponent, m};
  }
}

// f style: integer digits then precision fraction digits; same rounding rule.
void MakeFixed(double m, int precision, bool alt, FloatText& t) {
  for (int attempt = 0;; ++attempt) {
    // Remembered so that a second pass can discard the text of the first.
    size_t start = t.length;
    double ip = std::floor(m);
    double rest = m - ip;
    // The digit loop below produces nothing for an integer part of 0, so its "0" is added here.
    if (ip < 1) {
      t.Add('0');
    } else {
      size_t first = t.length;
      // Takes digits from the lowest up, which leaves them in reverse order; the loop after it
      // swaps them into place.
      while (ip >= 1) {
        double d = std::fmod(ip, 10);
        t.Add(static_cast<char>('0' + static_cast<int>(d)));
        ip = (ip - d) / 10;
      }
      for (size_t a = first, b = t.length - 1; a < b; ++a, --b) {
        char c = t.buffer[a];
        t.buffer[a] = t.buffer[b];
        t.buffer[b] = c;
      }
    }
    if (precision > 0 || alt) t.Add('.');
    for (int k = 0; k < precision; ++k) {
      double x = std::fmod(rest * 10, 10);
      int d = static_cast<int>(x);
      t.Add(static_cast<char>('0' + d));
      rest = rest * 10 - d;
    }
    // The carry may reach the integer part, so the whole number is rebuilt. For 1.96 with
    // precision 1 the first pass gives "1.9" with 6 left over, m becomes 2.06 and the text becomes
    // "2.0".
    if (attempt == 0 && std::fmod(rest * 10, 10) > 5.0) {
      m += std::pow(10.0, -precision);
      t.length = start;
      continue;
    }
    return;
  }
}

void MakeExponential(double m, int precision, bool alt, bool upper, FloatText& t, char* scratch) {
  // The digits are made in scratch first, because a rounding pass can still change the lead digit
  // that precedes them in the text.
  Scientific s = MakeScientific(m, precision, scratch);
  t.Add(static_cast<char>('0' + s.lead));
  if (precision > 0 || alt) t.Add('.');
  for (int k = 0; k < precision; ++k) t.Add(scratch[k]);
  t.AddExponent(upper ? 'E' : 'e', s.exponent, 3);
}

void MakeGeneral(double m, int precision, bool alt, bool upper, FloatText& t, char* scratch) {
  // Here the precision counts significant digits, and at least one is needed. The lead digit is
  // one of them, so p - 1 fraction digits are requested.
  int p = precision == 0 ? 1 : precision;
  Scientific s = MakeScientific(m, p - 1, scratch);
  int lastNonZero = -1;
  for (int k = 0; k < p - 1; ++k)
    if (scratch[k] != '0') lastNonZero = k;
  int x = s.exponent;
  // The exponent tested is the one after rounding, so a value that rounds up to the next power of
  // ten is judged by its new size.
  if (x >= -4 && x < p) {
    int digits;
    if (alt) {
      digits = p - 1 - x;
    } else {
      // Drops trailing zeros. For 0.5 the lead is 5 and x is -1, so significant is 1 and digits is
      // 1 - 1 + 1 = 1, giving "0.5". For 100, x is 2 and digits is -2, raised to 0 below, giving
      // "100".
      int significant = lastNonZero + 2;  // leading digit plus fraction digits up to the last non-zero
      digits = significant - 1 - x;
    }
    if (digits < 0) digits = 0;
    // Passes the rounded magnitude, so the fixed text starts from the same value that chose the
    // style.
    MakeFixed(s.rounded, digits, alt, t);
    return;
  }
  t.Add(static_cast<char>('0' + s.lead));
  // Without the # flag, trailing zeros are dropped, and the point as well when no fraction digit
  // is left.
  int shown = alt ? p - 1 : lastNonZero + 1;
  if (shown > 0 || alt) t.Add('.');
  for (int k = 0; k < shown; ++k) t.Add(scratch[k]);
  t.AddExponent(upper ? 'E' : 'e', x, 3);
}

// exponentOffset is added to the binary exponent written (set when the value was halved first).
void MakeHex(double m, int precision, bool alt, bool upper, FloatText& t, int exponentOffset = 0) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  for (int attempt = 0;; ++attempt) {
    size_t start = t.length;
    double x = m;
    int exponent = 0;
    // Scales to a lead digit of 1, counting powers of two. For 10 the value passes 5 and 2.5 to
    // 1.25 with exponent 3, and the rest 0.25 gives the digit 4, so the default precision prints
    // "0x1.400000p+3". Zero must be skipped or the second loop would not end.
    if (x != 0) {
      while (x >= 2) {
        x /= 2;
        ++exponent;
      }
      while (x < 1) {
        x *= 2;
        --exponent;
      }
    }
    int lead = static_cast<int>(x);
    double rest = x - lead;
    t.Add('0');
    t.Add('x');
    t.Add(static_cast<char>('0' + lead));
    if (precision > 0 || alt) t.Add('.');
    for (int k = 0; k < precision; ++k) {
      double v = std::fmod(rest * 16, 16);
      int d = static_cast<int>(v);
      t.Add(set[d]);
      rest = rest * 16 - d;
    }
    // The same rule as in the decimal forms, with 8 as half of 16: a remainder of exactly 8 is not
    // rounded up.
    if (attempt == 0 && std::fmod(rest * 16, 16) > 8.0) {
      // The value of the last printed digit: each hexadecimal digit is worth four binary places,
      // hence 4 * precision.
      double unit = std::ldexp(1.0, exponent - 4 * precision);
      // Must come before both ways on, since the recursive call and the second pass each write the
      // text from the start.
      t.length = start;
      if (!std::isfinite(m + unit)) {
        // As for the decimal forms: halving is exact, so the digits stay the same.
        MakeHex(m / 2, precision, alt, upper, t, exponentOffset + 1);
        return;
      }
      m += unit;
      continue;
    }
    t.AddExponent(upper ? 'P' : 'p', exponent + exponentOffset, 1);
    return;
  }
}

// The special-value text cut to a precision.
const char* SpecialText(bool nan, int precision, bool alt) {
  // The shortened forms are listed whole because they are not plain prefixes: infinity gives
  // "1.#IO" at precision 3 and "1.#INF" from 4 up.
  if (nan) {
    static const char* const kNan[] = {"1", "1.$", "1.#R", "1.#QO", "1.#QNB", "1.#QNAN"};
    return kNan[precision < 0 ? 0 : precision > 5 ? 5 : precision];
  }
  static const char* const kInf[] = {"1", "1.$", "1.#J", "1.#IO", "1.#INF"};
  if (precision <= 0) return alt ? "1." : "1";
  return kInf[precision > 4 ? 4 : precision];
}

void Char_FormatFloat(Output& o, double value, uint32_t letter, unsigned flags, int width, int precision) {
  const bool precisionGiven = precision >= 0;
  // The default comes after precisionGiven is recorded, since the g style of special values still
  // needs to know whether a precision was written.
  if (precision < 0) precision = 6;
  const bool upper = letter == 'E' || letter == 'G' || letter == 'A';
  const bool alt = (flags & kAlt) != 0;
  const bool nan = std::isnan(value);
  const bool inf = std::isinf(value);

  char sign = 0;
  // NaN and negative zero get no minus, because neither compares below zero; the plus and space
  // flags still apply to them.
  if (!nan && value < 0) sign = '-';
  else if (flags & kPlus) sign = '+';
  else if (flags & kSpace) sign = ' ';
  double m = std::fabs(value);

  // Room for the integer digits of the largest double, the precision and the decorations.
  // The text goes at the start, digits waiting to be placed in the second half.
  size_t need = static_cast<size_t>(precision) * 2 + 400;
  // Up to precision 1100 the need is at most 2600 bytes and stays on the stack.
  Work<2600> work;
  char* buffer = static_cast<char*>(work.Get(need));
  if (!buffer) {
    // Falls back to a smaller precision when the allocation fails: 1024 * 2 + 400 is 2448 bytes,
    // which fits the local area, so this second Get can't return null.
    precision = 1024;
    need = static_cast<size_t>(precision) * 2 + 400;
    buffer = static_cast<char*>(work.Get(need));
  }
  FloatText t{buffer};

  if (nan || inf) {
    int textPrecision = precision;
    // For the g style the precision includes the lead digit, so it is reduced by one to count
    // places after the point. The default of 5 is enough for the full text of either special
    // value.
    if (letter == 'g' || letter == 'G') textPrecision = !precisionGiven ? 5 : precision == 0 ? 0 : precision - 1;
    const char* special = SpecialText(nan, textPrecision, alt);
    if (letter == 'a' || letter == 'A') {
      t.Add('0');
      t.Add('x');
    }
    size_t base = t.length;
    for (const char* c = special; *c; ++c) t.Add(*c);
    // Fills up to the length a number would have with its lead digit, point and fraction: %f of
    // infinity is "1.#INF" extended to the 8 characters "1.#INF00". The g style drops trailing
    // zeros, so it gets none.
    if (letter != 'g' && letter != 'G')
      while (t.length - base < static_cast<size_t>(precision) + 2) t.Add('0');
    if (letter == 'e' || letter == 'E') {
      const char* tail = upper ? "E+000" : "e+000";
      for (const char* c = tail; *c; ++c) t.Add(*c);
    } else if (letter == 'a' || letter == 'A') {
      const char* tail = upper ? "P+0" : "p+0";
      for (const char* c = tail; *c; ++c) t.Add(*c);
    }
  } else {
    switch (letter) {
      case 'e':
      // The second half serves as scratch. With precision 2 the need is 404, so the digits wait at
      // offset 202, beyond the end of the short text built at the front.
      case 'E': MakeExponential(m, precision, alt, upper, t, buffer + need / 2); break;
      case 'f': MakeFixed(m, precision, alt, t); break;
      case 'g':
      case 'G': MakeGeneral(m, precision, alt, upper, t, buffer + need / 2); break;
      default: MakeHex(m, precision, alt, upper, t); break;
    }
  }

  long long padding = static_cast<long long>(width) - (sign ? 1 : 0) - static_cast<long long>(t.length);
  if (flags & kLeft) {
    if (sign && !o.Put(sign)) return;
    if (o.PutAscii(t.buffer, t.length)) o.Repeat(' ', padding);
  } else if (flags & kZero) {
    // As with integers, the zeros go between sign and digits: %08.2f of -1.5 has 8 - 1 - 4 = 3 of
    // them and gives "-0001.50".
    if (sign && !o.Put(sign)) return;
    if (o.Repeat('0', padding)) o.PutAscii(t.buffer, t.length);
  } else {
    if (!o.Repeat(' ', padding)) return;
    if (sign && !o.Put(sign)) return;
    o.PutAscii(t.buffer, t.length);
  }
}

inline bool IsDigit(uint32_t c) { return c >= '0' && c <= '9'; }

// Room for the decoded codes plus 64 bytes: a text never has more characters than code units, and
// counting units is cheaper than decoding twice.
size_t DecodedSize(const void* text, int format) {
  return (static_cast<size_t>(Char_StrLen(format, text)) + 1) * 4 + 64;
}

// Reads decimal digits into an int, saturating.
int ReadNumber(const uint32_t* codes, size_t* i) {
  // Without digits the result is 0, so "%.f" means precision 0. Capping v at INT_MAX after each
  // digit keeps the next multiplication within long long, and the remaining digits are still
  // consumed.
  long long v = 0;
  while (IsDigit(codes[*i])) {
    v = v * 10 + (codes[*i] - '0');
    if (v > INT_MAX) v = INT_MAX;
    ++*i;
  }
  return static_cast<int>(v);
}

}  // namespace

// Decodes the format text once, then walks it code by code, sending literals to Output and each
// conversion to its formatter. A null buffer measures, but the count is still limited by
// bufferUnits, so a measuring call must pass a large enough one.
int Char_VFormat(int outFormat, int wideFlag, int charFormat, int wideFormat, void* buffer, size_t bufferUnits,
                 const void* format, va_list args) {
  int unit = Char_GetUnitSize(outFormat);
  if (unit < 0) return 0;
  Work<4096> formatWork;
  uint32_t* codes = static_cast<uint32_t*>(formatWork.Get(DecodedSize(format, outFormat)));
  if (!codes) return -1;
  Char_DecodeToCodes(format, outFormat, codes);

  // Prevents the multiplication by unit, at most 4, from overflowing.
  if (bufferUnits > (SIZE_MAX >> 3)) bufferUnits = SIZE_MAX >> 3;
  Output o{static_cast<uint8_t*>(buffer), bufferUnits * unit, 0, 0, outFormat, unit};
  o.term = Char_PutCode(0, outFormat, nullptr, o.size);
  if (o.term == 0) return 0;
  // Must be set before the first write, since Put subtracts pos and term from size without
  // checking. The result is then an empty, terminated text.
  if (o.size <= static_cast<size_t>(o.term)) o.stopped = true;

  const int argCharFormat = wideFlag ? wideFormat : charFormat;   // c, s
  const int argOtherFormat = wideFlag ? charFormat : wideFormat;  // C, S

  va_list ap;
  // The arguments are taken from a copy, which leaves the caller's list where it was.
  va_copy(ap, args);
  size_t i = 0;
  // Ends early once the output is full, so the remaining arguments are not read.
  while (codes[i] != 0 && !o.stopped) {
    if (codes[i] != '%') {
      if (unit == 1 && codes[i] < 0x80) {  // a run of ASCII text at once
        char run[64];
        size_t n = 0;
        // At most 64 characters are gathered per turn; a longer run simply continues on the next
        // turn of the loop.
        while (n < sizeof run && codes[i] != 0 && codes[i] != '%' && codes[i] < 0x80)
          run[n++] = static_cast<char>(codes[i++]);
        o.PutBytes(run, n, false);
        continue;
      }
      o.Put(codes[i++]);
      continue;
    }
    if (codes[i + 1] == '%') {
      o.Put('%');
      i += 2;
      continue;
    }
    // j runs ahead while the conversion is parsed; i moves only when the outcome is known.
    size_t j = i + 1;
    unsigned flags = 0;
    // Flags may come in any order and may repeat. A 0 is taken as a flag here, so a width starts
    // at the first digit from 1 to 9.
    for (;; ++j) {
      uint32_t c = codes[j];
      if (c == '-') flags |= kLeft;
      else if (c == '+') flags |= kPlus;
      else if (c == ' ') flags |= kSpace;
      else if (c == '#') flags |= kAlt;
      else if (c == '0') flags |= kZero;
      else break;
    }
    int width = 0;
    if (codes[j] == '*') {
      width = va_arg(ap, int);
      ++j;
    } else {
      width = ReadNumber(codes, &j);
    }
    int precision = -1;
    if (codes[j] == '.') {
      ++j;
      if (codes[j] == '*') {
        // A negative argument acts as if no precision had been written, since the formatters test
        // for values below 0.
        precision = va_arg(ap, int);
        ++j;
      } else {
        precision = ReadNumber(codes, &j);
      }
    }
    // Only ll and I64 select a 64-bit argument. A single l, a w and I32 are accepted but leave 32
    // bits, and c and s ignore the size altogether.
    int bits = 32;
    if (codes[j] == 'h') {
      bits = 16;
      ++j;
    } else if (codes[j] == 'l') {
      ++j;
      if (codes[j] == 'l') {
        bits = 64;
        ++j;
      }
    } else if (codes[j] == 'w') {
      ++j;
    } else if (codes[j] == 'I') {
      ++j;
      if (codes[j] == '6' && codes[j + 1] == '4') {
        bits = 64;
        j += 2;
      } else if (codes[j] == '3' && codes[j + 1] == '2') {
        j += 2;
      }
    }
    const uint32_t letter = codes[j];
    switch (letter) {
      case 'c':
      case 'C': {
        int argFormat = letter == 'c' ? argCharFormat : argOtherFormat;
        uint32_t code = static_cast<uint32_t>(va_arg(ap, int));
        int argUnit = Char_GetUnitSize(argFormat);
        // A char passed through int may arrive sign-extended: -23 comes as 0xFFFFFFE9 and must be
        // cut back to 0xE9.
        if (argUnit == 1) code &= 0xFF;
        else if (argUnit == 2) code &= 0xFFFF;
        // Kept to tell a character that was lost in conversion from a code 0 the caller really
        // passed.
        const uint32_t given = code;
        if (argFormat != outFormat) code = Char_ConvertCode(code, argFormat, outFormat);
        // A character without an equivalent in the output format is left out, as %s leaves it
        // out; written as code 0 it would end the text for every reader.
        const bool lost = code == 0 && given != 0;
        // The character counts as one column, whatever number of units it takes in the output
        // format.
        long long padding = static_cast<long long>(width) - 1;
        if (flags & kLeft) {
          if (lost || o.Put(code)) o.Repeat(' ', padding);
        } else {
          // The padding is written even for a lost character, so the columns that follow keep
          // their alignment as far as possible.
          if (o.Repeat((flags & kZero) ? '0' : ' ', padding) && !lost) o.Put(code);
        }
        break;
      }
      case 'd':
      case 'i': {
        int64_t v;
        // Short arguments are promoted to int in a variable argument list, so an int is read and
        // then narrowed: %hd of 70000 prints 4464.
        if (bits == 16) v = static_cast<short>(va_arg(ap, int));
        else if (bits == 64) v = va_arg(ap, long long);
        else v = va_arg(ap, int);
        // Negates in unsigned arithmetic, because the smallest 64-bit value has no positive
        // counterpart in int64_t.
        uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        Char_FormatInteger(o, magnitude, v < 0, true, 10, flags, width, precision, false);
        break;
      }
      case 'o':
      case 'u':
      case 'x':
      case 'X': {
        uint64_t v;
        if (bits == 16) v = static_cast<unsigned short>(va_arg(ap, int));
        else if (bits == 64) v = va_arg(ap, unsigned long long);
        else v = va_arg(ap, unsigned int);
        unsigned radix = letter == 'o' ? 8 : letter == 'u' ? 10 : 16;
        Char_FormatInteger(o, v, false, false, radix, flags, width, precision, letter == 'X');
        break;
      }
      case 'p': {
        uintptr_t v = reinterpret_cast<uintptr_t>(va_arg(ap, void*));
        // The precision gives a fixed number of uppercase digits, 16 for 64-bit pointers and 8 for
        // 32-bit ones, without a prefix unless # is given.
        Char_FormatInteger(o, v, false, false, 16, flags, width, static_cast<int>(sizeof(void*) * 2), true);
        break;
      }
      case 'e':
      case 'E':
      case 'f':
      case 'g':
      case 'G':
      case 'a':
      case 'A': Char_FormatFloat(o, va_arg(ap, double), letter, flags, width, precision); break;
      case 's':
      case 'S': {
        int argFormat = letter == 's' ? argCharFormat : argOtherFormat;
        const void* text = va_arg(ap, const void*);
        // A null text prints nothing, not even its padding. The argument has already been taken,
        // so later conversions stay in step.
        if (!text) break;
        if (argFormat == outFormat) {
          Char_FormatString(o, text, flags, width, precision);
          break;
        }
        size_t length = static_cast<size_t>(Char_StrLen(argFormat, text));
        // Allows eight output units for each source unit and the terminator: 10 units going to
        // UTF-16 get 11 * 2 * 8 = 176 bytes, which stays on the stack.
        size_t size = (length + 1) * unit * 8;
        Work<512> converted;
        void* target = converted.Get(size);
        if (!target) break;
        // A failed conversion leaves out the whole field, padding included, and printing goes on.
        if (Char_ConvertString(text, -1, argFormat, target, size, outFormat) <= 0) break;
        Char_FormatString(o, target, flags, width, precision);
        break;
      }
      // Accepted without effect: no argument is read, so %n never writes through a pointer.
      case 'n':
      case 'Z': break;
      default:
        // Not a conversion after all: drop what was parsed and go on with this very character.
        if (letter == 0) {
          // The format ended inside a conversion. i now points at the terminator, so the loop ends
          // without reading beyond it.
          i = j;
          continue;
        }
        // Flags, width and precision are dropped: "%5y" prints "y".
        o.Put(letter);
        i = j + 1;
        continue;
    }
    i = j + 1;
  }
  va_end(ap);
  // The room held back by every write makes this fit, also after the output was cut.
  if (o.out) memset(o.out + o.pos, 0, o.term);
  return static_cast<int>(o.pos / unit);
}

int Char_SNPrintf(int outFormat, int wideFlag, int charFormat, int wideFormat, void* buffer, size_t bufferUnits,
                  const void* format, ...) {
  va_list args;
  va_start(args, format);
  int r = Char_VFormat(outFormat, wideFlag, charFormat, wideFormat, buffer, bufferUnits, format, args);
  va_end(args);
  return r;
}

int Char_SPrintf(int outFormat, int wideFlag, int charFormat, int wideFormat, void* buffer, const void* format, ...) {
  va_list args;
  va_start(args, format);
  // The limit is only nominal, so the caller must supply a buffer that holds the whole text and
  // its terminator.
  int r = Char_VFormat(outFormat, wideFlag, charFormat, wideFormat, buffer, 0x7fffffff, format, args);
  va_end(args);
  return r;
}

int Char_VSPrintf(int outFormat, int wideFlag, int charFormat, int wideFormat, void* buffer, const void* format,
                  va_list args) {
  return Char_VFormat(outFormat, wideFlag, charFormat, wideFormat, buffer, 0x7fffffff, format, args);
}

// ---- Scan ---------------------------------------------------------------------------------------

namespace {

inline bool IsScanSpace(uint32_t c) { return c == 9 || c == 10 || c == 13 || c == 32; }

inline int DigitValue(uint32_t c, unsigned radix) {
  int v = -1;
  if (c >= '0' && c <= '9') v = static_cast<int>(c - '0');
  else if (c >= 'a' && c <= 'f') v = static_cast<int>(c - 'a' + 10);
  else if (c >= 'A' && c <= 'F') v = static_cast<int>(c - 'A' + 10);
  // A digit too large for the radix counts as no digit, which ends the number: 8 ends an octal
  // one.
  return (v >= 0 && v < static_cast<int>(radix)) ? v : -1;
}

// Writes text codes into a bounded target in a format; cut at a whole character.
struct Target {
  uint8_t* out;
  size_t size;
  int format;
  int term;
  size_t pos = 0;
  bool full = false;
  void Start() {
    // term must be known before Put or Finish subtracts or compares it, so Start comes first. A
    // null target, or one too small for the terminator, is marked full and stays untouched.
    term = Char_PutCode(0, format, nullptr, 8);
    if (!out || size < static_cast<size_t>(term)) full = true;
  }
  void Put(uint32_t code) {
    if (full) return;
    int n = Char_PutCode(code, format, out + pos, size - pos - term);
    // The first character that doesn't fit closes the target, so the text is a clean beginning of
    // the input with no gaps.
    if (n == 0) full = true;
    else pos += n;
  }
  void Finish() {
    // Runs for a full target too: Put kept term bytes free, so a cut text is still terminated.
    if (out && size >= static_cast<size_t>(term)) memset(out + pos, 0, term);
  }
};

}  // namespace

int Char_VScanf(int textFormat, int wideFlag, int charFormat, int wideFormat, const void* input, const void* format,
                va_list args) {
  if (Char_GetUnitSize(textFormat) < 0) return 0;
  Work<4096> inputWork, formatWork;
  uint32_t* in = static_cast<uint32_t*>(inputWork.Get(DecodedSize(input, textFormat)));
  uint32_t* fmt = static_cast<uint32_t*>(formatWork.Get(DecodedSize(format, textFormat)));
  if (!in || !fmt) return 0;
  Char_DecodeToCodes(input, textFormat, in);
  Char_DecodeToCodes(format, textFormat, fmt);

  const int argCharFormat = wideFlag ? wideFormat : charFormat;
  const int argOtherFormat = wideFlag ? charFormat : wideFormat;

  va_list ap;
  va_copy(ap, args);
  int count = 0;
  size_t fi = 0, ii = 0;
  while (fmt[fi] != 0) {
    if (IsScanSpace(fmt[fi])) {
      while (IsScanSpace(fmt[fi])) ++fi;
      while (IsScanSpace(in[ii])) ++ii;
      // With the input used up, the conversions that follow can't be satisfied, so the scan ends
      // with the count so far.
      if (in[ii] == 0) break;
      continue;
    }
    if (fmt[fi] != '%') {
      // Literal text: each code passes one input code, matching or not.
      while (fmt[fi] != 0 && fmt[fi] != '%' && !IsScanSpace(fmt[fi])) {
        // The input index never moves past its terminator, even when the literal is longer than
        // the input.
        if (in[ii] != 0) ++ii;
        ++fi;
      }
      continue;
    }
    ++fi;
    if (fmt[fi] == '%') {
      // A missing percent sign in the input is tolerated: only a matching one is consumed.
      if (in[ii] == '%') ++ii;
      ++fi;
      continue;
    }
    bool suppress = false;
    if (fmt[fi] == '*') {
      suppress = true;
      ++fi;
    }
    long long width = -1;
    if (IsDigit(fmt[fi])) {
      width = 0;
      while (IsDigit(fmt[fi])) {
        width = width * 10 + (fmt[fi] - '0');
        if (width > INT_MAX) width = INT_MAX;
        ++fi;
      }
      // A written width of 0 ends the scan, while -1 stands for no width.
      if (width == 0) break;
    }
    int bits = 32;
    bool isDouble = false;
    bool modified = false;
    for (;;) {
      uint32_t c = fmt[fi];
      if (c == 'h' || c == 'H') bits = 16;
      else if (c == 'l' || c == 'L') isDouble = true;
      else if (c == 'I' && fmt[fi + 1] == '6' && fmt[fi + 2] == '4') {
        bits = 64;
        fi += 2;
      } else break;
      modified = true;
      ++fi;
    }
    const uint32_t letter = fmt[fi];
    if (letter == 0) break;
    ++fi;
    const long long limit = width < 0 ? LLONG_MAX : width;
    // For c and [ white space is data, so it must not be skipped.
    const bool skipsSpace = letter != 'c' && letter != 'C' && letter != '[';
    if (skipsSpace)
      while (IsScanSpace(in[ii])) ++ii;
    // Checked before any target is taken from the argument list, so the remaining targets keep
    // their old contents.
    if (in[ii] == 0) break;

    // A break inside the switch leaves only the switch; this flag carries the wish to end the scan
    // out to the loop.
    bool stop = false;
    switch (letter) {
      case 'd':
      case 'D':
      case 'u':
      case 'U':
      case 'x':
      case 'X':
      case 'o':
      case 'O':
      case 'i':
      case 'I': {
        // Counts every input code taken, including the sign and a radix prefix, against the width.
        long long used = 0;
        bool negative = false;
        if (in[ii] == '-') {
          negative = true;
          ++ii;
          ++used;
          if (used >= limit) {
            stop = true;
            break;
          }
        }
        unsigned radix = (letter == 'x' || letter == 'X') ? 16 : (letter == 'o' || letter == 'O') ? 8 : 10;
        int digits = 0;
        uint64_t value = 0;
        if (letter == 'i' || letter == 'I') {
          // The i conversion picks the radix from the input: "0x1F" is read as 31 and "017" as 15.
          // Other input stays decimal.
          if (in[ii] == '0' && used < limit) {
            ++ii;
            ++used;
            if (in[ii] == 'x' && used < limit) {
              radix = 16;
              ++ii;
              ++used;
            } else {
              radix = 8;
              digits = 1;  // the leading zero is itself the value 0
            }
          }
        }
        while (used < limit && digits < 255) {
          int d = DigitValue(in[ii], radix);
          if (d < 0) break;
          // Unsigned arithmetic wraps on overflow instead of being undefined, so an oversized
          // number keeps its low 64 bits.
          value = value * radix + d;
          ++digits;
          ++ii;
          ++used;
        }
        if (digits == 0) {
          stop = true;
          break;
        }
        if (negative) value = 0 - value;
        // A suppressed conversion takes no argument and is not counted, though its input has been
        // consumed.
        if (!suppress) {
          void* target = va_arg(ap, void*);
          // The size modifier must match the caller's variable, since it decides how many bytes
          // are written. Narrowing keeps the low bits: 70000 read with %hd stores 4464.
          if (bits == 64) *static_cast<int64_t*>(target) = static_cast<int64_t>(value);
          else if (bits == 16) *static_cast<int16_t*>(target) = static_cast<int16_t>(value);
          else *static_cast<int32_t*>(target) = static_cast<int32_t>(value);
          ++count;
        }
        break;
      }
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G': {
        long long used = 0;
        bool negative = false;
        if (in[ii] == '-') {
          negative = true;
          ++ii;
          ++used;
        }
        double integer = 0, fraction = 0, scale = 1;
        int intDigits = 0, fracDigits = 0;
        while (used < limit && intDigits < 255 && IsDigit(in[ii])) {
          integer = integer * 10 + (in[ii] - '0');
          ++intDigits;
          ++ii;
          ++used;
        }
        if (used < limit && in[ii] == '.') {
          ++ii;
          ++used;
          while (used < limit && fracDigits < 255 && IsDigit(in[ii])) {
            // scale is the weight of the current place: ".25" adds 2 * 0.1 and then 5 * 0.01.
            scale /= 10;
            fraction += (in[ii] - '0') * scale;
            ++fracDigits;
            ++ii;
            ++used;
          }
        }
        // Digits on either side of the point are enough, so "5." and ".5" are both numbers, but a
        // lone point ends the scan.
        if (intDigits == 0 && fracDigits == 0) {
          stop = true;
          break;
        }
        int exponent = 0;
        if (used < limit && (in[ii] == 'e' || in[ii] == 'E')) {
          ++ii;
          ++used;
          bool expNegative = false;
          if (used < limit && (in[ii] == '+' || in[ii] == '-')) {
            expNegative = in[ii] == '-';
            ++ii;
            ++used;
          }
          int expDigits = 0;
          while (used < limit && expDigits < 255 && IsDigit(in[ii])) {
            // Stops growing at six digits to avoid overflowing int. Later digits are still
            // consumed, so they aren't left for the next conversion.
            if (exponent < 100000) exponent = exponent * 10 + static_cast<int>(in[ii] - '0');
            ++expDigits;
            ++ii;
            ++used;
          }
          if (expNegative) exponent = -exponent;
        }
        double value = (integer + fraction) * std::pow(10.0, exponent);
        if (negative) value = -value;
        if (!suppress) {
          void* target = va_arg(ap, void*);
          // Without l the target is a float, so a double variable needs %lf.
          if (isDouble) *static_cast<double*>(target) = value;
          else *static_cast<float*>(target) = static_cast<float>(value);
          ++count;
        }
        break;
      }
      case 's':
      case 'S':
      case 'c':
      case 'C': {
        const bool isString = letter == 's' || letter == 'S';
        const int targetFormat = (letter == 's' || letter == 'c') ? argCharFormat : argOtherFormat;
        const int targetUnit = Char_GetUnitSize(targetFormat);
        // The width counts units of the target format. Without one, s runs to the next white space
        // and c takes a single unit.
        const long long units = width < 0 ? (isString ? LLONG_MAX : 1) : width;
        Target target{nullptr, 0, targetFormat, 0};
        if (!suppress) {
          target.out = static_cast<uint8_t*>(va_arg(ap, void*));
          // Only s and S read a size after the pointer. For c the caller must supply room for the
          // given width, and a c target gets no terminator.
          target.size = isString ? va_arg(ap, size_t) : SIZE_MAX;
        }
        if (isString) target.Start();
        else target.term = 0;
        long long taken = 0;
        while (in[ii] != 0 && !(isString && IsScanSpace(in[ii]))) {
          uint32_t code = Char_ConvertCode(in[ii], textFormat, targetFormat);
          int n = targetUnit > 0 ? Char_PutCode(code, targetFormat, nullptr, 8) / targetUnit : 1;
          // A character that would pass the width is left in the input rather than split: %3s into
          // UTF-8 takes one two-byte character and stops before a second.
          if (taken + n > units) break;
          taken += n;
          if (!suppress && code != 0) {
            // A full target ignores further characters while the loop keeps consuming them, so the
            // next conversion starts after the whole word and not in its middle.
            if (isString) target.Put(code);
            else target.pos += Char_PutCodeUnbounded(code, targetFormat, target.out + target.pos);
          }
          ++ii;
        }
        if (!suppress) {
          if (isString) target.Finish();
          ++count;
        }
        break;
      }
      case '[': {
        if (modified) {
          stop = true;
          break;
        }
        bool negate = false;
        if (fmt[fi] == '^') {
          negate = true;
          ++fi;
        }
        bool low[256] = {};
        size_t setStart = fi;
        while (fmt[fi] != 0 && fmt[fi] != ']') ++fi;
        // A set without its closing bracket ends the scan before any target is taken.
        if (fmt[fi] != ']') {
          stop = true;
          break;
        }
        // setEnd is the index of the bracket, while fi moves on to the code after it.
        size_t setEnd = fi++;
        // Captures by reference, so it sees the table that is filled just after it. Codes from 256
        // up are not in the table and are found by walking the set; negate then flips the answer.
        auto inSet = [&](uint32_t c) {
          bool found = c < 256 && low[c];
          for (size_t k = setStart; !found && k < setEnd; ++k) found = fmt[k] == c;
          return found != negate;
        };
        for (size_t k = setStart; k < setEnd; ++k) {
          // A minus forms a range only with a set character on both sides, so the one in "[a-]"
          // stands for itself.
          if (k + 2 < setEnd && fmt[k + 1] == '-') {
            unsigned a = fmt[k] & 0xFF, b = fmt[k + 2] & 0xFF;
            // The counter is wider than a byte, so a range that ends at 255 still terminates. A
            // range whose start is above its end adds nothing.
            for (unsigned c = a; c <= b; ++c) low[c] = true;
            k += 2;
          } else if (fmt[k] < 256) {
            low[fmt[k]] = true;
          }
        }
        // The target is written in the format of the input text, with no conversion, whatever
        // wideFlag says.
        Target target{nullptr, 0, textFormat, 0};
        if (!suppress) {
          target.out = static_cast<uint8_t*>(va_arg(ap, void*));
          target.size = va_arg(ap, size_t);
        }
        target.Start();
        long long taken = 0;
        // Here the width counts input characters, unlike s, where it counts units of the target.
        while (in[ii] != 0 && taken < limit && inSet(in[ii])) {
          if (!suppress) target.Put(in[ii]);
          ++taken;
          ++ii;
        }
        if (!suppress) {
          target.Finish();
          ++count;
        }
        break;
      }
      default:
        // Not a conversion: it counts, and the letter is then matched as literal text.
        ++count;
        if (in[ii] != 0) ++ii;
        break;
    }
    if (stop) break;
  }
  va_end(ap);
  return count;
}

int Char_SScanf(int textFormat, int wideFlag, int charFormat, int wideFormat, const void* input, const void* format,
                ...) {
  va_list args;
  va_start(args, format);
  int r = Char_VScanf(textFormat, wideFlag, charFormat, wideFormat, input, format, args);
  va_end(args);
  return r;
}

}  // namespace VuZor
