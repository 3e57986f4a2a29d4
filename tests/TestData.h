// The committed fixture folder tests/data, as an absolute path. Only the test main's TestData.cpp
// is built with the path, so that every other test object is the same in each copy of the tree and
// a compiler cache keyed on relative paths serves them all. Every test file sees this header.
#pragma once

#include <string>

namespace vztest {
std::string TestDataFolder();
}  // namespace vztest

#define VZ_TEST_DATA (::vztest::TestDataFolder())
