#include "DumpKinds.h"

namespace dump {

const Kind* Kinds(size_t* count) {
  static const Kind kKinds[] = {
      {"basic", DumpBasic},
  };
  *count = sizeof kKinds / sizeof kKinds[0];
  return kKinds;
}

}  // namespace dump
