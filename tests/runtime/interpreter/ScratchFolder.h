// A folder of its own for one test: made in the temporary folder, the current folder while the test
// runs (the runtime writes its error log beside itself), removed afterwards.
#pragma once

#include "TempFolder.h"

namespace vztest {

class ScratchFolder : public TempFolder {
 public:
  // False when no folder could be made or entered.
  bool Enter(const char* prefix) { return Make(prefix) && TempFolder::Enter(); }
  void Leave() { Remove(); }
};

}  // namespace vztest
