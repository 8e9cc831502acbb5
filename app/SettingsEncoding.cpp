#include "app/SettingsEncoding.h"

#include <algorithm>

namespace tremblet {
namespace {

constexpr std::string_view kUtf16Mark = "\xFF\xFE";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

std::string_view TrimBlanks(std::string_view text) {
    const size_t start = text.find_first_not_of(" \t\r");
    if (start == std::string_view::npos) {
        return {};
    }
    return text.substr(start, text.find_last_not_of(" \t\r") - start + 1);
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// The next line of text from start, with its "\n" if it has one.
std::string_view LineAt(std::string_view text, size_t start) {
    const size_t end = text.find('\n', start);
    return text.substr(start,
                       end == std::string_view::npos ? text.size() - start : end + 1 - start);
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        size_t length = 0;
        // The range of the second byte narrows where the lead alone allows an overlong form,
        // a surrogate (U+D800-DFFF) or a value above U+10FFFF.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            // Leads 0x80-0xBF are stray continuation bytes, 0xC0 and 0xC1 could only start
            // overlong forms of ASCII, and 0xF5 upwards would pass U+10FFFF; they all end in the
            // last branch.
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            // ED A0 80 would decode to U+D800, the first surrogate, so after 0xED the second byte
            // stops at 0x9F.
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        // Checked before any later byte is read, so a sequence cut off by the end of the bytes is
        // invalid and not read past.
        if (bytes.size() - i < length) {
            return false;
        }
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        if (second < low || second > high) {
            return false;
        }
        for (size_t k = 2; k < length; ++k) {
            if (!IsContinuation(static_cast<unsigned char>(bytes[i + k]))) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

SettingsEncoding SettingsEncodingOf(std::string_view bytes) {
    if (bytes.starts_with(kUtf16Mark)) {
        return SettingsEncoding::kUtf16;
    }
    // Must come before the content check: the mark is itself valid UTF-8, and a marked file would
    // otherwise be reported as kUtf8 with the mark left in its text.
    if (bytes.starts_with(kUtf8Mark)) {
        return SettingsEncoding::kUtf8WithMark;
    }
    const bool ascii = std::all_of(bytes.begin(), bytes.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // An ASCII file reads the same in every encoding: it stays as it is.
    if (!ascii && IsValidUtf8(bytes)) {
        return SettingsEncoding::kUtf8;
    }
    // An "é" saved as the single byte E9 ends here: E9 asks for two continuation bytes, and a line
    // end or letter after it is none.
    return SettingsEncoding::kAnsi;
}

std::vector<TextPiece> LinesByEncoding(std::string_view text) {
    std::vector<TextPiece> pieces;
    for (size_t start = 0; start < text.size();) {
        const std::string_view line = LineAt(text, start);
        const bool utf8 = IsValidUtf8(line);
        if (!pieces.empty() && pieces.back().utf8 == utf8) {
            pieces.back().bytes = text.substr(start - pieces.back().bytes.size(),
                                              pieces.back().bytes.size() + line.size());
        } else {
            pieces.push_back({line, utf8});
        }
        start += line.size();
    }
    return pieces;
}

bool HasSection(std::string_view bytes, std::string_view name) {
    if (bytes.starts_with(kUtf8Mark)) {
        bytes.remove_prefix(kUtf8Mark.size());
    }
    for (size_t start = 0; start < bytes.size();) {
        const std::string_view line = LineAt(bytes, start);
        start += line.size();
        const std::string_view trimmed = TrimBlanks(line.substr(0, line.find('\n')));
        if (trimmed.size() < 2 || trimmed.front() != '[') {
            continue;
        }
        const size_t close = trimmed.find(']');
        if (close != std::string_view::npos &&
            EqualIgnoringAsciiCase(TrimBlanks(trimmed.substr(1, close - 1)), name)) {
            return true;
        }
    }
    return false;
}

}  // namespace tremblet
