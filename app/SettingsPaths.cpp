/*
 * Turns settings text and the command line into paths and checked values, working on strings alone
 * without touching the disk. Path questions rest on one set of directory ends, so a name judged
 * bare by HasDirectoryPart is the kind that EffectFilePath joins to the executable's folder. The
 * numeric parsers differ only in the range they hand to WholeNumberFrom, and an empty optional
 * leaves the choice of a default to the caller. The command line is read by consuming a view from
 * the front, one argument per call, so the order of those calls matters.
 */
#include "app/SettingsPaths.h"

#include "app/PilotSettingsModel.h"

namespace tremblet {
namespace {

constexpr std::wstring_view kDirectoryEnds = L"\\:";

// Any character up to and including the space is a blank; every letter of any script lies
// above it and belongs to an argument.
bool IsBlank(wchar_t c) {
    return c <= L' ';
}

// Reads one argument from the front of text and removes it (with the blanks before it).
std::wstring TakeArgument(std::wstring_view& text) {
    for (;;) {
        while (!text.empty() && IsBlank(text.front())) {
            text.remove_prefix(1);
        }
        // Each pass drops one leading pair and then looks for blanks again, so `"" "a b"c` yields
        // `a bc`. Without this, the pair would be read as an empty quoted stretch and end the
        // argument as empty.
        if (!text.starts_with(L"\"\"")) {
            break;
        }
        text.remove_prefix(2);
    }
    std::wstring argument;
    while (!text.empty() && !IsBlank(text.front())) {
        if (text.front() != L'"') {
            argument += text.front();
            text.remove_prefix(1);
            continue;
        }
        // A quote may open in mid-argument: `C:\"My Files"\a.ini` gives `C:\My Files\a.ini`. With
        // no closing quote, the rest of the text, blanks included, is taken.
        const size_t closing = text.find(L'"', 1);
        argument += text.substr(1, closing == std::wstring_view::npos ? closing : closing - 1);
        text.remove_prefix(closing == std::wstring_view::npos ? text.size() : closing + 1);
    }
    return argument;
}

}  // namespace

std::optional<int32_t> WholeNumberFrom(std::wstring_view text, int32_t low, int32_t high) {
    // Nine digits give at most 999999999, below the int32_t limit of 2147483647. Leading zeros
    // count towards the nine.
    constexpr size_t kMaxDigits = 9;  // no overflow in an int32_t
    if (text.empty() || text.size() > kMaxDigits) {
        return std::nullopt;
    }
    int32_t number = 0;
    for (const wchar_t c : text) {
        // Signs fail here too, so a negative number is never returned.
        if (c < L'0' || c > L'9') {
            return std::nullopt;
        }
        number = number * 10 + static_cast<int32_t>(c - L'0');
    }
    if (number < low || number > high) {
        return std::nullopt;
    }
    return number;
}

std::wstring EffectFilePath(std::wstring_view setting, std::wstring_view executablePath) {
    if (HasDirectoryPart(setting)) {
        return std::wstring(setting);
    }
    return ExecutableDirectory(executablePath) + std::wstring(setting);
}

std::optional<int32_t> ParseWeaponLevel(std::wstring_view text) {
    return WholeNumberFrom(text, kLevelRange.least, kLevelRange.most);
}

std::optional<unsigned> ParsePollInterval(std::wstring_view text) {
    const std::optional<int32_t> interval =
        WholeNumberFrom(text, kPollIntervalRange.least, kPollIntervalRange.most);
    return interval ? std::optional<unsigned>(static_cast<unsigned>(*interval)) : std::nullopt;
}

std::optional<int32_t> ParseShakeGain(std::wstring_view text) {
    return WholeNumberFrom(text, kShakeGainRange.least, kShakeGainRange.most);
}

std::optional<bool> ParseSwitch(std::wstring_view text) {
    if (text == L"1") {
        return true;
    }
    if (text == L"0") {
        return false;
    }
    return std::nullopt;
}

std::wstring ExecutableDirectory(std::wstring_view path) {
    const size_t last = path.find_last_of(kDirectoryEnds);
    // The separator stays on the result, so a file name can be appended directly.
    return std::wstring(last == std::wstring_view::npos ? std::wstring_view()
                                                        : path.substr(0, last + 1));
}

std::wstring ChangeFileExtension(std::wstring_view path, std::wstring_view extension) {
    // Searching for the directory ends too keeps a dot in a folder name from counting:
    // `C:\v1.2\prog` stops at the last backslash and becomes `C:\v1.2\prog.ini`.
    const size_t last = path.find_last_of(L".\\:");
    const bool hasExtension = last != std::wstring_view::npos && path[last] == '.';
    std::wstring changed(hasExtension ? path.substr(0, last) : path);
    changed += extension;
    return changed;
}

bool HasDirectoryPart(std::wstring_view path) {
    return path.find_first_of(kDirectoryEnds) != std::wstring_view::npos;
}

std::wstring ProgramSettingsPath(std::wstring_view firstArgument,
                                 std::wstring_view executablePath) {
    if (!firstArgument.empty()) {
        return std::wstring(firstArgument);
    }
    return ChangeFileExtension(executablePath, L".ini");
}

std::wstring FirstCommandLineArgument(std::wstring_view commandLine) {
    // The result is dropped; the call is needed to move commandLine past the name.
    TakeArgument(commandLine);  // the program name
    return TakeArgument(commandLine);
}

}  // namespace tremblet
