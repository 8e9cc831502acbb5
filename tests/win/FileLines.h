// A text file's lines, as the tests read traces and settings files back.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tremblet::testing {

using Lines = std::vector<std::string>;

// The file's lines without their line ends (LF or CRLF); none when it is missing.
inline Lines ReadLines(const std::filesystem::path& path) {
    Lines lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

// The first or the last line for a check; with no lines at all, a text that says so, and the
// check fails with it.
inline std::string FirstLine(const Lines& lines) {
    return lines.empty() ? "(no lines)" : lines.front();
}
inline std::string LastLine(const Lines& lines) {
    return lines.empty() ? "(no lines)" : lines.back();
}

// The lines one to a line, for a failure's message.
inline std::string JoinLines(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

}  // namespace tremblet::testing
