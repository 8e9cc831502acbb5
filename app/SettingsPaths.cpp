#include "app/SettingsPaths.h"

namespace tremblet {
namespace {

constexpr std::string_view kDirectoryEnds = "\\:";

// Command-line characters are compared as unsigned bytes: a Cyrillic letter in the code
// page is above the space and belongs to an argument.
bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

// Reads one argument from the front of text and removes it (with the blanks before it).
std::string TakeArgument(std::string_view& text) {
    for (;;) {
        while (!text.empty() && IsBlank(text.front())) {
            text.remove_prefix(1);
        }
        if (!text.starts_with("\"\"")) {
            break;
        }
        text.remove_prefix(2);
    }
    std::string argument;
    while (!text.empty() && !IsBlank(text.front())) {
        if (text.front() != '"') {
            argument += text.front();
            text.remove_prefix(1);
            continue;
        }
        const size_t closing = text.find('"', 1);
        argument += text.substr(1, closing == std::string_view::npos ? closing : closing - 1);
        text.remove_prefix(closing == std::string_view::npos ? text.size() : closing + 1);
    }
    return argument;
}

}  // namespace

std::string ExecutableDirectory(std::string_view path) {
    const size_t last = path.find_last_of(kDirectoryEnds);
    return std::string(last == std::string_view::npos ? std::string_view()
                                                      : path.substr(0, last + 1));
}

std::string ChangeFileExtension(std::string_view path, std::string_view extension) {
    const size_t last = path.find_last_of(".\\:");
    const bool hasExtension = last != std::string_view::npos && path[last] == '.';
    std::string changed(hasExtension ? path.substr(0, last) : path);
    changed += extension;
    return changed;
}

bool HasDirectoryPart(std::string_view path) {
    return path.find_first_of(kDirectoryEnds) != std::string_view::npos;
}

std::string ProgramSettingsPath(std::string_view firstArgument, std::string_view executablePath) {
    if (!firstArgument.empty()) {
        return std::string(firstArgument);
    }
    return ChangeFileExtension(executablePath, ".ini");
}

std::string FirstCommandLineArgument(std::string_view commandLine) {
    TakeArgument(commandLine);  // the program name
    return TakeArgument(commandLine);
}

}  // namespace tremblet
