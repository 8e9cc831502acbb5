// Fuzz target: the shake controller on a simulated clock, against random runs of poll ticks,
// bursts of datagrams, failed reads, failed sends, ends of waits, and the same events delivered
// from inside a cape call (as a cape that handles window messages would, stamped with the time
// they came while the handler runs on), with cape calls that take time, the guns on or off, and
// the window closing the cape or itself in the middle of it all. After every event it checks
// rules stated from what it sees (requests sent, cape calls, labels, the timer) and from its own
// record of what it delivered and when; it never reads the controller's state. Each value
// carries a number in trailing digits that change no level, so Label7 names its reply.
//
//  P1  no request follows another without an answer or the end of that request's wait between
//  P2  every value is played in the handler that takes it in: the cape runs at its level (or
//      stands still for a level of 1 or less, or no value), Label7 agrees, and each gun plays
//      exactly while the newest reply's trigger is held
//  P3  once answers stop, silence (a stop, Label7 "--.--", the slow poll) comes within 120 ms
//      of the first poll after the last answer
//  P4  a level call carries the newest reply taken in, never an older one
//  P5  qvPlayEffect only after a stop for a level of 1 or less, and never twice without one
//  P6  no false stop: silence only once 120 ms have passed on the clock since the last
//      request's send without an answer to it (8 ms, when a reply without a value kept it
//      pending and a tick only listened), or for a failed read or send
//  P7  no cape call once the cape is closed; once the window closes, no event reaches the cape,
//      the link or the timer, and StopHeldGuns leaves no gun playing
//  P8  a poll a tick skipped (the request still out) goes out before the cape calls of the
//      answer that frees it
//
// A run may ask for the simulator's clock too (StopWhenPaused), every reply carrying a clock
// that has moved since the one before: a running game is never taken for a paused one, so
// every rule above holds as without it.
#include <algorithm>
#include <array>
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
constexpr Ms kAnswerWait{120};  // an answer within this of its request's send is no silence
constexpr Ms kListenWait{8};    // a tick that asked nothing listens this long
constexpr Ms kTail{1200};       // how long the run goes on once answers stop
constexpr unsigned kFastMs = 50;
constexpr unsigned kSlowMs = 1000;
constexpr int32_t kEffect = 7;
constexpr std::array<int32_t, kWeaponCount> kGunEffects = {21, 22};
constexpr std::array<int32_t, kWeaponCount> kGunLevels = {80, 60};
constexpr Ms kCallTakes[] = {Ms(0), Ms(3), Ms(20), Ms(60)};  // how long each cape call runs
constexpr int kMaxSteps = 300;
constexpr std::string_view kRequest = "R/54/180/182";
constexpr std::string_view kRequestWithClock = "R/54/180/182/20";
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
// A trigger's text: left out, released, held, and not exactly "1" (released).
const char* const kTriggers[] = {"", "0", "1", "1.0"};

// One look at the socket as delivered, with what its newest reply says, worked out here.
struct Burst {
    std::vector<std::string> datagrams;
    bool hasReply = false;             // a datagram longer than two bytes
    std::optional<std::string> value;  // the newest reply's value text, if it reads as one
    std::optional<int32_t> level;
    std::array<bool, kWeaponCount> held{};  // the newest reply's triggers
    int levelsBefore = 0, stopsBefore = 0;  // the event's cape calls before its delivery
};

std::optional<int32_t> LevelOf(std::string_view valueText) {
    const std::optional<double> number = ParseShakeValue(valueText);
    if (!number) {
        return std::nullopt;
    }
    return ShakeLevel(*number);
}

// What a cape call delivers while it runs, once.
enum class Nested { kNone, kBurst, kTick, kWaitEnd, kFailedRead, kCapeClosed, kShutdown };

class Harness final : public ShakeCape, public ShakeView, public DatagramLink {
public:
    explicit Harness(Script& script)
        : script_(script), controller_(*this, *this, [this] { return now_; }) {
        const uint8_t setUp = script_.Byte();
        for (size_t i = 0; i < kWeaponCount; ++i) {
            gunOn_[i] = (setUp >> i & 1) != 0;
            if (gunOn_[i]) {
                controller_.SetWeapon(i, {kGunEffects[i], kGunLevels[i]});
            }
        }
        callTakes_ = kCallTakes[setUp >> 2 & 3];
        withClock_ = (setUp >> 4 & 1) != 0;
        if (withClock_) {
            controller_.StopWhenPaused();
        }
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
                    PlanNested(op / 8);
                    break;
            }
        }
        nested_ = Nested::kNone;
        if (!shutDown_) {
            RunTail();
            ShutDown();
        }
        Exit();
    }

    // The cape.
    void qvPlayEffect(int32_t effect, int32_t repeatCount) override {
        Note("play " + std::to_string(effect));
        CheckCapeCall();
        if (repeatCount != kPlayForever) {
            Fail("cape", "qvPlayEffect with the wrong repeat count");
        }
        if (const std::optional<size_t> gun = GunOf(effect)) {
            if (gunPlaying_[*gun]) {
                Fail("P2", "a gun played twice without a stop");
            }
            gunPlaying_[*gun] = true;
            gunLevelDue_[*gun] = true;
        } else {
            if (!pauseStopSincePlay_) {
                Fail("P5", "qvPlayEffect without a stop for a level of 1 or less since the last");
            }
            pauseStopSincePlay_ = false;
            running_ = true;
            ++batch_.plays;
            playSinceLevel_ = true;
        }
        CallRuns();
    }
    void qvStopEffect(int32_t effect) override {
        Note("stop " + std::to_string(effect));
        if (const std::optional<size_t> gun = GunOf(effect); gun && stoppingGuns_) {
            if (capeClosed_) {
                Fail("P7", "a cape call after the cape was closed");
            }
            gunPlaying_[*gun] = false;
            return;
        }
        CheckCapeCall();
        if (const std::optional<size_t> gun = GunOf(effect)) {
            gunPlaying_[*gun] = false;
            gunLevelDue_[*gun] = false;
        } else {
            // A stop made while a value of 1 or less is being taken in is a pause.
            for (const Burst& burst : batch_.arrivals) {
                if (burst.level && *burst.level <= 1) {
                    pauseStopSincePlay_ = true;
                }
            }
            running_ = false;
            stopSinceSlow_ = true;
            ++batch_.stops;
        }
        CallRuns();
    }
    void qvSetEffectLevel(int32_t effect, int32_t level) override {
        Note("level " + std::to_string(effect) + " " + std::to_string(level));
        CheckCapeCall();
        if (const std::optional<size_t> gun = GunOf(effect)) {
            if (!gunLevelDue_[*gun] || level != kGunLevels[*gun]) {
                Fail("P2", "a gun's level call not right after its play, or at another level");
            }
            gunLevelDue_[*gun] = false;
            CallRuns();
            return;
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
        CallRuns();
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
    // As the window's timer: enabling a running timer changes nothing; a stopped one counts
    // from now.
    void SetTimerEnabled(bool enabled) override {
        if (enabled && shutDown_) {
            Fail("P7", "the timer enabled after the window began to close");
        }
        if (enabled && !timerEnabled_) {
            armedAt_ = now_;
        }
        timerEnabled_ = enabled;
    }
    // A running timer counts the new interval from now, an equal one too.
    void SetTimerInterval(unsigned milliseconds) override {
        Note("interval " + std::to_string(milliseconds));
        // Silence is the change to the slow poll and a stop after it.
        if (milliseconds == kSlowMs && interval_ != kSlowMs) {
            stopSinceSlow_ = false;
            CheckSilenceIsDue();
        }
        interval_ = milliseconds;
        if (timerEnabled_) {
            armedAt_ = now_;
        }
        ++batch_.changes;
    }
    void Close() override { Fail("view", "Close without a close request"); }
    void SetWeaponShown(size_t weapon, bool shown) override {
        if (weapon >= kWeaponCount || !gunOn_[weapon]) {
            Fail("view", "a weapon label for a weapon that is off");
        }
        gunShown_[weapon] = shown;
    }
    void AppendLogLine(std::string_view) override {}

    // The link.
    void Send(std::string_view datagram) override {
        if (datagram != (withClock_ ? kRequestWithClock : kRequest)) {
            Fail("link", "a datagram other than the request sent");
        }
        if (shutDown_) {
            Fail("P7", "a request sent after the window began to close");
        }
        if (!anchor_) {
            SetAnchor();
        }
        ++batch_.changes;
        if (failNextSend_) {
            Note("send fails");
            failNextSend_ = false;
            batch_.failed = true;
            sendDueFirst_ = false;
            pollSkipped_ = false;
            throw std::runtime_error("send failed");
        }
        Note("send");
        sendDueFirst_ = false;
        pollSkipped_ = false;
        // An answer delivered inside a call before the last send may have been taken in after
        // it, as that send's answer.
        if (lastSendAt_ && !replySinceSend_ && !failureSinceSend_ && !sendAfterNested_ &&
            now_ < holdUntil_) {
            Fail("P1", "a request sent while the last one is neither answered nor given up");
        }
        sendAfterNested_ = batch_.nested || batch_.nestedTimer || batch_.failed;
        lastSendAt_ = now_;
        holdUntil_ = now_ + kAnswerWait;
        replySinceSend_ = false;
        answerSinceSend_ = false;
        keptPendingSinceSend_ = false;
        failureSinceSend_ = false;
    }

private:
    enum class Kind { kTick, kArrival, kWaitEnd };

    // What one event, with the events delivered inside its cape calls, did.
    struct Batch {
        std::vector<Burst> arrivals;      // delivered during the event, the event's own first
        size_t cursor = 0;                // the arrival the last level call came from
        bool nested = false;              // an arrival was delivered inside a cape call
        bool nestedReply = false;         // ...with a reply, taken in by the event's end
        bool nestedTimer = false;         // a tick or end of wait was delivered inside one
        bool failed = false;              // a read or a send failed
        bool answerOrderUnknown = false;  // an answer came in behind a nested tick or wait end
        int levels = 0, stops = 0, plays = 0, changes = 0;
    };

    void Note(const std::string& what) const {
        if (kTrace) {
            std::fprintf(stderr, "  %ld ms: %s\n", Elapsed(), what.c_str());
        }
    }

    long Elapsed() const {
        return static_cast<long>(std::chrono::duration_cast<Ms>(now_ - kStart).count());
    }

    std::optional<size_t> GunOf(int32_t effect) const {
        for (size_t i = 0; i < kWeaponCount; ++i) {
            if (effect == kGunEffects[i]) {
                if (!gunOn_[i]) {
                    Fail("cape", "a call to the effect of a gun that is off");
                }
                return i;
            }
        }
        if (effect != kEffect) {
            Fail("cape", "a call to an effect that was never created");
        }
        return std::nullopt;
    }

    void CheckCapeCall() const {
        if (sendDueFirst_) {
            Fail("P8", "a cape call before the poll the answer freed");
        }
        if (capeClosed_) {
            Fail("P7", "a cape call after the cape was closed");
        }
        if (shutDown_) {
            Fail("P7", "a cape call after the window began to close");
        }
    }

    // The call takes its time, handling window messages meanwhile: what was planned to come
    // then is delivered, stamped with the moment the call began. No event's handler can run
    // meanwhile, so the time is lateness the controller cannot be blamed for.
    void CallRuns() {
        const TimePoint began = now_;
        now_ += callTakes_;
        lateness_ += callTakes_;
        const Nested nested = std::exchange(nested_, Nested::kNone);
        if (nested != Nested::kNone) {
            pollSkipped_ = false;
        }
        switch (nested) {
            case Nested::kNone:
                break;
            case Nested::kBurst:
                Deliver(std::move(*nestBurst_), began, true);
                nestBurst_.reset();
                break;
            case Nested::kTick:
                Note("nested tick");
                batch_.nestedTimer = true;
                controller_.Timer1Timer(began);
                break;
            case Nested::kWaitEnd:
                Note("nested wait end");
                batch_.nestedTimer = true;
                controller_.OnWaitEnd(began);
                break;
            case Nested::kFailedRead:
                Note("nested failed read");
                batch_.failed = true;
                failureSinceSend_ = true;
                controller_.OnArrival({{}, true}, began);
                break;
            case Nested::kCapeClosed:
                // A logoff handled inside the call: the window closes the cape and detaches it.
                Note("cape closed");
                capeClosed_ = true;
                controller_.SetCape(nullptr, std::nullopt);
                break;
            case Nested::kShutdown:
                ShutDown();
                break;
        }
    }

    TimePoint TickDue() const { return timerEnabled_ ? armedAt_ + Ms(interval_) : now_; }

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
        const std::optional<TimePoint> sendBefore = lastSendAt_;
        Event(Kind::kTick, at, [&] { controller_.Timer1Timer(now_); });
        // A tick that asked nothing while its request was out, neither answered nor failed,
        // left its poll for the answer. (A request kept pending by a reply without a value
        // is a reply since the send: that tick only listens.)
        if (lastSendAt_ == sendBefore && lastSendAt_ && !replySinceSend_ && !sendAfterNested_ &&
            !failureSinceSend_ && !batch_.failed && !batch_.nested && !batch_.nestedTimer &&
            !shutDown_ && !capeClosed_) {
            pollSkipped_ = true;
        }
    }

    void WaitEnd(uint8_t how) {
        const std::optional<TimePoint> deadline = controller_.Deadline();
        TimePoint at = now_;
        if (how % 4 != 0 && deadline) {
            static constexpr Ms kLate[] = {Ms(1), Ms(5), Ms(30), Ms(100)};
            at = std::max(now_, *deadline) + (how % 4 == 1 ? kLate[how / 4 % 4] : Ms(0));
        }
        pollSkipped_ = false;  // the wait's end may have given the request up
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
        // An answer to the request the skipped poll waited for: the poll goes first.
        const bool answers = burst.hasReply && (burst.level || AnyGun());
        sendDueFirst_ = pollSkipped_ && answers;
        pollSkipped_ = false;
        Event(Kind::kArrival, at, [&] { Deliver(std::move(burst), now_, false); });
        sendDueFirst_ = false;
    }

    void FailRead(uint8_t how) {
        pollSkipped_ = false;
        const TimePoint at = now_ + Ms(how % 16);
        Event(Kind::kArrival, at, [&] {
            Note("failed read");
            batch_.failed = true;
            failureSinceSend_ = true;
            controller_.OnArrival({{}, true}, now_);
        });
    }

    // What the next cape call delivers: mostly datagrams, now and then a tick, an end of wait,
    // a failed read, and rarely the cape's close or the window's.
    void PlanNested(uint8_t how) {
        switch (how % 16) {
            case 8:
            case 9:
                nested_ = Nested::kTick;
                break;
            case 10:
            case 11:
                nested_ = Nested::kWaitEnd;
                break;
            case 12:
                nested_ = Nested::kFailedRead;
                break;
            case 13:
                nested_ = how / 16 % 2 == 0 ? Nested::kCapeClosed : Nested::kShutdown;
                break;
            default:
                nested_ = Nested::kBurst;
                nestBurst_ = MakeBurst(1 + how % 4);
                break;
        }
    }

    Burst MakeBurst(int count) {
        Burst burst;
        for (int n = 0; n < count; ++n) {
            const uint8_t what = script_.Byte();
            const uint8_t triggers = script_.Byte();
            std::string datagram;
            std::optional<std::string> value;
            std::array<bool, kWeaponCount> held{};
            if (what % 8 == 0) {
                datagram.assign(what / 8 % 3, 'A');
            } else {
                datagram = "A";
                if (what % 8 == 2) {
                    datagram += "/54\\";
                } else if (what % 8 != 1) {
                    // Behind each value: "000" and the answer's number in six digits.
                    char digits[16];
                    std::snprintf(digits, sizeof digits, "000%06ld", ++answers_ % 1000000);
                    value = std::string(kValues[what / 8 % std::size(kValues)]) + digits;
                    datagram += "/54\\" + *value;
                }
                for (size_t i = 0; i < kWeaponCount; ++i) {
                    const std::string_view trigger = kTriggers[triggers >> (2 * i) & 3];
                    if (!trigger.empty()) {
                        datagram +=
                            "/" + std::string(kWeaponParams[i]) + "\\" + std::string(trigger);
                    }
                    held[i] = trigger == "1";
                }
                if (withClock_) {
                    // Hours with a new text in every reply.
                    datagram += "/20\\12." + std::to_string(1000000 + ++clockTicks_);
                }
            }
            if (datagram.size() > 2) {
                burst.hasReply = true;
                burst.held = held;
                burst.level = value ? LevelOf(*value) : std::nullopt;
                burst.value = burst.level ? value : std::nullopt;
            }
            burst.datagrams.push_back(std::move(datagram));
        }
        return burst;
    }

    bool AnyGun() const {
        return std::ranges::any_of(gunOn_, [](bool on) { return on; });
    }

    void Deliver(Burst burst, TimePoint at, bool nested) {
        if (kTrace) {
            std::fprintf(stderr, "  %sdatagrams:", nested ? "nested " : "");
            for (const std::string& d : burst.datagrams) {
                std::fprintf(stderr, " [%s]", d.c_str());
            }
            std::fprintf(stderr, "\n");
        }
        if (burst.hasReply) {
            replySinceSend_ = true;
            anchor_.reset();
            batch_.nestedReply = batch_.nestedReply || nested;
            // A reply with a value answers the request; with a gun on, any reply does.
            if (burst.level || AnyGun()) {
                answerSinceSend_ = true;
                batch_.answerOrderUnknown = batch_.answerOrderUnknown || batch_.nestedTimer;
            } else {
                keptPendingSinceSend_ = true;
            }
        }
        std::vector<std::string> datagrams = burst.datagrams;
        batch_.nested = batch_.nested || nested;
        burst.levelsBefore = batch_.levels;
        burst.stopsBefore = batch_.stops;
        batch_.arrivals.push_back(std::move(burst));
        controller_.OnArrival({std::move(datagrams), false}, at);
    }

    std::optional<int32_t> LevelShown() const {
        if (label7_.rfind(kPrefix, 0) != 0 || label7_ == kNoLevel) {
            return std::nullopt;
        }
        return LevelOf(std::string_view(label7_).substr(kPrefix.size()));
    }

    bool Silent() const {
        // A closed cape hears no stop: the slow poll and "--.--" say it.
        return interval_ == kSlowMs && label7_ == kNoLevel && (stopSinceSlow_ || capeClosed_);
    }

    // P6: the slow poll comes for a failure, or once the last request's wait has run on the
    // clock without an answer. An answer delivered inside a call after a nested tick or end of
    // wait may be taken in after them, so it proves nothing about the order.
    void CheckSilenceIsDue() const {
        if (batch_.failed || batch_.answerOrderUnknown || shutDown_) {
            return;
        }
        // A reply without a value delivered inside a call before the send may have been
        // taken in after it, leaving the request pending for a tick that only listens.
        const Ms wait = keptPendingSinceSend_ || sendAfterNested_ ? kListenWait : kAnswerWait;
        if (!lastSendAt_ || answerSinceSend_ || now_ - *lastSendAt_ < wait) {
            Fail("P6", "silence before the last request's wait ran out without an answer");
        }
    }

    void AfterEvent() {
        if (shutDown_) {
            return;
        }
        if (!timerEnabled_) {
            Fail("timer", "the timer left off after an event");
        }
        // P2: the newest reply of the event is what the cape and Label7 show now, unless a
        // failure's silence came after it.
        if (!batch_.failed && !capeClosed_) {
            CheckNewestPlayed();
        }
        // P2: a gun plays exactly while its label shows, never while the poll is slow.
        if (!capeClosed_) {
            for (size_t i = 0; i < kWeaponCount; ++i) {
                if (gunPlaying_[i] != gunShown_[i] || (gunPlaying_[i] && interval_ == kSlowMs)) {
                    Fail("P2", "a gun plays other than its label shows, or while silent");
                }
            }
        }
        // P3: silence, once due, holds until the next answer. A reply delivered inside a call
        // may have been taken in after a poll of the same event: the next poll counts.
        if (batch_.nestedReply) {
            anchor_.reset();
        }
        if (anchor_ && !Silent() && now_ > *anchor_ + kAnswerWait + lateness_) {
            Fail("P3", "no silence 120 ms after the first poll after the last answer");
        }
        // P1: a wait the controller announces for the request is part of it.
        if (lastSendAt_ && !replySinceSend_) {
            if (const std::optional<TimePoint> deadline = controller_.Deadline()) {
                holdUntil_ = std::max(holdUntil_, *deadline);
            }
        }
    }

    void CheckNewestPlayed() {
        const auto newest = std::find_if(batch_.arrivals.rbegin(), batch_.arrivals.rend(),
                                         [](const Burst& b) { return b.hasReply; });
        if (newest == batch_.arrivals.rend()) {
            return;
        }
        if (label10_ != kReading || interval_ != kFastMs) {
            Fail("P2", "a reply leaves the status or the poll rate other than answered");
        }
        for (size_t i = 0; i < kWeaponCount; ++i) {
            if (gunOn_[i] && gunShown_[i] != newest->held[i]) {
                Fail("P2", "a gun's label other than the newest reply's trigger");
            }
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

    // Answers stop here: only ticks and ends of waits, each when due, for a while.
    void RunTail() {
        const TimePoint end = now_ + kTail;
        for (int n = 0; n < 100 && !shutDown_; ++n) {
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
        if (!shutDown_ && !Silent()) {
            Fail("P3", "no silence 1.2 s after the last answer");
        }
    }

    // The window begins to close: it stops its timer and tells the controller.
    void ShutDown() {
        Note("shutdown");
        shutDown_ = true;
        timerEnabled_ = false;
        controller_.Shutdown();
    }

    // After the close began: events still come (a tick already posted, datagrams on the
    // socket) and reach nothing; then the exit stops the held guns before the cape's close.
    void Exit() {
        nested_ = Nested::kNone;
        now_ += Ms(50);
        controller_.Timer1Timer(now_);
        controller_.OnWaitEnd(now_ + Ms(200));
        controller_.OnArrival({{"A/54\\0.50/180\\1/182\\1"}, false}, now_);
        controller_.OnArrival({{}, true}, now_);
        stoppingGuns_ = true;
        controller_.StopHeldGuns();
        stoppingGuns_ = false;
        if (!capeClosed_ && std::ranges::any_of(gunPlaying_, [](bool on) { return on; })) {
            Fail("P7", "a gun left playing at exit");
        }
    }

    static constexpr TimePoint kStart = TimePoint{} + std::chrono::hours(1);

    Script& script_;
    TimePoint now_ = kStart;
    long answers_ = 0;
    Nested nested_ = Nested::kNone;   // what the next cape call delivers
    std::optional<Burst> nestBurst_;  // the datagrams, for kBurst
    bool failNextSend_ = false;
    bool withClock_ = false;  // the clock asked for, as with StopWhenPaused
    long clockTicks_ = 0;
    Ms callTakes_{0};
    Batch batch_;

    // What the view shows.
    std::string label7_ = "-", label10_ = "-";
    unsigned interval_ = kFastMs;
    bool timerEnabled_ = true;
    TimePoint armedAt_ = kStart;
    std::array<bool, kWeaponCount> gunOn_{};
    std::array<bool, kWeaponCount> gunShown_{};

    // What the cape does: a stop halts it; a level call or qvPlayEffect sets it going.
    bool running_ = false;
    int32_t capeLevel_ = 0;
    bool pauseStopSincePlay_ = false;
    bool playSinceLevel_ = false;  // the last of the play and level calls was a play
    bool stopSinceSlow_ = false;
    std::array<bool, kWeaponCount> gunPlaying_{};
    std::array<bool, kWeaponCount> gunLevelDue_{};  // played, its level call next
    bool capeClosed_ = false;
    bool shutDown_ = false;
    bool stoppingGuns_ = false;

    // Requests and answers.
    std::optional<TimePoint> lastSendAt_;
    TimePoint holdUntil_{};
    bool replySinceSend_ = false;
    bool answerSinceSend_ = false;
    bool keptPendingSinceSend_ = false;  // a reply without a value left the request pending
    bool failureSinceSend_ = false;      // a failed read: the request is given up
    bool pollSkipped_ = false;         // a tick left its poll for the outstanding request's answer
    bool sendDueFirst_ = false;        // that answer is being handled: its send comes first
    bool sendAfterNested_ = false;     // the last send followed events delivered inside a call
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
