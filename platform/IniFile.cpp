#include "platform/IniFile.h"

#include <windows.h>

#include <charconv>
#include <optional>
#include <string_view>

#include "platform/AppError.h"
#include "platform/Text.h"

namespace tremblet {
namespace {

// Decimal only: the simulator reads "port" as a plain number, so a form it would not take
// (such as "0x52D0") must not pass as a port here either; it is replaced by the default.
std::optional<int32_t> ParseDecimalInteger(AnsiStringView text) {
    const size_t start = text.find_first_not_of(" \t");
    if (start == AnsiStringView::npos) {
        return std::nullopt;
    }
    text.remove_prefix(start);
    if (text.starts_with('+') && text.size() > 1 && text[1] != '-') {
        text.remove_prefix(1);
    }
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

IniFile::IniFile(AnsiString path) : path_(std::move(path)) {}

IniFile::~IniFile() {
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, path_.c_str());
}

AnsiString IniFile::ReadString(const std::string& section, const std::string& key) const {
    char buffer[kMaxValueLength + 1];
    const DWORD length = GetPrivateProfileStringA(section.c_str(), key.c_str(), "", buffer,
                                                  sizeof buffer, path_.c_str());
    return AnsiString(buffer, length);
}

int32_t IniFile::ReadInteger(const std::string& section, const std::string& key,
                             int32_t defaultValue) const {
    return ParseDecimalInteger(ReadString(section, key)).value_or(defaultValue);
}

void IniFile::WriteString(const std::string& section, const std::string& key,
                          const AnsiString& value) {
    if (!WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), path_.c_str())) {
        throw AppError("Unable to write to " + AnsiToUtf8(path_));
    }
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
    WriteString(section, key, AsciiToAnsi(std::to_string(value)));
}

}  // namespace tremblet
