// Fuzz target: the shake controller on a simulated clock, against random runs of poll
// ticks, bursts of datagrams, failed reads, failed sends, ends of waits, and arrivals delivered
// from inside a cape call (as a cape that handles window messages would). After every event it
// checks rules stated from what it sees (requests sent, cape calls, labels, the timer) and from
// its own record of what it delivered and when; it never reads the controller's state. Each
// value carries a number in trailing digits that change no level, so Label7 names its reply.
//
//  P1  no request follows another without an answer or the end of that request's wait between
//  P2  every value is played in the handler that takes it in: the cape runs at its level (or
//      stands still for a level of 1 or less, or no value), and Label7 agrees
//  P3  once answers stop, silence (a stop, Label7 "--.--", the slow poll) comes within 8 ms and
//      one poll of the first poll after the last answer, or within 160 ms while answers have
//      been late within the last second
//  P4  a level call carries the newest reply taken in, never an older one
//  P5  qvPlayEffect only after a stop for a level of 1 or less, and never twice without one
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "link/ShakeController.h"
#include "link/ShakeLevel.h"

namespace {

using namespace tremblet;
using Ms = std::chrono::milliseconds;

// The rules' figures, written out here rather than taken from the controller.
constexpr Ms kAnswerWait{8};          // an answer within this of its request is on time
constexpr Ms kLateWindow{1000};       // answers run late for this long after a late one
constexpr Ms kSilenceBound{8 + 50};   // from the first poll after the last answer...
constexpr Ms kHeldSilenceBound{160};  // ...or this, while answers run late
constexpr Ms kTail{1200};             // how long the run goes on once answers stop
constexpr unsigned kFastMs = 50;
constexpr unsigned kSlowMs = 1000;
constexpr int32_t kEffect = 7;
constexpr int kMaxSteps = 300;
constexpr std::string_view kRequest = "R/54/180/182";
constexpr std::string_view kPrefix = "Shake level: ";
constexpr std::string_view kNoLevel = "Shake level: --.--";
constexpr std::string_view kReading = "Reading...";

// Set FUZZ_TICK_TRACE to see every event and call of a run, for reading a failing input.
const bool kTrace = std::getenv("FUZZ_TICK_TRACE") != nullptr;

[[noreturn]] void Fail(const char* property, const char* what) {
    std::fprintf(stderr, "%s broken: %s\n", property, what);
    std::abort();
}

// Reads the fuzzer's bytes as a script; past its end every byte reads as 0.
class Script {
public:
    Script(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Done() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Values around the thresholds and past the range; the answer's number goes behind them.
// "1.2.3" and an empty text do not read as numbers.
const char* const kValues[] = {"0.00", "0.01", "0.015", "0.02", "0.35",  "0.36",
                               "0.40", "0.5",  ".",     "5.",   "1.2.3", "99999999999.99"};

// One look at the socket as delivered, with what its newest reply says, worked out here.
struct Burst {
    std::vector<std::string> datagrams;
    bool hasReply = false;             // a datagram longer than two bytes
    std::optional<std::string> value;  // the newest reply's value text, if it reads as one
    std::optional<int32_t> level;
    int levelsBefore = 0, stopsBefore = 0;  // the event's cape calls before its delivery
};

std::optional<int32_t> LevelOf(std::string_view valueText) {
    const std::optional<double> number = ParseShakeValue(valueText);
    if (!number) {
        return std::nullopt;
    }
    return ShakeLevel(*number);
}

class Harness final : public ShakeCape, public ShakeView, public DatagramLink {
public:
    explicit Harness(Script& script)
        : script_(script), controller_(*this, *this, [this] { return now_; }) {
        controller_.SetCape(this, kEffect);
    }

    void Run() {
        for (int step = 0; step < kMaxSteps && !script_.Done(); ++step) {
            const uint8_t op = script_.Byte();
            switch (op % 8) {
                case 0:
                case 1:
                    Tick(op / 8);
                    break;
                case 2:
                    WaitEnd(op / 8);
                    break;
                case 3:
                case 4:
                    Arrive(op / 8);
                    break;
                case 5:
                    FailRead(op / 8);
                    break;
                case 6:
                    failNextSend_ = true;
                    break;
                case 7:
                    nestBurst_ = MakeBurst(1 + op / 8 % 4);
                    break;
            }
        }
        // Answers stop here: only ticks and ends of waits, each when due, for a while.
        nestBurst_.reset();
        const TimePoint end = now_ + kTail;
        for (int n = 0; n < 100; ++n) {
            const TimePoint tick = TickDue();
            const std::optional<TimePoint> deadline = controller_.Deadline();
            if (deadline && *deadline <= tick) {
                if (*deadline > end) {
                    break;
                }
                Event(Kind::kWaitEnd, *deadline, [&] { controller_.OnWaitEnd(now_); });
            } else {
                if (tick > end) {
                    break;
                }
                Event(Kind::kTick, tick, [&] { controller_.Timer1Timer(now_); });
            }
        }
        if (!Silent()) {
            Fail("P3", "no silence 1.2 s after the last answer");
        }
    }

    // The cape.
    void qvPlayEffect(int32_t effect, int32_t repeatCount) override {
        Note("play");
        if (effect != kEffect || repeatCount != kPlayForever) {
            Fail("cape", "qvPlayEffect with the wrong effect or repeat count");
        }
        if (!pauseStopSincePlay_) {
            Fail("P5", "qvPlayEffect without a stop for a level of 1 or less since the last one");
        }
        pauseStopSincePlay_ = false;
        running_ = true;
        ++batch_.plays;
        playSinceLevel_ = true;
        MaybeNest();
    }
    void qvStopEffect(int32_t effect) override {
        Note("stop");
        if (effect != kEffect) {
            Fail("cape", "qvStopEffect with the wrong effect");
        }
        // A stop made while a value of 1 or less is being taken in is a pause.
        for (const Burst& burst : batch_.arrivals) {
            if (burst.level && *burst.level <= 1) {
                pauseStopSincePlay_ = true;
            }
        }
        running_ = false;
        stopSinceSlow_ = true;
        ++batch_.stops;
        MaybeNest();
    }
    void qvSetEffectLevel(int32_t effect, int32_t level) override {
        Note("level " + std::to_string(level));
        if (effect != kEffect) {
            Fail("cape", "qvSetEffectLevel with the wrong effect");
        }
        if (level < 2) {
            Fail("cape", "a level below 2 passed to the cape");
        }
        // Arrivals are taken in in the order they came: the level is that of the newest reply
        // of the arrival the last level call came from or of one delivered after it.
        bool found = false;
        for (size_t j = batch_.cursor; j < batch_.arrivals.size() && !found; ++j) {
            if (batch_.arrivals[j].level == level) {
                batch_.cursor = j;
                found = true;
            }
        }
        if (!found) {
            Fail("P4", "a level call that is not the newest reply taken in");
        }
        running_ = true;
        capeLevel_ = level;
        ++batch_.levels;
        playSinceLevel_ = false;
        MaybeNest();
    }

    // The view.
    void SetStatusText(std::string_view text) override {
        label10_ = text;
        ++batch_.changes;
    }
    void SetLevelText(std::string_view text) override {
        Note("label7 " + std::string(text));
        label7_ = text;
        ++batch_.changes;
    }
    void SetTimerEnabled(bool enabled) override {
        timerEnabled_ = enabled;
        if (enabled) {
            armedAt_ = now_;
        }
    }
    void SetTimerInterval(unsigned milliseconds) override {
        Note("interval " + std::to_string(milliseconds));
        // Silence is the change to the slow poll and a stop after it.
        if (milliseconds == kSlowMs && interval_ != kSlowMs) {
            stopSinceSlow_ = false;
        }
        interval_ = milliseconds;
        armedAt_ = now_;
        ++batch_.changes;
    }
    void Close() override { Fail("view", "Close without a close request"); }
    // The weapons stay off here: their rules have a table test of their own.
    void SetWeaponShown(size_t, bool) override { Fail("view", "a weapon label with no weapon on"); }

    // The link.
    void Send(std::string_view datagram) override {
        if (datagram != kRequest) {
            Fail("link", "a datagram other than the request sent");
        }
        if (!anchor_) {
            SetAnchor();
        }
        ++batch_.changes;
        if (failNextSend_) {
            Note("send fails");
            failNextSend_ = false;
            // What the handler played is looked at before the failure's silence follows.
            if (batch_.topArrival && !batch_.nested && !batch_.checked) {
                CheckNewestPlayed();
            }
            batch_.sendFailed = true;
            throw std::runtime_error("send failed");
        }
        Note("send");
        if (lastSendAt_ && !replySinceSend_ && now_ < holdUntil_) {
            Fail("P1", "a request sent while the last one is neither answered nor given up");
        }
        lastSendAt_ = now_;
        holdUntil_ = now_ + kAnswerWait;
        replySinceSend_ = false;
    }

private:
    enum class Kind { kTick, kArrival, kWaitEnd };

    // What one event, with the arrivals delivered inside its cape calls, did.
    struct Batch {
        bool topArrival = false;
        std::vector<Burst> arrivals;  // delivered during the event, the event's own first
        size_t cursor = 0;            // the arrival the last level call came from
        bool nested = false;
        bool sendFailed = false;
        bool checked = false;  // the newest value's play was checked already
        int levels = 0, stops = 0, plays = 0, changes = 0;
    };

    void Note(const std::string& what) const {
        if (kTrace) {
            std::fprintf(stderr, "  %s\n", what.c_str());
        }
    }

    long Elapsed() const {
        return static_cast<long>(std::chrono::duration_cast<Ms>(now_ - kStart).count());
    }

    TimePoint TickDue() const { return armedAt_ + Ms(interval_); }

    // Moves the clock. Time spent past a due tick or end of wait that is not delivered is
    // lateness the controller cannot be blamed for.
    void Advance(TimePoint at) {
        at = std::max(at, now_);
        TimePoint due = TickDue();
        if (const std::optional<TimePoint> deadline = controller_.Deadline()) {
            due = std::min(due, *deadline);
        }
        if (due < at) {
            lateness_ += at - std::max(now_, due);
        }
        now_ = at;
    }

    void SetAnchor() {
        anchor_ = now_;
        lateness_ = {};
    }

    template <typename Deliver>
    void Event(Kind kind, TimePoint at, Deliver deliver) {
        Advance(at);
        if (kTrace) {
            static constexpr const char* kNames[] = {"tick", "arrival", "wait end"};
            std::fprintf(stderr, "%ld ms: %s\n", Elapsed(), kNames[static_cast<int>(kind)]);
        }
        batch_ = {};
        batch_.topArrival = kind == Kind::kArrival;
        if (kind == Kind::kTick && !anchor_) {
            SetAnchor();
        }
        const bool early =
            kind == Kind::kWaitEnd && (!controller_.Deadline() || *controller_.Deadline() > now_);
        const std::string before = label7_ + "|" + label10_;
        const bool runningBefore = running_;
        const unsigned intervalBefore = interval_;
        deliver();
        AfterEvent();
        if (early && (batch_.changes || batch_.levels || batch_.stops || batch_.plays ||
                      label7_ + "|" + label10_ != before || running_ != runningBefore ||
                      interval_ != intervalBefore)) {
            Fail("wait end", "an end of wait before the deadline changed something");
        }
    }

    void Tick(uint8_t how) {
        static constexpr Ms kModal[] = {Ms(20), Ms(70), Ms(300), Ms(1100)};
        const Ms late = how % 8 == 0 ? kModal[how / 8 % 4] : Ms(0);
        const TimePoint at = TickDue() + late;
        Event(Kind::kTick, at, [&] { controller_.Timer1Timer(now_); });
    }

    void WaitEnd(uint8_t how) {
        const std::optional<TimePoint> deadline = controller_.Deadline();
        TimePoint at = now_;
        if (how % 4 != 0 && deadline) {
            static constexpr Ms kLate[] = {Ms(1), Ms(5), Ms(30), Ms(100)};
            at = std::max(now_, *deadline) + (how % 4 == 1 ? kLate[how / 4 % 4] : Ms(0));
        }
        Event(Kind::kWaitEnd, at, [&] { controller_.OnWaitEnd(now_); });
    }

    void Arrive(uint8_t how) {
        // Mostly timed from the last request, on time or late; or some time from now.
        static constexpr int kAfterRequest[] = {0,  1,  2,  4,  7,   8,   9,   12,
                                                20, 40, 60, 90, 110, 119, 125, 160};
        const uint8_t when = script_.Byte();
        TimePoint at = now_ + Ms(when & 7);
        if (!(when & 0x80) && lastSendAt_) {
            at = *lastSendAt_ + Ms(kAfterRequest[when % 16]);
        }
        Burst burst = MakeBurst(1 + how % 4);
        Event(Kind::kArrival, at, [&] { Deliver(std::move(burst), false); });
    }

    void FailRead(uint8_t how) {
        const TimePoint at = now_ + Ms(how % 16);
        Event(Kind::kArrival, at, [&] {
            Note("failed read");
            controller_.OnArrival({{}, true}, now_);
        });
    }

    Burst MakeBurst(int count) {
        Burst burst;
        for (int n = 0; n < count; ++n) {
            const uint8_t what = script_.Byte();
            std::string datagram;
            std::optional<std::string> value;
            if (what % 8 == 0) {
                datagram.assign(what / 8 % 3, 'A');
            } else if (what % 8 == 1) {
                datagram = "A/180\\1/182\\0";
            } else if (what % 8 == 2) {
                datagram = "A/54\\/180\\0";
            } else {
                // Behind each value: "000" and the answer's number in six digits.
                char digits[16];
                std::snprintf(digits, sizeof digits, "000%06ld", ++answers_ % 1000000);
                const std::string text =
                    std::string(kValues[what / 8 % std::size(kValues)]) + digits;
                datagram = "A/54\\" + text + "/180\\0";
                value = text;
            }
            if (datagram.size() > 2) {
                burst.hasReply = true;
                burst.level = value ? LevelOf(*value) : std::nullopt;
                burst.value = burst.level ? value : std::nullopt;
            }
            burst.datagrams.push_back(std::move(datagram));
        }
        return burst;
    }

    void Deliver(Burst burst, bool nested) {
        if (kTrace) {
            std::fprintf(stderr, "  %sdatagrams:", nested ? "nested " : "");
            for (const std::string& d : burst.datagrams) {
                std::fprintf(stderr, " [%s]", d.c_str());
            }
            std::fprintf(stderr, "\n");
        }
        if (burst.hasReply) {
            // The first answer to a request, past the request's wait, is late.
            if (lastSendAt_ && !replySinceSend_ && now_ - *lastSendAt_ >= kAnswerWait) {
                lastLateAt_ = now_;
            }
            replySinceSend_ = true;
            anchor_.reset();
        }
        std::vector<std::string> datagrams = burst.datagrams;
        batch_.nested = batch_.nested || nested;
        burst.levelsBefore = batch_.levels;
        burst.stopsBefore = batch_.stops;
        batch_.arrivals.push_back(std::move(burst));
        controller_.OnArrival({std::move(datagrams), false}, now_);
    }

    void MaybeNest() {
        if (nestBurst_) {
            Burst burst = std::move(*nestBurst_);
            nestBurst_.reset();
            Deliver(std::move(burst), true);
        }
    }

    std::optional<int32_t> LevelShown() const {
        if (label7_.rfind(kPrefix, 0) != 0 || label7_ == kNoLevel) {
            return std::nullopt;
        }
        return LevelOf(std::string_view(label7_).substr(kPrefix.size()));
    }

    bool Silent() const { return interval_ == kSlowMs && label7_ == kNoLevel && stopSinceSlow_; }

    void AfterEvent() {
        if (!timerEnabled_) {
            Fail("timer", "the timer left off after an event");
        }
        // P2: the newest reply of the event is what the cape and Label7 show now, unless a
        // failed send's silence came after it.
        if (!batch_.checked && !batch_.sendFailed) {
            CheckNewestPlayed();
        }
        // P3: silence, once due, holds until the next answer.
        if (anchor_ && !Silent()) {
            const bool late = lastLateAt_ && *lastLateAt_ >= *anchor_ + kAnswerWait - kLateWindow;
            if (now_ > *anchor_ + (late ? kHeldSilenceBound : kSilenceBound) + lateness_) {
                Fail("P3", late ? "no silence 160 ms after the first poll after the last answer"
                                : "no silence 58 ms after the first poll after the last answer");
            }
        }
        // P1: a wait the controller announces for the request is part of it.
        if (lastSendAt_ && !replySinceSend_) {
            if (const std::optional<TimePoint> deadline = controller_.Deadline()) {
                holdUntil_ = std::max(holdUntil_, *deadline);
            }
        }
    }

    void CheckNewestPlayed() {
        batch_.checked = true;
        const auto newest = std::find_if(batch_.arrivals.rbegin(), batch_.arrivals.rend(),
                                         [](const Burst& b) { return b.hasReply; });
        if (newest == batch_.arrivals.rend()) {
            return;
        }
        if (label10_ != kReading || interval_ != kFastMs) {
            Fail("P2", "a reply leaves the status or the poll rate other than answered");
        }
        const std::optional<int32_t> shown = LevelShown();
        if (!newest->level) {
            if (running_ || label7_ != kNoLevel) {
                Fail("P2", "a reply without a value leaves the cape running or a level shown");
            }
            return;
        }
        const int32_t level = *newest->level;
        const std::string exact = std::string(kPrefix) + *newest->value;
        const bool levelCalled = batch_.levels > newest->levelsBefore;
        const bool stopped = batch_.stops > newest->stopsBefore;
        if (level >= 2) {
            if (!running_ || capeLevel_ != level) {
                Fail("P2", "the cape does not run at the newest value's level");
            }
            // Label7 follows level calls: a pause ended at the level it began with makes none,
            // and Label7 keeps the pause's text (or "--.--") until the next level call.
            if (shown != level && !(playSinceLevel_ && (!shown || *shown <= 1))) {
                Fail("P2", "Label7 does not show the level the cape runs at");
            }
            if (!batch_.nested && levelCalled && label7_ != exact) {
                Fail("P2", "Label7 does not show the reply just played");
            }
        } else {
            if (running_) {
                Fail("P2", "the cape runs after a value of 1 or less");
            }
            // A pause that goes on is not shown again.
            if (!(shown && *shown <= 1) && !(label7_ == kNoLevel && !stopped)) {
                Fail("P2", "Label7 does not show a level of 1 or less during a pause");
            }
            if (!batch_.nested && stopped && label7_ != exact) {
                Fail("P2", "Label7 does not show the reply that paused the effect");
            }
        }
    }

    static constexpr TimePoint kStart = TimePoint{} + std::chrono::hours(1);

    Script& script_;
    TimePoint now_ = kStart;
    long answers_ = 0;
    std::optional<Burst> nestBurst_;  // delivered by the next cape call
    bool failNextSend_ = false;
    Batch batch_;

    // What the view shows.
    std::string label7_ = "-", label10_ = "-";
    unsigned interval_ = kFastMs;
    bool timerEnabled_ = true;
    TimePoint armedAt_ = kStart;

    // What the cape does: a stop halts it; a level call or qvPlayEffect sets it going.
    bool running_ = false;
    int32_t capeLevel_ = 0;
    bool pauseStopSincePlay_ = false;
    bool playSinceLevel_ = false;  // the last of the play and level calls was a play
    bool stopSinceSlow_ = false;

    // Requests and answers.
    std::optional<TimePoint> lastSendAt_;
    TimePoint holdUntil_{};
    bool replySinceSend_ = false;
    std::optional<TimePoint> lastLateAt_;
    std::optional<TimePoint> anchor_;  // the first poll after the last answer
    std::chrono::nanoseconds lateness_{};

    ShakeController controller_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Script script(data, size);
    Harness(script).Run();
    return 0;
}
