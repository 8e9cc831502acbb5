// The virtual cape's trace with times (VIRTUAL_CAPE_TRACE_TIME=1): each line the call's moment
// in microseconds, a space, then the call as the untimed trace writes it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/win/FileLines.h"

namespace tremblet::testing {

struct TimedCall {
    long long at = 0;
    std::string call;
};

inline std::vector<TimedCall> TimedCalls(const Lines& trace) {
    std::vector<TimedCall> calls;
    for (const std::string& line : trace) {
        const size_t space = line.find(' ');
        if (space != std::string::npos) {
            calls.push_back({std::stoll(line.substr(0, space)), line.substr(space + 1)});
        }
    }
    return calls;
}

// The first call that is exactly `call`, at `from` or later.
inline std::optional<TimedCall> FirstCallFrom(const std::vector<TimedCall>& calls,
                                              const std::string& call, long long from = 0) {
    for (const TimedCall& c : calls) {
        if (c.call == call && c.at >= from) {
            return c;
        }
    }
    return std::nullopt;
}

}  // namespace tremblet::testing
