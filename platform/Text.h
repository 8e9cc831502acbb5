// Text conversions at the boundary with Windows. Inside the program, texts shown to the
// user are UTF-8; paths and settings values stay in the ANSI code page, as the profile
// functions return them.
#pragma once

#include <string>
#include <string_view>

namespace tremblet {

std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);
std::wstring AnsiToWide(std::string_view ansi);
std::string AnsiToUtf8(std::string_view ansi);

}  // namespace tremblet
