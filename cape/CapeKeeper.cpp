#include "cape/CapeKeeper.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace tremblet {
namespace {

constexpr auto kMinute = std::chrono::minutes(1);

bool Failed(int32_t result) {
    return result < 0;
}

}  // namespace

std::string ResultText(int32_t result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
    return text;
}

std::string VersionText(uint32_t version) {
    const std::string digits = std::to_string(version);
    return version < 100 ? "0." + digits : digits;
}

std::string WeaponCallFailedLine(size_t weapon, std::string_view call, int32_t result) {
    const std::string number = std::to_string(weapon);
    return "Weapon " + number + ": " + std::string(call) + " failed, result " + ResultText(result) +
           " (Weapon" + number + "Eff)";
}

void CapeKeeper::Track(int32_t handle, std::wstring file, std::optional<size_t> weapon) {
    slots_.push_back({handle, handle, std::move(file), weapon});
}

int32_t CapeKeeper::AwaitEffect(std::wstring file, std::optional<size_t> weapon) {
    // Handles of no cape's: the controller's calls are mapped to the real ones once made.
    const int32_t key = -static_cast<int32_t>(slots_.size()) - 1;
    slots_.push_back({key, std::nullopt, std::move(file), weapon});
    return key;
}

void CapeKeeper::AwaitCape() {
    state_ = State::kAbsent;
    nextTry_ = clock_() + kFirstRetry;
}

void CapeKeeper::qvPlayEffect(int32_t effect, int32_t repeatCount) {
    Pass("qvPlayEffect", effect,
         [&](int32_t handle) { return sdk_.PlayEffect(handle, repeatCount); });
}

void CapeKeeper::qvStopEffect(int32_t effect) {
    Pass("qvStopEffect", effect, [&](int32_t handle) { return sdk_.StopEffect(handle); });
}

void CapeKeeper::qvSetEffectLevel(int32_t effect, int32_t level) {
    Pass("qvSetEffectLevel", effect,
         [&](int32_t handle) { return sdk_.SetEffectLevel(handle, level); });
}

template <class Call>
void CapeKeeper::Pass(std::string_view name, int32_t effect, Call call) {
    // A cape that is not there may make every call slow: none is made.
    if (state_ != State::kOpen) {
        return;
    }
    // A handle the keeper does not know (an effect that was never made) goes as it came.
    int32_t handle = effect;
    if (const auto slot = std::ranges::find(slots_, effect, &Slot::key); slot != slots_.end()) {
        if (!slot->handle) {
            return;  // a weapon whose effect could not be made again
        }
        handle = *slot->handle;
    }
    if (const int32_t result = call(handle); Failed(result)) {
        Lose(name, result);
    }
}

void CapeKeeper::Lose(std::string_view call, int32_t result) {
    const TimePoint now = clock_();
    state_ = State::kLost;
    // Lost again at once: the cape answers but does not play, and is asked ever less often.
    const bool atOnce = everReturned_ && now - returnedAt_ < kSettleTime;
    retryDelay_ = atOnce ? std::min(retryDelay_ * 2, kLongestRetry) : kFirstRetry;
    nextTry_ = now + retryDelay_;
    Write("Cape lost: " + std::string(call) + " failed, result " + ResultText(result));
}

bool CapeKeeper::TryReturn() {
    if (state_ == State::kOpen || trying_) {
        return false;
    }
    const TimePoint now = clock_();
    if (now < nextTry_) {
        return false;
    }
    // An SDK call that handles window messages may bring the next tick here meanwhile.
    trying_ = true;
    struct Done {
        bool& trying;
        ~Done() { trying = false; }
    } done{trying_};

    nextTry_ = now + retryDelay_;
    int32_t status = -1;
    if (Failed(sdk_.Open(status)) || status != 0) {
        return false;
    }
    // The version line, as at a start that found the cape, once.
    if (state_ == State::kAbsent && !std::exchange(versionShown_, true)) {
        uint32_t version = 0;
        sdk_.Version(version);
        if (log_) {
            log_("SDK ver: " + VersionText(version));
        }
    }
    if (!MakeEffects()) {
        // It answers but cannot take the effect: as good as lost again at once.
        retryDelay_ = std::min(retryDelay_ * 2, kLongestRetry);
        nextTry_ = clock_() + retryDelay_;
        return false;
    }
    if (std::exchange(state_, State::kOpen) == State::kLost) {
        Write("Cape is back");
    }
    returnedAt_ = clock_();
    everReturned_ = true;
    return true;
}

bool CapeKeeper::MakeEffects() {
    // The old handles are given up first: an SDK that was opened again may reuse their numbers.
    for (Slot& slot : slots_) {
        if (const std::optional<int32_t> old = std::exchange(slot.handle, std::nullopt)) {
            sdk_.DeleteEffect(*old);
        }
    }
    for (Slot& slot : slots_) {
        int32_t handle = 0;
        if (const int32_t result = sdk_.CreateEffect(handle); Failed(result)) {
            // A weapon that fails stays off, with a line, as at start; the shake fails the try.
            if (!slot.weapon) {
                return false;
            }
            Write(WeaponCallFailedLine(*slot.weapon, "qvCreateEffect", result));
            continue;
        }
        slot.handle = handle;
        // A shake effect that did not load is played all the same, as after a start whose load
        // failed; a weapon's stays off.
        if (const int32_t result = sdk_.LoadEffect(handle, slot.file);
            Failed(result) && slot.weapon) {
            slot.handle.reset();
            Write(WeaponCallFailedLine(*slot.weapon, "qvLoadEffectFromFile", result));
        }
    }
    return true;
}

void CapeKeeper::Write(const std::string& line) {
    const TimePoint now = clock_();
    while (!written_.empty() && now - written_.front() >= kMinute) {
        written_.pop_front();
    }
    if (written_.size() >= kLogLinesPerMinute) {
        return;
    }
    written_.push_back(now);
    if (log_) {
        log_(line);
    }
}

}  // namespace tremblet
