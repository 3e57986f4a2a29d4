/*
 * Puts the build's two tree roots, which must be string literals to join with "/", before relative
 * paths.
 */
#include "TestData.h"

namespace vztest {
std::string InSourceTree(const char* relative) { return std::string(VZ_SOURCE_TREE "/") + relative; }
std::string InBuildTree(const char* relative) { return std::string(VZ_BUILD_TREE "/") + relative; }
std::string TestDataFolder() { return InSourceTree("tests/data"); }
}  // namespace vztest
