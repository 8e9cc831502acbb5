/*
 * Compares key names from a settings file with kMainKeys, ASCII case folded. IsMainKey settles an
 * exact match; NearMainKey measures the edit distance from a key to each known one, and its result
 * is the hint that UnknownKeyLine appends. No state is kept between calls.
 */
#include "app/SettingKeys.h"

#include <algorithm>
#include <vector>

namespace tremblet {
namespace {

// The profile functions match names without regard to case; the known keys are ASCII, so
// folding ASCII letters is all the comparison needs.
wchar_t Folded(wchar_t c) {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// Letters added, dropped, changed and neighbours swapped, one each (optimal string
// alignment), case aside.
size_t Distance(std::wstring_view key, std::string_view known) {
    const size_t rows = key.size() + 1, columns = known.size() + 1;
    // Cell (i, j) holds the cost of turning the first i letters of key into the first j of known;
    // row 0 and column 0 stand for an empty text.
    std::vector<size_t> d(rows * columns);
    const auto at = [&](size_t i, size_t j) -> size_t& { return d[i * columns + j]; };
    for (size_t i = 0; i < rows; ++i) {
        at(i, 0) = i;
    }
    for (size_t j = 0; j < columns; ++j) {
        at(0, j) = j;
    }
    for (size_t i = 1; i < rows; ++i) {
        for (size_t j = 1; j < columns; ++j) {
            const wchar_t a = Folded(key[i - 1]);
            const wchar_t b = Folded(static_cast<wchar_t>(known[j - 1]));
            at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + (a != b)});
            // A swap costs 1 where two changes would cost 2: "PollItnerval" is 1 from
            // "PollInterval". The tests on i and j come first because they keep the indices minus
            // 2 in range.
            if (i > 1 && j > 1 && a == Folded(static_cast<wchar_t>(known[j - 2])) &&
                Folded(key[i - 2]) == b) {
                at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
            }
        }
    }
    return at(rows - 1, columns - 1);
}

}  // namespace

bool SameKeyName(std::wstring_view a, std::wstring_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](wchar_t x, wchar_t y) { return Folded(x) == Folded(y); });
}

bool IsMainKey(std::wstring_view key) {
    return std::any_of(kMainKeys.begin(), kMainKeys.end(), [&](std::string_view known) {
        // Lengths are compared too, so "Shake" does not pass for "ShakeEff".
        return std::equal(key.begin(), key.end(), known.begin(), known.end(),
                          [](wchar_t k, char n) { return Folded(k) == Folded(n); });
    });
}

std::optional<std::string_view> NearMainKey(std::wstring_view key) {
    constexpr size_t kFarthest = 2;
    std::optional<std::string_view> nearest;
    // One past the limit, so that the strict comparison below refuses a distance of 3 and keeps
    // the first of equals: "Weapon2Eff" is 1 from two known keys and gets "Weapon0Eff".
    size_t nearestDistance = kFarthest + 1;
    for (const std::string_view known : kMainKeys) {
        const size_t distance = Distance(key, known);
        if (distance < nearestDistance) {
            nearest = known;
            nearestDistance = distance;
        }
    }
    return nearest;
}

std::string UnknownKeyLine(std::string_view keyUtf8, std::optional<std::string_view> nearKey) {
    std::string line(keyUtf8);
    line += " is not a setting";
    if (nearKey) {
        line += "; ";
        line += *nearKey;
        line += "?";
    }
    return line;
}

}  // namespace tremblet
