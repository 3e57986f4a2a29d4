// SHA-256 of a byte string: names that no one can make collide on purpose.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

std::array<uint8_t, 32> Sha256(std::string_view bytes);
