// The cape object as the program holds it: the one counted reference to it, and the effect
// calls the poll tick makes on it through FCape. Both are one object, so the calls can never
// outlive the reference they go through. The calls go through the keeper, which drops them
// while the cape is lost or not there yet and gets it back (CapeKeeper.h).
#pragma once

#include <string>
#include <utility>

#include "cape/CapeKeeper.h"
#include "cape/Quorvane.h"
#include "cape/CapeCalls.h"
#include "platform/ComLibrary.h"

namespace tremblet {

// Loads an effect from its file; the SDK expects the path's own NUL inside the string's length.
inline HRESULT LoadEffectFromFile(IQuorvane& cape, int32_t effect, const std::wstring& file) {
    std::wstring path = file;
    path += L'\0';
    const Bstr widePath(path);
    int32_t unread = 0;
    return cape.qvLoadEffectFromFile(effect, widePath.Get(), &unread);
}

class CapeEffects final : public ShakeCape, private CapeSdk {
public:
    explicit CapeEffects(ComPtr<IQuorvane> cape, CapeKeeper::Log log = {},
                         Clock clock = &PollClock::now)
        : cape_(std::move(cape)), keeper_(*this, std::move(log), std::move(clock)) {}
    CapeEffects(const CapeEffects&) = delete;
    CapeEffects& operator=(const CapeEffects&) = delete;

    IQuorvane& Object() const { return *cape_.Get(); }
    CapeKeeper& Keeper() { return keeper_; }
    // The cape answers: not lost, and not missing since the start.
    bool Open() const { return keeper_.GetState() == CapeKeeper::State::kOpen; }
    // qvClose at exit, through the keeper: no call of a return in progress follows it.
    HRESULT CloseAtExit() { return keeper_.Close(); }

    void qvPlayEffect(int32_t effect, int32_t repeatCount) override {
        keeper_.qvPlayEffect(effect, repeatCount);
    }
    void qvStopEffect(int32_t effect) override { keeper_.qvStopEffect(effect); }
    void qvSetEffectLevel(int32_t effect, int32_t level) override {
        keeper_.qvSetEffectLevel(effect, level);
    }

private:
    int32_t Open(int32_t& status) override { return cape_->qvOpen(&status); }
    int32_t Version(uint32_t& version) override { return cape_->qvGetVersion(&version); }
    int32_t CreateEffect(int32_t& effect) override { return cape_->qvCreateEffect(&effect); }
    int32_t LoadEffect(int32_t effect, const std::wstring& file) override {
        return LoadEffectFromFile(*cape_.Get(), effect, file);
    }
    int32_t PlayEffect(int32_t effect, int32_t repeatCount) override {
        return cape_->qvPlayEffect(effect, repeatCount);
    }
    int32_t StopEffect(int32_t effect) override { return cape_->qvStopEffect(effect); }
    int32_t SetEffectLevel(int32_t effect, int32_t level) override {
        return cape_->qvSetEffectLevel(effect, level);
    }
    int32_t Close() override { return cape_->qvClose(); }

    ComPtr<IQuorvane> cape_;  // never empty
    CapeKeeper keeper_;
};

}  // namespace tremblet
