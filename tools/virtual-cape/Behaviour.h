// How the virtual cape behaves, read from the environment when an object is made.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace virtual_cape {

// A stretch of time in milliseconds, from a start.
struct Span {
    int64_t atMs = 0;
    int64_t forMs = 0;
};

struct Behaviour {
    HRESULT openResult = S_OK;              // VIRTUAL_CAPE_OPEN_RESULT
    int32_t status = 0;                     // VIRTUAL_CAPE_STATUS
    std::optional<uint32_t> version = 100;  // VIRTUAL_CAPE_VERSION, "none": not written
    int32_t firstEffect = 1;                // VIRTUAL_CAPE_EFFECT
    std::set<std::string> failing;          // VIRTUAL_CAPE_FAIL, method names
    std::wstring tracePath;                 // VIRTUAL_CAPE_TRACE
    bool traceTime = false;                 // VIRTUAL_CAPE_TRACE_TIME=1
    bool window = false;                    // VIRTUAL_CAPE_WINDOW, 1 by default without a trace
    int32_t pumpMs = 0;                     // VIRTUAL_CAPE_PUMP_MS, 0: effect calls return at once
    int32_t closeMs = 0;  // VIRTUAL_CAPE_CLOSE_MS: qvClose blocks that long, handling nothing
    // VIRTUAL_CAPE_UNPLUG=AT:FOR: missing from AT ms after the first qvOpen that found the
    // cape, for FOR ms; 0 for FOR: for good.
    std::optional<Span> unplug;
    bool reopenAfterUnplug = false;  // VIRTUAL_CAPE_UNPLUG_MODE=reopen or strict; resume by default
    // VIRTUAL_CAPE_UNPLUG_MODE=strict: as reopen, and a cape still counted open since before the
    // unplug refuses qvOpen until qvClose.
    bool closeBeforeOpen = false;
    // VIRTUAL_CAPE_REFUSE, a list: "idle-stop" refuses a stop of an effect that is not playing,
    // "unknown-handle" an effect call on a handle qvCreateEffect never gave, "unlisted" answers
    // every method the program's contract does not list with E_NOTIMPL.
    bool refuseIdleStop = false;
    bool refuseUnknownHandle = false;
    bool refuseUnlisted = false;
    int32_t absentMs = 0;  // VIRTUAL_CAPE_ABSENT_MS: missing that long after qvOpen

    static Behaviour FromEnvironment();
};

// Decimal, optionally signed, or hexadecimal after "0x"; nothing for anything else.
std::optional<int64_t> ParseNumber(const std::wstring& text);

}  // namespace virtual_cape
