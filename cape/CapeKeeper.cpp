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

EffectName WeaponEffectName(size_t weapon) {
    const std::string number = std::to_string(weapon);
    return {"Weapon " + number, "Weapon" + number + "Eff"};
}

EffectName EngineEffectName() {
    return {"Engine", "EngineEff"};
}

EffectName GearEffectName() {
    return {"Gear", "GearEff"};
}

EffectName ShakeEffectName() {
    return {"Shake", "ShakeEff"};
}

std::string EffectCallFailedLine(const EffectName& name, std::string_view call, int32_t result) {
    return name.label + " off (" + name.setting + "): " + std::string(call) + " " +
           ResultText(result);
}

std::string WeaponCallFailedLine(size_t weapon, std::string_view call, int32_t result) {
    return EffectCallFailedLine(WeaponEffectName(weapon), call, result);
}

std::string ShakeFileRefusedLine(std::string_view call, int32_t result) {
    const EffectName shake = ShakeEffectName();
    return shake.label + " file refused (" + shake.setting + "): " + std::string(call) + " " +
           ResultText(result);
}

namespace {

std::optional<EffectName> WeaponName(std::optional<size_t> weapon) {
    return weapon ? std::optional(WeaponEffectName(*weapon)) : std::nullopt;
}

}  // namespace

void CapeKeeper::Track(int32_t handle, std::wstring file, std::optional<size_t> weapon,
                       bool loaded) {
    slots_.push_back({handle, handle, std::move(file), WeaponName(weapon), loaded});
}

void CapeKeeper::Track(int32_t handle, std::wstring file, EffectName name) {
    slots_.push_back({handle, handle, std::move(file), std::move(name)});
}

int32_t CapeKeeper::AwaitEffect(std::wstring file, std::optional<size_t> weapon) {
    return AwaitSlot(std::move(file), WeaponName(weapon));
}

int32_t CapeKeeper::AwaitEffect(std::wstring file, EffectName name) {
    return AwaitSlot(std::move(file), std::move(name));
}

int32_t CapeKeeper::AwaitSlot(std::wstring file, std::optional<EffectName> name) {
    // Handles of no cape's: the controller's calls are mapped to the real ones once made.
    int32_t key = -static_cast<int32_t>(slots_.size()) - 1;
    while (std::ranges::find(slots_, key, &Slot::key) != slots_.end()) {
        --key;
    }
    slots_.push_back({key, std::nullopt, std::move(file), std::move(name)});
    return key;
}

int32_t CapeKeeper::NewEffect(EffectName name) {
    const auto retired = std::ranges::find_if(slots_, [&](const Slot& slot) {
        return !slot.inUse && slot.name && slot.name->label == name.label &&
               slot.name->setting == name.setting;
    });
    if (retired != slots_.end()) {
        return retired->key;
    }
    const int32_t key = AwaitSlot({}, std::move(name));
    slots_.back().inUse = false;
    return key;
}

std::optional<CapeKeeper::FileRefused> CapeKeeper::LoadFile(int32_t key, std::wstring file) {
    const auto found = std::ranges::find(slots_, key, &Slot::key);
    if (found == slots_.end()) {
        return std::nullopt;  // no effect of the keeper's: nothing to load into
    }
    const size_t index = static_cast<size_t>(found - slots_.begin());
    found->file = std::move(file);
    found->inUse = true;
    // A cape that is not there takes no call: the return makes every effect from its file.
    if (closed_ || state_ != State::kOpen) {
        return std::nullopt;
    }
    if (!found->handle) {
        return MakeEffect(*found);
    }
    const int32_t handle = *found->handle;
    const int32_t loaded = sdk_.LoadEffect(handle, found->file);
    // The call may have handled window messages: after the close nothing more is decided.
    if (closed_) {
        return std::nullopt;
    }
    Slot& slot = slots_[index];
    slot.loaded = !Failed(loaded);
    if (slot.loaded) {
        return std::nullopt;
    }
    return FileRefused{"qvLoadEffectFromFile", loaded};
}

void CapeKeeper::Retire(int32_t key) {
    const auto found = std::ranges::find(slots_, key, &Slot::key);
    if (found != slots_.end()) {
        found->inUse = false;
    }
}

std::optional<std::wstring> CapeKeeper::FileOf(int32_t key) const {
    const auto found = std::ranges::find(slots_, key, &Slot::key);
    return found != slots_.end() ? std::optional(found->file) : std::nullopt;
}

void CapeKeeper::AwaitCape() {
    state_ = State::kAbsent;
    capeOpen_ = false;
    nextTry_ = clock_() + kFirstRetry;
}

void CapeKeeper::qvPlayEffect(int32_t effect, int32_t repeatCount) {
    Pass(EffectCall::kPlay, "qvPlayEffect", effect,
         [&](int32_t handle) { return sdk_.PlayEffect(handle, repeatCount); });
}

void CapeKeeper::qvStopEffect(int32_t effect) {
    Pass(EffectCall::kStop, "qvStopEffect", effect,
         [&](int32_t handle) { return sdk_.StopEffect(handle); });
}

void CapeKeeper::qvSetEffectLevel(int32_t effect, int32_t level) {
    Pass(EffectCall::kLevel, "qvSetEffectLevel", effect,
         [&](int32_t handle) { return sdk_.SetEffectLevel(handle, level); });
}

template <class Call>
void CapeKeeper::Pass(EffectCall kind, std::string_view name, int32_t effect, Call call) {
    if (closed_) {
        return;
    }
    // A cape that is not there may make every call slow: none is made, but a stop, so that
    // nothing plays on if it never comes back.
    if (state_ != State::kOpen && kind != EffectCall::kStop) {
        return;
    }
    // A handle the keeper does not know (an effect that was never made) goes as it came.
    int32_t handle = effect;
    const auto slot = std::ranges::find(slots_, effect, &Slot::key);
    const bool known = slot != slots_.end();
    if (known) {
        // Not made (yet, or again), or an effect besides the shake whose file was refused.
        if (!slot->handle || (slot->name && !slot->loaded)) {
            return;
        }
        handle = *slot->handle;
    }
    const bool wasPlaying = known && slot->playing;
    const bool open = state_ == State::kOpen;
    const int32_t result = call(handle);
    // The call may have handled window messages: the close, a loss or a return (which gives the
    // slot a new handle) may have come meanwhile.
    if (closed_ || !open || state_ != State::kOpen) {
        return;
    }
    if (known && slot->handle == handle && !Failed(result)) {
        slot->playing = kind != EffectCall::kStop;
    }
    const EffectKnown standing = !known         ? EffectKnown::kUnknown
                                 : slot->loaded ? EffectKnown::kReady
                                                : EffectKnown::kNotLoaded;
    if (watch_.Lost({kind, standing, wasPlaying, result})) {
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

int32_t CapeKeeper::Close() {
    closed_ = true;
    return sdk_.Close();
}

bool CapeKeeper::TryReturn() {
    if (closed_ || state_ == State::kOpen || trying_) {
        return false;
    }
    const TimePoint now = clock_();
    if (now < nextTry_) {
        return false;
    }
    // An SDK call that handles window messages may bring the next tick here meanwhile, or the
    // close: each step looks whether it came.
    trying_ = true;
    struct Done {
        bool& trying;
        ~Done() { trying = false; }
    } done{trying_};

    nextTry_ = now + retryDelay_;
    // What the SDK held is its own to free at its close; one that still counts the cape open
    // may refuse qvOpen. The result says nothing that would change the next step.
    if (std::exchange(capeOpen_, false)) {
        ForgetEffects();
        sdk_.Close();
        if (closed_) {
            return false;
        }
    }
    int32_t status = -1;
    const int32_t opened = sdk_.Open(status);
    if (closed_ || Failed(opened) || status != 0) {
        return false;
    }
    capeOpen_ = true;
    // The version line, as at a start that found the cape, once.
    if (state_ == State::kAbsent && !std::exchange(versionShown_, true)) {
        uint32_t version = 0;
        sdk_.Version(version);
        if (closed_) {
            return false;
        }
        if (log_) {
            log_("SDK ver: " + VersionText(version));
        }
    }
    if (!MakeEffects()) {
        if (closed_) {
            return false;
        }
        // It answers but cannot take the effect: as good as lost again at once.
        retryDelay_ = std::min(retryDelay_ * 2, kLongestRetry);
        nextTry_ = clock_() + retryDelay_;
        return false;
    }
    watch_.Clear();
    if (std::exchange(state_, State::kOpen) == State::kLost) {
        Write("Cape is back");
    }
    returnedAt_ = clock_();
    everReturned_ = true;
    return true;
}

void CapeKeeper::ForgetEffects() {
    for (Slot& slot : slots_) {
        slot.handle.reset();
        slot.playing = false;
    }
}

bool CapeKeeper::MakeEffects() {
    ForgetEffects();
    for (Slot& slot : slots_) {
        if (!slot.inUse) {
            continue;
        }
        const std::optional<FileRefused> refused = MakeEffect(slot);
        if (closed_) {
            return false;
        }
        if (!refused) {
            continue;
        }
        // A weapon or another effect that fails stays off, with a line, as at start; the
        // shake fails the try, unless only its file was refused: it is played all the same,
        // as after a start whose load failed.
        if (!slot.name) {
            if (!slot.handle) {
                return false;
            }
            continue;
        }
        Write(EffectCallFailedLine(*slot.name, refused->call, refused->result));
    }
    return true;
}

std::optional<CapeKeeper::FileRefused> CapeKeeper::MakeEffect(Slot& slot) {
    int32_t handle = 0;
    const int32_t created = sdk_.CreateEffect(handle);
    if (closed_) {
        return std::nullopt;
    }
    if (Failed(created)) {
        return FileRefused{"qvCreateEffect", created};
    }
    // Kept whatever the load says: a later file is loaded into it.
    slot.handle = handle;
    const int32_t loaded = sdk_.LoadEffect(handle, slot.file);
    if (closed_) {
        return std::nullopt;
    }
    slot.loaded = !Failed(loaded);
    if (slot.loaded) {
        return std::nullopt;
    }
    return FileRefused{"qvLoadEffectFromFile", loaded};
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
