// Text helpers the game's texts rely on: 16-bit text units, and the two number forms.
#pragma once

#include <string>
#include <string_view>

namespace sky {

// UTF-8 <-> 16-bit units. A lone surrogate survives the round trip (as its 3-byte form), so a
// text typed in one unit at a time rejoins its pairs.
std::u16string toUtf16(std::string_view utf8);
std::string fromUtf16(std::u16string_view units);

// "rounded to a whole number": halves away from zero, never "-0".
std::string formatRounded(double value);
// "default number format": the shortest text that reads back to the same value.
std::string formatNumber(float value);
std::string formatNumber(double value);

}  // namespace sky
