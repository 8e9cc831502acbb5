#include "link/ShakeController.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace tremblet {
namespace {

constexpr std::string_view kReading = "Reading...";
constexpr std::string_view kTryToRead = "Try to read data...";
constexpr std::string_view kNoLevel = "Shake level: --.--";
constexpr std::string_view kPaused = "Paused";

ExchangeState ExchangeStart(const ShakeState& start) {
    return {start.rate, start.exchange, start.sentAt, start.pollDue, start.FPendingRequests};
}

}  // namespace

ShakeController::ShakeController(DatagramLink& link, ShakeView& view, Clock clock, ShakeState start)
    : view_(view),
      clock_(clock),
      shake_(output_, view, start.effect, start.FLastLevel),
      weapons_{WeaponEffect(0, output_, view), WeaponEffect(1, output_, view)},
      engine_(output_, view),
      gear_(output_, view),
      exchange_(link, view, *this, std::move(clock), ExchangeStart(start)) {
    // Replayed in this order: the shake, then the guns, weapon 0 first, the engines, the gear.
    output_.AddEffect(shake_);
    for (const WeaponEffect& weapon : weapons_) {
        output_.AddEffect(weapon);
    }
    output_.AddEffect(engine_.Output());
    output_.AddEffect(gear_.Output());
    exchange_.SetRequest(RequestText());
}

std::string ShakeController::RequestText() const {
    std::string text;
    const auto ask = [&text](std::string_view key) {
        text += '/';
        text += key;
    };
    ask(shake_.Key());
    for (const WeaponEffect& weapon : weapons_) {
        ask(weapon.Key());
    }
    for (const std::string& key : engine_.Keys()) {
        ask(key);
    }
    if (gear_.On()) {
        for (const std::string_view leg : kGearLegParams) {
            ask(leg);
        }
    }
    if (pause_) {
        ask(kClockParam);
    }
    return text;
}

void ShakeController::SetWeapon(size_t index, Weapon weapon) {
    weapons_.at(index).TurnOn(weapon);
    shake_.SetOthersOn(AnyOther());
}

void ShakeController::SetEngine(EngineRumble rumble) {
    engine_.TurnOn(rumble);
    shake_.SetOthersOn(AnyOther());
    exchange_.SetRequest(RequestText());
}

void ShakeController::SetGear(GearTravel travel) {
    gear_.TurnOn(travel);
    shake_.SetOthersOn(AnyOther());
    exchange_.SetRequest(RequestText());
}

bool ShakeController::AnyWeapon() const {
    return std::ranges::any_of(weapons_, &WeaponEffect::On);
}

bool ShakeController::AnyOther() const {
    return AnyWeapon() || engine_.On() || gear_.On();
}

void ShakeController::StopWhenPaused() {
    pause_.emplace();
    exchange_.SetRequest(RequestText());
}

ShakeState ShakeController::State() const {
    const ExchangeState& exchange = exchange_.State();
    return {exchange.rate,    shake_.State(),     exchange.exchange,        exchange.sentAt,
            exchange.pollDue, shake_.LastLevel(), exchange.FPendingRequests};
}

void ShakeController::Timer1Timer(TimePoint now) {
    Handle({Event::kTick, {}, now});
}

void ShakeController::OnArrival(Arrival arrival, TimePoint now) {
    Handle({Event::kArrival, std::move(arrival), now});
}

void ShakeController::OnWaitEnd(TimePoint now) {
    Handle({Event::kWaitEnd, {}, now});
}

void ShakeController::Handle(Event event) {
    if (output_.Closing()) {
        return;
    }
    // A cape call that handles window messages can deliver the next event before this one is
    // over: it waits, so that values are played in the order they came.
    if (handling_) {
        deferred_.push_back(std::move(event));
        return;
    }
    handling_ = true;
    struct Done {
        bool& handling;
        ~Done() { handling = false; }
    } done{handling_};
    for (;;) {
        // The gear stops once its legs have stood still long enough, answers or not: before
        // the event's own calls, so that a cape brought back at a tick is not played a gear
        // that has stood.
        gear_.CheckStill(event.at);
        switch (event.kind) {
            case Event::kTick:
                Tick(event.at);
                break;
            case Event::kArrival:
                exchange_.OnArrival(event.arrival, event.at);
                break;
            case Event::kWaitEnd:
                exchange_.EndDueWaits(event.at);
                break;
            case Event::kCapeTest:
                StepCapeTest(event.at);
                break;
        }
        if (deferred_.empty() || output_.Closing()) {
            deferred_.clear();
            return;
        }
        event = std::move(deferred_.front());
        deferred_.pop_front();
    }
}

void ShakeController::Tick(TimePoint now) {
    if (FCloseRequested) {
        view_.Close();
    }
    exchange_.Tick(now);
    // Inside the handler: what comes while the keeper's calls handle messages waits for the
    // cape to be brought back first.
    output_.TryCapeBack();
}

void ShakeController::Shutdown() {
    output_.Hold(HoldReason::kClosing);
    exchange_.Stop();
    deferred_.clear();
}

void ShakeController::StopHeldGuns() {
    for (WeaponEffect& weapon : weapons_) {
        weapon.StopBeforeClose();
    }
    engine_.StopBeforeClose();
    gear_.StopBeforeClose();
}

bool ShakeController::Answers(std::string_view reply) {
    const bool hasValue = shake_.Read(reply);
    return hasValue || AnyOther();
}

void ShakeController::OnReply(std::string_view reply, TimePoint at) {
    FollowGameClock(reply, at);
    view_.SetStatusText(pause_ && pause_->Paused() ? kPaused : kReading);
    shake_.Follow();
    for (WeaponEffect& weapon : weapons_) {
        // Once the window is closing the guns stay as they are, for StopHeldGuns to stop.
        if (output_.Closing()) {
            return;
        }
        weapon.Follow(reply);
    }
    if (output_.Closing()) {
        return;
    }
    if (engine_.Follow(reply)) {
        exchange_.SetRequest(RequestText());
    }
    if (output_.Closing()) {
        return;
    }
    gear_.Follow(reply, at);
}

void ShakeController::AfterReply() {
    if (std::exchange(resumed_, false)) {
        LeavePause();
    }
}

void ShakeController::OnSilence(bool failed, bool wasAnswering) {
    if (failed) {
        view_.SetStatusText(kTryToRead);
    }
    if (wasAnswering) {
        shake_.OnSilence();
    }
    for (WeaponEffect& weapon : weapons_) {
        if (output_.Closing()) {
            return;
        }
        weapon.Release();
    }
    if (output_.Closing()) {
        return;
    }
    engine_.Stop();
    if (output_.Closing()) {
        return;
    }
    gear_.Stop();
}

void ShakeController::FollowGameClock(std::string_view reply, TimePoint at) {
    resumed_ = false;
    if (!pause_) {
        return;
    }
    const ClockChange change = pause_->OnAnswer(GetParamText(reply, kClockParam), at);
    // A clock that steps too rarely, or none at all: the feature does nothing, and says so.
    if (pause_->TakeUntellable()) {
        view_.AppendLogLine(kPauseUntellableLine);
    }
    switch (change) {
        case ClockChange::kPaused:
            EnterPause();
            break;
        case ClockChange::kResumed:
            resumed_ = true;
            break;
        case ClockChange::kNone:
            break;
    }
}

// The values and triggers go on being followed in the pause, with the cape held still and
// the window showing the pause, so that its end can replay them at once.
void ShakeController::EnterPause() {
    output_.Hold(HoldReason::kGamePaused);
    if (output_.Closing()) {
        return;
    }
    for (WeaponEffect& weapon : weapons_) {
        weapon.ShowHeld(false);
    }
    engine_.ShowPlaying(false);
    gear_.ShowPlaying(false);
    view_.SetLevelText(kNoLevel);
}

void ShakeController::LeavePause() {
    output_.Release(HoldReason::kGamePaused);
    // A cape call may have seen the window close: the window is left as it is then.
    if (output_.Closing()) {
        return;
    }
    shake_.ShowLevelLine();
    for (WeaponEffect& weapon : weapons_) {
        weapon.ShowHeld(true);
    }
    engine_.ShowPlaying(true);
    gear_.ShowPlaying(true);
}

std::optional<std::string> ShakeController::StartCapeTest(TimePoint now) {
    if (output_.Closing() || !output_.HasCape() || capeTest_.Running()) {
        return std::nullopt;
    }
    // In the order of the replay: the shake, the guns, weapon 0 first, the engines, the gear.
    std::vector<CapeTestEffect> effects;
    for (std::optional<CapeTestEffect> tested :
         {shake_.TestedAs(), weapons_[0].TestedAs(), weapons_[1].TestedAs(), engine_.TestedAs(),
          gear_.TestedAs()}) {
        if (tested) {
            effects.push_back(std::move(*tested));
        }
    }
    capeTest_.Start(std::move(effects), now);
    std::string line = capeTest_.LogLine();
    output_.Hold(HoldReason::kCapeTest);
    Handle({Event::kCapeTest, {}, now});
    return line;
}

void ShakeController::CapeTestTimer(TimePoint now) {
    Handle({Event::kCapeTest, {}, now});
}

void ShakeController::StepCapeTest(TimePoint at) {
    // The step may have waited behind a slow cape call: its second counts from now.
    const CapeTestStep step = capeTest_.Advance(std::max(at, clock_()));
    if (step.stop) {
        output_.TestStop(step.stop->effect);
    }
    if (step.play) {
        output_.TestPlay(step.play->effect, step.play->level);
    }
    if (step.over) {
        output_.Release(HoldReason::kCapeTest);
    }
}

}  // namespace tremblet
