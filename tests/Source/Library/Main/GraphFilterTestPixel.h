// One 32-bit ARGB pixel as the filter tests compare it: bytes blue, green, red, alpha.
#pragma once

#include <ostream>

struct Px {
  int b, g, r, a;
  bool operator==(const Px& o) const { return b == o.b && g == o.g && r == o.r && a == o.a; }
};
inline std::ostream& operator<<(std::ostream& os, const Px& p) {
  return os << "(b" << p.b << " g" << p.g << " r" << p.r << " a" << p.a << ")";
}
