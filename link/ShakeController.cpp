#include "link/ShakeController.h"

#include <optional>

#include "link/ShakeLevel.h"

namespace tremblet {
namespace {

constexpr std::string_view kShakeParam = "54";
constexpr std::string_view kReading = "Reading...";
constexpr std::string_view kTryToRead = "Try to read data...";
constexpr std::string_view kLevelPrefix = "Shake level: ";
constexpr std::string_view kNoLevel = "Shake level: --.--";

void StopEffect(FormFields& f) {
    if (f.FCape) {
        f.FCape->qvStopEffect(f.FEffect);
    }
}

void ShowLevel(ShakeView& view, std::string_view valueText) {
    std::string text(kLevelPrefix);
    text += valueText;
    view.SetLevelText(text);
}

void ApplyLevel(FormFields& f, ShakeView& view, int32_t level, std::string_view valueText) {
    if (level <= 1) {
        if (!f.FShakePaused) {
            StopEffect(f);
            ShowLevel(view, valueText);
        }
        f.FShakePaused = true;
        return;
    }
    if (f.FShakePaused && f.FCape) {
        f.FCape->qvPlayEffect(f.FEffect, kPlayForever);
    }
    f.FShakePaused = false;
    if (static_cast<uint32_t>(level) != f.FLastLevel) {
        f.FLastLevel = static_cast<uint32_t>(level);
        if (f.FCape) {
            f.FCape->qvSetEffectLevel(f.FEffect, level);
        }
        ShowLevel(view, valueText);
    }
}

void OnReply(FormFields& f, ShakeView& view, std::string_view reply) {
    view.SetStatusText(kReading);
    const std::string valueText = GetParamValue(reply, kShakeParam);
    // A value that does not read as a number counts as no value at all.
    const std::optional<double> value = ParseShakeValue(valueText);
    if (value) {
        RemovePendingRequest(f.FPendingRequests, ShakeRequest);
        ApplyLevel(f, view, ShakeLevel(*value), valueText);
    } else {
        view.SetLevelText(kNoLevel);
        if (!f.FShakePaused) {
            StopEffect(f);
        }
    }
    if (view.TimerInterval() == kSlowInterval) {
        view.SetTimerInterval(kFastInterval);
    }
}

void OnSilence(FormFields& f, ShakeView& view) {
    RemovePendingRequest(f.FPendingRequests, ShakeRequest);
    if (view.TimerInterval() != kSlowInterval) {
        view.SetTimerInterval(kSlowInterval);
        view.SetLevelText(kNoLevel);
        StopEffect(f);
    }
}

// Enables the timer on every way out of the tick, so that no failure stops the polling.
class TimerReenabler {
public:
    explicit TimerReenabler(ShakeView& view) : view_(view) {}
    ~TimerReenabler() { view_.SetTimerEnabled(true); }
    TimerReenabler(const TimerReenabler&) = delete;
    TimerReenabler& operator=(const TimerReenabler&) = delete;

private:
    ShakeView& view_;
};

// Waiting costs a slow simulator 8 ms a tick for nothing; while answers run behind and the
// last waits all missed, the queued answer is as good as it gets.
bool WaitsForOwnAnswer(ReplyTiming& timing) {
    if (timing.buffered && timing.missedWaits >= kMissesBeforeSkipping &&
        timing.skippedWaits + 1 < kProbeEvery) {
        ++timing.skippedWaits;
        return false;
    }
    timing.skippedWaits = 0;
    return true;
}

// The datagram this tick goes by: its own answer, else the newest answer to an earlier poll
// that was queued before it sent, else nothing (or junk that is no reply).
std::string Exchange(FormFields& f, DatagramLink& link) {
    ReplyTiming& timing = f.FReplyTiming;
    if (IsPending(f.FPendingRequests, ShakeRequest)) {
        return link.Receive();  // nothing is sent, so nothing newer can be on its way
    }
    std::string fallback = link.TakeNewestQueued();
    if (!fallback.empty()) {
        timing.buffered = true;
    }
    SendRequest(f.FPendingRequests, link, ShakeRequest);
    if (!WaitsForOwnAnswer(timing)) {
        return fallback;
    }
    std::string own = link.Receive();
    if (!IsReply(own)) {
        // Only a miss while answers keep coming, late, says the simulator is slow.
        if (!fallback.empty()) {
            ++timing.missedWaits;
        }
        return fallback.empty() ? own : fallback;
    }
    timing.missedWaits = 0;
    // A burst: newer answers may already stand behind the first one in.
    std::string newer = link.TakeNewestQueued();
    return newer.empty() ? own : newer;
}

}  // namespace

void Timer1Timer(FormFields& fields, DatagramLink& link, ShakeView& view) {
    view.SetTimerEnabled(false);
    TimerReenabler reenable(view);

    if (fields.FCloseRequested) {
        view.Close();
    }

    // A failed send counts like a failed receive: there is nothing to wait for.
    std::string reply;
    bool failed = false;
    try {
        reply = Exchange(fields, link);
    } catch (const std::exception&) {
        view.SetStatusText(kTryToRead);
        failed = true;
    }

    ReplyTiming& timing = fields.FReplyTiming;
    if (!failed && IsReply(reply)) {
        OnReply(fields, view, reply);
        timing.lastTickHadReply = true;
    } else if (!failed && timing.buffered && timing.lastTickHadReply) {
        RemovePendingRequest(fields.FPendingRequests, ShakeRequest);  // ask again next tick
        timing.lastTickHadReply = false;
    } else {
        OnSilence(fields, view);
        timing = ReplyTiming{};
    }
}

}  // namespace tremblet
