// An SDK whose calls are written down, in order ("qvCreateEffect -> 10",
// "qvLoadEffectFromFile 10 shake.qve", "qvSetEffectLevel 10 35"), each failing with the result
// set for it. Effects are numbered from 10 on each creation.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cape/CapeKeeper.h"

namespace tremblet::testing {

inline constexpr int32_t kNotConnected = static_cast<int32_t>(0x8007048F);
inline constexpr int32_t kFail = static_cast<int32_t>(0x80004005);

class FakeSdk : public CapeSdk {
public:
    int32_t Open(int32_t& status) override {
        status = openStatus;
        return Record("qvOpen");
    }
    int32_t Version(uint32_t& version) override {
        version = 7;
        return Record("qvGetVersion");
    }
    int32_t CreateEffect(int32_t& effect) override {
        effect = nextEffect;
        const size_t line = calls.size();
        const int32_t result = Record("qvCreateEffect");
        if (result >= 0) {
            calls[line] += " -> " + std::to_string(nextEffect++);
        }
        return result;
    }
    int32_t LoadEffect(int32_t effect, const std::wstring& file) override {
        return Record("qvLoadEffectFromFile",
                      " " + std::to_string(effect) + " " + std::string(file.begin(), file.end()));
    }
    int32_t PlayEffect(int32_t effect, int32_t repeat) override {
        return Record("qvPlayEffect", " " + std::to_string(effect) + " " + std::to_string(repeat));
    }
    int32_t StopEffect(int32_t effect) override {
        return Record("qvStopEffect", " " + std::to_string(effect));
    }
    int32_t SetEffectLevel(int32_t effect, int32_t level) override {
        return Record("qvSetEffectLevel",
                      " " + std::to_string(effect) + " " + std::to_string(level));
    }
    int32_t Close() override { return Record("qvClose"); }

    std::vector<std::string> calls;
    std::map<std::string, int32_t> results;  // by method; missing: 0
    int32_t openStatus = 0;
    int32_t nextEffect = 10;
    // Runs inside each call, after it is written down: what a call that handles window
    // messages may let happen meanwhile.
    std::function<void(const std::string& method)> inside;

private:
    int32_t Record(const std::string& method, const std::string& arguments = "") {
        calls.push_back(method + arguments);
        if (inside) {
            inside(method);
        }
        const auto found = results.find(method);
        return found == results.end() ? 0 : found->second;
    }
};

}  // namespace tremblet::testing
