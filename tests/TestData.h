// The committed fixture folder tests/data, and any path of the source or the build tree, as absolute
// paths. Only the test main's TestData.cpp is built with the trees' paths, so that every other test
// object is the same in each copy of the tree and a compiler cache keyed on relative paths serves
// them all (vz_test_paths in cmake/VzHelpers.cmake names such paths). Every test file sees this
// header.
#pragma once

#include <string>

namespace vztest {
std::string TestDataFolder();
// `relative` below the source tree (the clone) or the build tree.
std::string InSourceTree(const char* relative);
std::string InBuildTree(const char* relative);
}  // namespace vztest

#define VZ_TEST_DATA (::vztest::TestDataFolder())
