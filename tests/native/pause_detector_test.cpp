/*
 * Scripts answers with made-up arrival times and feeds them to PauseDetector, so that long
 * stretches of clock time are checked without waiting. A clock function maps real milliseconds to
 * game seconds, Poll turns it into timed texts, and Join, Texts and Repeat build the sequences
 * that no simple clock gives. RuleTable compares the changes OnAnswer returns with the expected
 * ones, and UntellableAt gathers the times at which TakeUntellable reports. Both start a new
 * detector for each sequence, since its verdict rests on the answers it has already been given.
 * The last test checks how key 20's text is cut out of a reply.
 */
#include "link/PauseDetector.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "link/DeviceLink.h"

namespace tremblet {
namespace {

using std::chrono::milliseconds;

// No text and an empty text are different inputs: the first is a reply without the key, the second
// a reply whose key has nothing after it. RuleTable has rows for both.
struct Answer {
    long ms;                          // when it came
    std::optional<std::string> text;  // key 20's text; none: the reply left it out
};
using Answers = std::vector<Answer>;
using Changes = std::vector<std::pair<long, ClockChange>>;

// Hours as the simulator might write them: finely (six decimals: a new text every 3.6 ms of
// game time) or coarsely (two decimals: every 36 s).
std::string Hours(double hours, int decimals) {
    char text[32];
    // One second past 12.5 hours gives "12.500278" with six decimals but "12.50" with two, which
    // is what makes the second clock coarse.
    std::snprintf(text, sizeof text, "%.*f", decimals, hours);
    return text;
}

// Answers every pollMs from fromMs to before toMs of a clock that shows gameSeconds(ms).
Answers Poll(long fromMs, long toMs, long pollMs, const std::function<double(long)>& gameSeconds,
             int decimals = 6) {
    Answers answers;
    for (long ms = fromMs; ms < toMs; ms += pollMs) {
        // The 12.5 hours only set where the clock starts. As toMs itself is left out, a poll from
        // 0 to 1000 every 50 ms ends at 950, and a part that begins at 1000 can be joined on
        // without doubling a time.
        answers.push_back({ms, Hours(12.5 + gameSeconds(ms) / 3600, decimals)});
    }
    return answers;
}

// A clock at rate times the real one, standing still from pauseMs for forMs.
std::function<double(long)> Clock(double rate, long pauseMs = -1, long forMs = 0) {
    return [=](long ms) {
        // The default pauseMs of -1 means a clock that does not stop.
        if (pauseMs >= 0 && ms >= pauseMs) {
            // With pauseMs and forMs both 1000, the answers from 1000 to 2000 show 1 s and the one
            // at 2050 shows 1.05 s: the clock goes on from where it stopped, without a jump. The
            // pause is measured in real time, as the rate is applied only afterwards.
            ms = ms < pauseMs + forMs ? pauseMs : ms - forMs;
        }
        return rate * static_cast<double>(ms) / 1000;
    };
}

// A clock that moves in steps of stepMs of game time, as one the game advances once a tick.
std::function<double(long)> Stepped(double rate, double stepMs, long pauseMs = -1, long forMs = 0) {
    // Captured by value, because the returned function outlives this call's parameters.
    return [=, clock = Clock(rate, pauseMs, forMs)](long ms) {
        const double step = stepMs / 1000;
        // Rounding down holds the last whole tick: in steps of 1000/30 ms, real time 2040 ms shows
        // tick 61, about 2.033 s.
        return std::floor(clock(ms) / step) * step;
    };
}

// A clock in steps of stepMs, at the real rate until atMs and a quarter of it from then on.
std::function<double(long)> SlowedAt(long atMs, long stepMs) {
    return [=](long ms) {
        // Slowing down makes no jump, as both branches meet at atMs. With atMs 1000 and steps of
        // 50, the clock reaches 1050 ms of game time only at 1200 ms, so a text then lasts 200 ms.
        const double gameMs = ms < atMs ? ms : atMs + 0.25 * static_cast<double>(ms - atMs);
        const double step = static_cast<double>(stepMs);
        return std::floor(gameMs / step) * step / 1000;
    };
}

// Nothing is sorted, so the parts must be given in order of time. A gap between two parts is a
// silence, in which no answer came at all; that differs from answers without a text.
Answers Join(std::vector<Answers> parts) {
    Answers all;
    for (Answers& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// The number of texts sets the end: nine texts from 0 every 50 ms run to 400, so the part that
// follows starts at 450.
Answers Texts(long fromMs, long pollMs, const std::vector<std::optional<std::string>>& texts) {
    Answers answers;
    for (const auto& text : texts) {
        answers.push_back({fromMs, text});
        fromMs += pollMs;
    }
    return answers;
}

Answers Repeat(long fromMs, long toMs, long pollMs, const std::optional<std::string>& text) {
    Answers answers;
    for (long ms = fromMs; ms < toMs; ms += pollMs) {
        answers.push_back({ms, text});
    }
    return answers;
}

const char* Name(ClockChange change) {
    switch (change) {
        case ClockChange::kPaused:
            return "paused";
        case ClockChange::kResumed:
            return "resumed";
        // Breaks out to the return below, which also covers a value that is none of the
        // enumerators.
        case ClockChange::kNone:
            break;
    }
    return "none";
}

// Written for a failed row's message, for example "1250 paused; 2050 resumed; ".
std::string Shown(const Changes& changes) {
    std::string shown;
    for (const auto& [ms, change] : changes) {
        shown += std::to_string(ms) + " " + Name(change) + "; ";
    }
    return shown.empty() ? "nothing" : shown;
}

// The 300 ms run from the last answer before the frozen text. In the first row the text of 1000 is
// the frozen one, so the count starts at 950 and the pause is told at 1250. Frozen for only 200
// ms, the same text is last seen at 1200, 250 ms after 950, which is too short. After a silence in
// which the clock moved, the count starts at the first answer back instead: 3000 gives 3300.
TEST(PauseDetector, RuleTable) {
    const struct {
        const char* name;
        Answers answers;
        Changes changes;  // every answer that decided something, with when it came
    } rows[] = {
        {"a fine clock frozen for 1 s: paused 300 ms after the last answer that showed it "
         "moving, resumed at the first that moves",
         Poll(0, 3000, 50, Clock(1, 1000, 1000)),
         {{1250, ClockChange::kPaused}, {2050, ClockChange::kResumed}}},
        {"frozen between polls: 300 ms from the last answer before the frozen text",
         Poll(0, 3000, 50, Clock(1, 1010, 1000)),
         {{1300, ClockChange::kPaused}, {2050, ClockChange::kResumed}}},
        {"at the 10 ms poll",
         Poll(0, 2000, 10, Clock(1, 1000, 500)),
         {{1290, ClockChange::kPaused}, {1510, ClockChange::kResumed}}},
        {"frozen for 200 ms: no pause", Poll(0, 3000, 50, Clock(1, 1000, 200)), {}},
        {"frozen for 350 ms: a short one",
         Poll(0, 3000, 50, Clock(1, 1000, 350)),
         {{1250, ClockChange::kPaused}, {1400, ClockChange::kResumed}}},
        {"a coarse clock running: never paused", Poll(0, 60000, 50, Clock(1), 2), {}},
        {"a coarse clock frozen: never paused", Poll(0, 60000, 50, Clock(1, 1000, 50000), 2), {}},
        {"a coarse clock at 8x: never paused", Poll(0, 60000, 50, Clock(8), 2), {}},
        {"frozen before it was seen running finely: no pause",
         Poll(0, 3000, 50, Clock(1, 150, 2000)),
         {}},
        {"8x acceleration: no pause; frozen, paused",
         Poll(0, 4000, 50, Clock(8, 2000, 1000)),
         {{2250, ClockChange::kPaused}, {3050, ClockChange::kResumed}}},
        {"slow motion 1/4: no pause", Poll(0, 5000, 50, Clock(0.25)), {}},
        {"slow motion 1/4 at the 10 ms poll: no pause", Poll(0, 5000, 10, Clock(0.25)), {}},
        {"a clock in game ticks of 50 ms slowed to 1/4 (a change every 200 ms): no pause",
         Poll(0, 8000, 50, SlowedAt(1000, 50)),
         {}},
        {"the same clock at 1/4 from the start, then frozen: never seen fine, no pause",
         Poll(0, 8000, 50, Stepped(0.25, 50, 2000, 3000)),
         {}},
        {"a clock in game ticks of 1/30 s at the 10 ms poll (a new text on one answer in "
         "three): paused, and back with its first tick",
         Poll(0, 4000, 10, Stepped(1, 1000.0 / 30, 2000, 1000)),
         {{2290, ClockChange::kPaused}, {3040, ClockChange::kResumed}}},
        {"the same clock slowed to 1/4 (a new text every 133 ms): no pause",
         Poll(0, 6000, 10, Stepped(0.25, 1000.0 / 30)),
         {}},
        {"1/4 slow motion, then frozen: paused",
         Poll(0, 4000, 50, Clock(0.25, 2000, 1000)),
         {{2250, ClockChange::kPaused}, {3050, ClockChange::kResumed}}},
        {"Java's texts just after midnight: compared whole",
         Join({Texts(0, 50,
                     {"1.0E-4", "2.0E-4", "3.0E-4", "4.0E-4", "5.0E-4", "6.0E-4", "7.0E-4",
                      "8.0E-4", "9.0E-4"}),
               Repeat(450, 900, 50, "9.0E-4"), Texts(900, 50, {"0.001", "0.0011"})}),
         {{650, ClockChange::kPaused}, {900, ClockChange::kResumed}}},
        {"a text that differs only in its exponent is a clock that moved",
         Join({Texts(0, 50,
                     {"1.0E-4", "2.0E-4", "3.0E-4", "4.0E-4", "5.0E-4", "6.0E-4", "7.0E-4",
                      "8.0E-4", "5.0E-3"}),
               Repeat(450, 900, 50, "5.0E-3"), Texts(900, 50, {"5.0E-4"})}),
         {{650, ClockChange::kPaused}, {900, ClockChange::kResumed}}},
        {"replies without key 20 decide nothing, paused or not",
         Join({Poll(0, 1000, 50, Clock(1)), Repeat(1000, 3000, 50, std::nullopt),
               Repeat(3000, 3600, 50, "12.500278"), Repeat(3600, 4000, 50, std::nullopt),
               Texts(4000, 50, {"12.500280"})}),
         {{3300, ClockChange::kPaused}, {4000, ClockChange::kResumed}}},
        {"an empty text is no clock",
         Join({Poll(0, 1000, 50, Clock(1)), Repeat(1000, 2000, 50, "")}),
         {}},
        {"the time between answers with the clock counts, whatever came between",
         Join({Poll(0, 1000, 50, Clock(1)), Repeat(1000, 1050, 50, "12.500300"),
               Repeat(1050, 1300, 50, std::nullopt), Repeat(1300, 1350, 50, "12.500300")}),
         {{1300, ClockChange::kPaused}}},
        {"a pause that began inside a silence: 300 ms from the first answer after it, the "
         "clock having moved in the silence",
         Join({Poll(0, 1000, 50, Clock(1)), Repeat(3000, 3500, 50, "12.500833")}),
         {{3300, ClockChange::kPaused}}},
        {"frozen before a silence and still after it: paused at the first answer back",
         Join({Poll(0, 1000, 50, Clock(1)), Repeat(1000, 1100, 50, "12.500278"),
               Repeat(3000, 3100, 50, "12.500278")}),
         {{3000, ClockChange::kPaused}}},
        {"a silence in which the clock ran: no pause",
         Join({Poll(0, 1000, 50, Clock(1)), Poll(3000, 4000, 50, Clock(1))}),
         {}},
        {"a silence inside a pause: still paused after it, until the clock moves",
         Join({Poll(0, 1500, 50, Clock(1, 1000, 5000)), Repeat(3000, 3200, 50, "12.500278"),
               Texts(3200, 50, {"12.500300"})}),
         {{1250, ClockChange::kPaused}, {3200, ClockChange::kResumed}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PauseDetector detector;
        Changes changes;
        // The state that the changes so far add up to; Paused() must agree with it after each
        // answer, not just at the end.
        bool paused = false;
        for (const Answer& answer : row.answers) {
            // The view points into the row's own string, which outlives the detector. The times
            // are counted from the clock's epoch, so no real time passes.
            const ClockChange change = detector.OnAnswer(
                answer.text ? std::optional<std::string_view>(*answer.text) : std::nullopt,
                std::chrono::steady_clock::time_point(milliseconds(answer.ms)));
            if (change != ClockChange::kNone) {
                changes.emplace_back(answer.ms, change);
                paused = change == ClockChange::kPaused;
            }
            EXPECT_EQ(detector.Paused(), paused) << answer.ms;
        }
        EXPECT_EQ(changes, row.changes) << "got: " << Shown(changes);
    }
}

// When TakeUntellable said so over the answers.
std::vector<long> UntellableAt(const Answers& answers) {
    PauseDetector detector;
    std::vector<long> told;
    for (const Answer& answer : answers) {
        // The change is of no interest here, but the detector has to see each answer before it is
        // asked.
        detector.OnAnswer(
            answer.text ? std::optional<std::string_view>(*answer.text) : std::nullopt,
            std::chrono::steady_clock::time_point(milliseconds(answer.ms)));
        // Asked after every answer, so a second report would add a second time and fail the
        // comparison with a single one.
        if (detector.TakeUntellable()) {
            told.push_back(answer.ms);
        }
    }
    return told;
}

TEST(PauseDetector, AClockThatNeverQualifiesIsToldOnceAfterTenSecondsOfAnswers) {
    EXPECT_EQ(UntellableAt(Poll(0, 30000, 50, Clock(1), 2)), std::vector<long>{10000})
        << "a coarse clock";
    EXPECT_EQ(UntellableAt(Repeat(0, 30000, 10, std::nullopt)), std::vector<long>{10000})
        << "no clock in the replies";
    EXPECT_EQ(UntellableAt(Poll(0, 30000, 50, Stepped(0.25, 50))), std::vector<long>{10000})
        << "a clock in ticks of 50 ms at 1/4 from the start";
    // The first part's answers span 0 to 3950. The 16 s up to 20000 count for nothing, so the
    // missing 6050 ms are reached at 26050.
    EXPECT_EQ(
        UntellableAt(Join({Poll(0, 4000, 50, Clock(1), 2), Poll(20000, 40000, 50, Clock(1), 2)})),
        std::vector<long>{26050})
        << "a silence is no time of answers";
    // This clock ran finely for its first second, so standing still for the next 20 s does not
    // make it untellable.
    EXPECT_TRUE(UntellableAt(Poll(0, 30000, 50, Clock(1, 1000, 20000))).empty()) << "a fine clock";
    EXPECT_TRUE(UntellableAt(Poll(0, 30000, 10, Stepped(1, 1000.0 / 30))).empty())
        << "a clock in ticks of 1/30 s at the 10 ms poll";
}

TEST(GetParamText, TheTextWholeUpToTheNextKey) {
    // A key with nothing after its backslash gives an empty text, while a key without a backslash
    // gives none. Key 200 must not be taken for key 20, and an exponent such as E-4 belongs to the
    // text.
    const struct {
        std::string_view reply;
        std::optional<std::string_view> text;
    } rows[] = {
        {"A/54\\0.35/180\\1/182\\0/20\\12.508333", "12.508333"},
        {"A/54\\0.35/20\\5.0E-4/180\\1", "5.0E-4"},
        {"A/20\\1.2345678E7", "1.2345678E7"},
        {"A/20\\", ""},
        {"A/54\\0.35/180\\1/182\\0", std::nullopt},
        {"A/200\\5", std::nullopt},
        {"A/20", std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(GetParamText(row.reply, kClockParam), row.text) << row.reply;
    }
}

}  // namespace
}  // namespace tremblet
