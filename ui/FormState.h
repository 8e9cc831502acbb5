// The main window's run-time state, with one owner: the shake controller, which alone writes
// the poll state, and the cape object that its FCape points at. FCape is set here and nowhere
// else, always from the cape this object holds, so it cannot point at a cape that is gone.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cape/CapeEffects.h"
#include "link/ShakeController.h"

namespace tremblet {

class FormState {
public:
    FormState(DatagramLink& link, ShakeView& view) : controller_(link, view, &PollClock::now) {}
    FormState(const FormState&) = delete;
    FormState& operator=(const FormState&) = delete;

    // The cape object, or none, and its effect handle if the effect was created: FCape points
    // at it from now on.
    void SetCape(std::unique_ptr<CapeEffects> cape, std::optional<int32_t> effect) {
        controller_.SetCape(nullptr, std::nullopt);
        cape_ = std::move(cape);
        controller_.SetCape(cape_.get(), effect, cape_ ? &cape_->Keeper() : nullptr);
    }
    const CapeEffects* Cape() const { return cape_.get(); }
    bool CapeOpen() const { return cape_ && cape_->Open(); }
    // The cape is closing: from now on the controller makes no cape call, even one that a
    // handler still running (inside a cape call) would make next. The object stays held.
    CapeEffects* DetachCape() {
        controller_.SetCape(nullptr, std::nullopt);
        return cape_.get();
    }

    // The controller's events; its cape is only ever set through SetCape.
    void RequestClose() { controller_.RequestClose(); }
    void SetWeapon(size_t index, Weapon weapon) { controller_.SetWeapon(index, weapon); }
    void SetEngine(EngineRumble rumble) { controller_.SetEngine(rumble); }
    void SetGear(GearTravel travel) { controller_.SetGear(travel); }
    void SetFastInterval(unsigned milliseconds) { controller_.SetFastInterval(milliseconds); }
    void StopWhenPaused() { controller_.StopWhenPaused(); }
    void SetShakeGain(int32_t gain) { controller_.SetShakeGain(gain); }
    // "Test the cape": the log line, none when no test starts.
    std::optional<std::string> StartCapeTest(TimePoint now) {
        return controller_.StartCapeTest(now);
    }
    void CapeTestTimer(TimePoint now) { controller_.CapeTestTimer(now); }
    // The settings dialog's: its values applied at once (the log box's lines), and "Test" of
    // one effect (the log line, none when it cannot start; the test's timer armed after it as
    // for "Test the cape").
    std::vector<std::string> ApplySettings(const PilotSettings& settings, TimePoint now) {
        return controller_.ApplySettings(settings, now);
    }
    bool CanTestEffect(SettingsEffect effect) const { return controller_.CanTestEffect(effect); }
    std::optional<std::string> StartEffectTest(SettingsEffect effect, int32_t level,
                                               TimePoint now) {
        return controller_.StartEffectTest(effect, level, now);
    }
    // A cape that is lost or not there yet is tried for at the tick, and brought to what the
    // simulator says once it is back.
    void Timer1Timer(TimePoint now) { controller_.Timer1Timer(now); }
    void OnArrival(Arrival arrival, TimePoint now) {
        controller_.OnArrival(std::move(arrival), now);
    }
    void OnWaitEnd(TimePoint now) { controller_.OnWaitEnd(now); }
    // The window is closing: nothing but the close reaches the cape any more.
    void Shutdown() { controller_.Shutdown(); }
    // The last cape calls before the close: the held guns' effects stopped.
    void StopHeldGuns() { controller_.StopHeldGuns(); }
    const ShakeController& Controller() const { return controller_; }
    // A handler of the controller runs: a cape call inside it may be handling messages.
    bool Handling() const { return controller_.Handling(); }

private:
    std::unique_ptr<CapeEffects> cape_;
    ShakeController controller_;
};

}  // namespace tremblet
