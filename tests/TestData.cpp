#include "TestData.h"

namespace vztest {
std::string TestDataFolder() { return VZ_TEST_DATA_FOLDER; }
}  // namespace vztest
