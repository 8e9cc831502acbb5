/*
 * Keeps the connection state and, for each effect, whether it plays, its level and a short history
 * of level changes, and gives them out as text and as a strip of points. SetPlaying, SetLevel and
 * StopAll change an effect and then call Record, which alone adds to the history; Strip and Moving
 * read it. The caller supplies the time, which must not run backwards, because points are appended
 * and read in time order.
 */
#include "CapeState.h"

#include <algorithm>

namespace virtual_cape {

std::wstring_view FileName(std::wstring_view path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring_view::npos ? path : path.substr(slash + 1);
}

void CapeState::SetConnection(Connection connection, int32_t status) {
    connection_ = connection;
    status_ = status;
}

void CapeState::SetPlaying(int32_t handle, bool playing, long long nowMs) {
    Effect& effect = EffectOf(handle);
    effect.playing = playing;
    Record(effect, nowMs);
}

// Setting a level also marks the effect as playing.
void CapeState::SetLevel(int32_t handle, int32_t level, long long nowMs) {
    Effect& effect = EffectOf(handle);
    effect.level = level;
    effect.playing = true;
    Record(effect, nowMs);
}

void CapeState::StopAll(long long nowMs) {
    for (auto& [handle, effect] : effects_) {
        effect.playing = false;
        Record(effect, nowMs);
    }
}

void CapeState::Record(Effect& effect, long long nowMs) {
    // A stopped effect counts as 0 but keeps its level, so playing it again brings that level
    // back.
    const int32_t given = effect.playing ? std::max(effect.level, 0) : 0;
    auto& history = effect.history;
    if (!history.empty() && history.back().atMs == nowMs) {
        // Calls within one millisecond (a play, then its level) make one change.
        history.pop_back();
    }
    if (history.empty() || history.back().level != given) {
        history.push_back({nowMs, given});
    }
    // One point from before the strip's start says what it begins with; older ones go.
    while (history.size() > 1 && history[1].atMs <= nowMs - kHistoryMs) {
        // With the strip starting at 1000 and points at 200, 900 and 1500, the one at 200 goes and
        // the one at 900 stays.
        history.pop_front();
    }
}

std::wstring CapeState::ConnectionText() const {
    switch (connection_) {
        case Connection::kNew:
            return L"Cape: not opened yet";
        case Connection::kOpen:
            return L"Cape: open";
        case Connection::kOpenFailed:
            return L"Cape: open failed, status " + std::to_wstring(status_);
        case Connection::kClosed:
            return L"Cape: closed";
        case Connection::kUnplugged:
            return L"Cape: unplugged";
    }
    return {};
}

std::wstring CapeState::EffectText(int32_t handle, const Effect& effect) {
    return L"Effect " + std::to_wstring(handle) + L": " +
           (effect.playing ? L"playing at level " + std::to_wstring(effect.level) : L"stopped");
}

std::wstring CapeState::Text() const {
    std::wstring text = ConnectionText();
    for (const auto& [handle, effect] : effects_) {
        text += L"\n" + EffectText(handle, effect);
        if (!effect.file.empty()) {
            text += L"\nFile: " + std::wstring(FileName(effect.file));
        }
    }
    return text;
}

std::vector<CapeState::Point> CapeState::Strip(const Effect& effect, long long nowMs) const {
    const long long start = nowMs - kHistoryMs;
    std::vector<Point> strip{{start, 0}};
    for (const Point& point : effect.history) {
        if (point.atMs > nowMs) {
            break;
        }
        if (point.atMs <= start) {
            // Each older point overwrites the first level, so the latest one before the start
            // wins.
            strip.front().level = point.level;
        } else {
            strip.push_back(point);
        }
    }
    return strip;
}

// A stopped effect still counts until its last positive level has left the strip: if it stopped at
// 2000, until nowMs - kHistoryMs reaches 2000.
bool CapeState::Moving(long long nowMs) const {
    return std::ranges::any_of(effects_, [&](const auto& entry) {
        const Effect& effect = entry.second;
        return effect.playing || std::ranges::any_of(Strip(effect, nowMs), [](const Point& point) {
                   return point.level > 0;
               });
    });
}

}  // namespace virtual_cape
