#include "app/SettingsPaths.h"

namespace tremblet {
namespace {

constexpr AnsiStringView kDirectoryEnds = "\\:";

// Command-line characters are compared as unsigned bytes: a Cyrillic letter in the code
// page is above the space and belongs to an argument.
bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

// Reads one argument from the front of text and removes it (with the blanks before it).
AnsiString TakeArgument(AnsiStringView& text) {
    for (;;) {
        while (!text.empty() && IsBlank(text.front())) {
            text.remove_prefix(1);
        }
        if (!text.starts_with("\"\"")) {
            break;
        }
        text.remove_prefix(2);
    }
    AnsiString argument;
    while (!text.empty() && !IsBlank(text.front())) {
        if (text.front() != '"') {
            argument += text.front();
            text.remove_prefix(1);
            continue;
        }
        const size_t closing = text.find('"', 1);
        argument += text.substr(1, closing == AnsiStringView::npos ? closing : closing - 1);
        text.remove_prefix(closing == AnsiStringView::npos ? text.size() : closing + 1);
    }
    return argument;
}

// A whole number from low to high in plain digits: no sign, blank or other form.
std::optional<int32_t> WholeNumberFrom(AnsiStringView text, int32_t low, int32_t high) {
    constexpr size_t kMaxDigits = 9;  // no overflow in an int32_t
    if (text.empty() || text.size() > kMaxDigits) {
        return std::nullopt;
    }
    int32_t number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        number = number * 10 + (c - '0');
    }
    if (number < low || number > high) {
        return std::nullopt;
    }
    return number;
}

}  // namespace

AnsiString EffectFilePath(AnsiStringView setting, AnsiStringView executablePath) {
    if (HasDirectoryPart(setting)) {
        return AnsiString(setting);
    }
    return ExecutableDirectory(executablePath) + AnsiString(setting);
}

std::optional<int32_t> ParseWeaponLevel(AnsiStringView text) {
    return WholeNumberFrom(text, 2, 100);
}

std::optional<unsigned> ParsePollInterval(AnsiStringView text) {
    const std::optional<int32_t> interval = WholeNumberFrom(text, 10, 50);
    return interval ? std::optional<unsigned>(static_cast<unsigned>(*interval)) : std::nullopt;
}

AnsiString ExecutableDirectory(AnsiStringView path) {
    const size_t last = path.find_last_of(kDirectoryEnds);
    return AnsiString(last == AnsiStringView::npos ? AnsiStringView() : path.substr(0, last + 1));
}

AnsiString ChangeFileExtension(AnsiStringView path, AnsiStringView extension) {
    const size_t last = path.find_last_of(".\\:");
    const bool hasExtension = last != AnsiStringView::npos && path[last] == '.';
    AnsiString changed(hasExtension ? path.substr(0, last) : path);
    changed += extension;
    return changed;
}

bool HasDirectoryPart(AnsiStringView path) {
    return path.find_first_of(kDirectoryEnds) != AnsiStringView::npos;
}

AnsiString ProgramSettingsPath(AnsiStringView firstArgument, AnsiStringView executablePath) {
    if (!firstArgument.empty()) {
        return AnsiString(firstArgument);
    }
    return ChangeFileExtension(executablePath, ".ini");
}

AnsiString FirstCommandLineArgument(AnsiStringView commandLine) {
    TakeArgument(commandLine);  // the program name
    return TakeArgument(commandLine);
}

}  // namespace tremblet
