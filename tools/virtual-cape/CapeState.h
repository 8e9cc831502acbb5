// What the virtual cape is doing, as its state window shows it: whether it is open and, for
// each effect, its file, whether it plays, its level and how the level went over the last few
// seconds. Times are milliseconds on a steady clock, passed in so that a test can set them.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace virtual_cape {

// How far back the window's strip of each effect reaches.
inline constexpr long long kHistoryMs = 6000;

class CapeState {
public:
    enum class Connection { kNew, kOpen, kOpenFailed, kClosed, kUnplugged };

    // From atMs on, the effect gave this level (0 while stopped).
    struct Point {
        long long atMs = 0;
        int32_t level = 0;
        bool operator==(const Point&) const = default;
    };

    struct Effect {
        // Changed only through CapeState, which records them in the history.
        bool playing = false;
        int32_t level = 0;
        // Kept for the get calls; the window does not show them.
        int32_t durationMs = 0;
        int32_t frequency = 0;
        int32_t zoneMask = -1;
        int32_t direction = 0;
        std::wstring file;
        // Oldest first, one point per change; the first may lie before the strip's start.
        std::deque<Point> history;
    };

    void SetConnection(Connection connection, int32_t status);
    // Made at its first use: effect calls work on any handle.
    Effect& EffectOf(int32_t handle) { return effects_[handle]; }
    void Delete(int32_t handle) { effects_.erase(handle); }
    void SetPlaying(int32_t handle, bool playing, long long nowMs);
    // A level sets the effect going too, as the SDK's does.
    void SetLevel(int32_t handle, int32_t level, long long nowMs);
    void StopAll(long long nowMs);

    const std::map<int32_t, Effect>& Effects() const { return effects_; }

    // "Cape: open", "Cape: closed"...
    std::wstring ConnectionText() const;
    // "Effect N: playing at level L" or "Effect N: stopped".
    static std::wstring EffectText(int32_t handle, const Effect& effect);
    // The window's lines: the connection's, then for each effect its own and "File: NAME" once
    // a file is loaded.
    std::wstring Text() const;
    // The effect's level over the strip's span before nowMs: the first point at its start,
    // then each change within it.
    std::vector<Point> Strip(const Effect& effect, long long nowMs) const;
    // Something plays, or a played stretch is still in a strip: the strips must keep moving.
    bool Moving(long long nowMs) const;

private:
    void Record(Effect& effect, long long nowMs);

    Connection connection_ = Connection::kNew;
    int32_t status_ = 0;
    std::map<int32_t, Effect> effects_;
};

// The file name part of a path.
std::wstring_view FileName(std::wstring_view path);

}  // namespace virtual_cape
