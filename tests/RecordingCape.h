// A cape that writes down the effect calls made on it, in order: "play 7 -1", "stop 7",
// "level 7 35".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cape/CapeCalls.h"

namespace tremblet::testing {

class RecordingCape : public ShakeCape {
public:
    void qvPlayEffect(int32_t effect, int32_t repeat) override {
        calls.push_back("play " + std::to_string(effect) + " " + std::to_string(repeat));
    }
    void qvStopEffect(int32_t effect) override {
        calls.push_back("stop " + std::to_string(effect));
    }
    void qvSetEffectLevel(int32_t effect, int32_t level) override {
        calls.push_back("level " + std::to_string(effect) + " " + std::to_string(level));
    }
    std::vector<std::string> calls;
};

}  // namespace tremblet::testing
