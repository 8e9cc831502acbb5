/*
 * Checks the simulator's logic from the outside as functions of text and time: a request is parsed
 * into keys, a flight profile is sampled at a moment, and a reply is built from the two. The
 * remaining tests cover when an answer leaves, how fast a flood runs, how run time becomes flight
 * time, and how options and conf text are read. Times are passed in as plain numbers, so the
 * expected values can be exact. Each test builds its own objects; call order matters inside a test
 * only where an object remembers earlier calls, as AnswerSchedule and FlightClock do.
 */
#include "SimCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace devlink_sim {
namespace {

// trigger1 is left unset on purpose: key 182 must still come back as "0", so an untouched trigger
// reads as released. "R/" is a valid request for no keys and gets the bare "A", not a refusal.
TEST(DevlinkSim, RepliesWithTheKeysAskedForInTheirOrder) {
    Sample sample;
    sample.shake = "0.35";
    sample.trigger0 = "1";
    struct Row {
        std::string_view request;
        std::string_view reply;
    } const rows[] = {
        {"R/54/180/182", "A/54\\0.35/180\\1/182\\0"},
        {"R/182/54", "A/182\\0/54\\0.35"},
        {"R/54/999/180", "A/54\\0.35/180\\1"},  // unknown keys get no group
        {"R/", "A"},
    };
    for (const Row& row : rows) {
        const auto keys = ParseRequest(row.request);
        // Fatal, because the next line dereferences the keys.
        ASSERT_TRUE(keys) << row.request;
        EXPECT_EQ(BuildReply(*keys, sample), row.reply) << row.request;
    }
    // A missing shake drops its whole group instead of sending key 54 with an empty value; the
    // trigger group beside it is unaffected.
    sample.shake.reset();
    EXPECT_EQ(BuildReply(*ParseRequest("R/54/180"), sample), "A/180\\1");
}

// The sample does have a shake, so its absence from the replies is BuildOnlineReply's doing and
// not a lack of data. When leaving out 54 and the unknown keys leaves no group, the result is
// nullopt rather than a bare "A", which is where it differs from BuildReply.
TEST(DevlinkSim, OnlineRepliesLeaveTheShakeOutAndNoneComesForNothingReadable) {
    Sample sample;
    sample.shake = "0.35";
    sample.trigger0 = "1";
    struct Row {
        std::string_view request;
        std::optional<std::string> reply;
    } const rows[] = {
        {"R/54/180/182", "A/180\\1/182\\0"},
        {"R/182/54/180", "A/182\\0/180\\1"},
        {"R/180/182/p7", "A/180\\1/182\\0"},  // perf-probe's ping
        {"R/54", std::nullopt},
        {"R/54/999", std::nullopt},
        {"R/", std::nullopt},
    };
    for (const Row& row : rows) {
        // The parse result is dereferenced unchecked, so a row added here must start with "R/".
        EXPECT_EQ(BuildOnlineReply(*ParseRequest(row.request), sample), row.reply) << row.request;
    }
    const Options online = ParseOptions({"--online", "--bench-triggers"});
    EXPECT_TRUE(online.online);
    EXPECT_TRUE(online.benchTriggers);
    EXPECT_FALSE(ParseOptions({}).online);
    EXPECT_FALSE(ParseOptions({}).benchTriggers);
}

TEST(DevlinkSim, OnlyReadRequestsAreRequests) {
    // The letter is case-sensitive and the slash is required: "R" alone is refused, while "R/" in
    // the tests above is accepted.
    for (std::string_view datagram : {"", "R", "A/54\\1", "W/54\\1", "r/54"}) {
        EXPECT_FALSE(ParseRequest(datagram)) << datagram;
    }
}

// The times are seconds into the built-in flight, so moving a stage in the profile means moving
// its sample point here. Values are compared as ranges where the exact level is free to change.
TEST(DevlinkSim, TheBuiltinFlightHasItsStages) {
    const Profile flight = Profile::Builtin();
    const Sample taxi = flight.At(2);
    ASSERT_TRUE(taxi.shake);
    EXPECT_GE(std::stod(*taxi.shake), 0.06);
    EXPECT_LE(std::stod(*taxi.shake), 0.12);
    EXPECT_GT(std::stod(*flight.At(13).shake), 0.4);  // take-off roll
    const Sample burst = flight.At(30.2);
    EXPECT_EQ(burst.trigger0, "1");
    EXPECT_GE(std::stod(*burst.shake), 0.7);
    EXPECT_EQ(std::stod(*flight.At(42.2).shake), 1.0);                    // the hard landing
    EXPECT_TRUE(flight.At(46).silent);                                    // menu
    EXPECT_EQ(flight.At(2).shake, flight.At(2 + flight.Length()).shake);  // it repeats
}

// Samples one lap every 10 ms and rebuilds each trigger's bursts from the moments it goes down and
// up, then checks their number, lengths and overlap.
TEST(DevlinkSim, TheBuiltinFlightFiresBothTriggersInBurstsSomeOverlapping) {
    const Profile flight = Profile::Builtin();
    struct Run {
        // Negative means the trigger is not held at present; 0 could not serve, being a possible
        // start time.
        double from = -1;
        std::vector<double> lengths;
    } runs[2];
    double both = 0, one = 0;
    constexpr double kStep = 0.01;
    // The time is computed from a whole-number counter, so rounding errors do not pile up over
    // thousands of steps. A burst still held at the last step is never added to lengths.
    for (long n = 0; n * kStep <= flight.Length(); ++n) {
        const Sample s = flight.At(n * kStep);
        const bool held[2] = {s.trigger0 == "1", s.trigger1 == "1"};
        for (int t = 0; t < 2; ++t) {
            // Anything but exactly "1" or "0" fails here; otherwise an odd text would simply count
            // as released.
            EXPECT_TRUE(held[t] || (t == 0 ? s.trigger0 : s.trigger1) == "0") << n * kStep;
            if (held[t] && runs[t].from < 0) {
                runs[t].from = n * kStep;
            } else if (!held[t] && runs[t].from >= 0) {
                // Both ends are seen only at a sample, so a length can be off by up to one step
                // either way. The limits of 0.3 and 2 seconds below are widened by kStep for that
                // reason.
                runs[t].lengths.push_back(n * kStep - runs[t].from);
                runs[t].from = -1;
            }
        }
        // Each sample stands for 10 ms, so both and one end up as approximate seconds per lap.
        both += held[0] && held[1] ? kStep : 0;
        one += held[0] != held[1] ? kStep : 0;
        if (held[0] || held[1]) {
            EXPECT_GE(std::stod(*s.shake), 0.7) << n * kStep;  // the guns shake the aircraft
        }
    }
    for (const Run& run : runs) {
        EXPECT_GE(run.lengths.size(), 4u);
        for (double length : run.lengths) {
            EXPECT_GE(length, 0.3 - kStep);
            EXPECT_LE(length, 2 + kStep);
        }
    }
    EXPECT_GT(both, 0.5);
    EXPECT_GT(one, 2);
}

// Each trigger flips every 307 ms, the second 150 ms behind the first: trigger 0 at 307, 614 and
// 921, trigger 1 at 457, 764 and 1071. The gaps between changes therefore alternate between 150
// and 157 ms. Asked exactly on a change, NextBenchTriggerChange gives the following one: 307
// yields 457.
TEST(DevlinkSim, BenchTriggersChangeOneAtATimeOnTheirCadence) {
    struct Row {
        double ms;
        bool held0, held1;
        double next;
    } const rows[] = {
        {0, false, false, 307},    {306.9, false, false, 307}, {307, true, false, 457},
        {456.9, true, false, 457}, {457, true, true, 614},     {614, false, true, 764},
        {764, false, false, 921},  {921, true, false, 1071},   {1071, true, true, 1228},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(BenchTriggerHeld(0, row.ms), row.held0) << row.ms;
        EXPECT_EQ(BenchTriggerHeld(1, row.ms), row.held1) << row.ms;
        EXPECT_EQ(NextBenchTriggerChange(row.ms), row.next) << row.ms;
    }
    // Over a minute: at each announced change exactly one trigger flips, and nothing between.
    double at = 0;
    for (int n = 0; n < 400; ++n) {
        const double next = NextBenchTriggerChange(at);
        // The midpoint stands for the whole stretch between two changes. If next were not later
        // than at, nothing would flip and the count below would be 0.
        const double before = (at + next) / 2;
        EXPECT_EQ(BenchTriggerHeld(0, before), BenchTriggerHeld(0, at)) << at;
        EXPECT_EQ(BenchTriggerHeld(1, before), BenchTriggerHeld(1, at)) << at;
        const int flipped = (BenchTriggerHeld(0, next) != BenchTriggerHeld(0, before)) +
                            (BenchTriggerHeld(1, next) != BenchTriggerHeld(1, before));
        EXPECT_EQ(flipped, 1) << next;
        at = next;
    }
}

// A row holds from its time until the next row's, so 2 s still reads the row at 1.5. Trigger
// columns left out read as "0". "3,silent" marks silence, whereas "4," is a sample that is not
// silent but has no shake. The length is 5 although the last row starts at 4, which gives that row
// a second of its own.
TEST(DevlinkSim, ProfilesFromCsv) {
    const Profile p = Profile::FromCsv(
        "seconds,shake,trigger0,trigger1\n# comment\n0,0.10\n1.5,0.50,1,0\n2.5,0.60,0,1\n"
        "3,silent\n4,\n");
    EXPECT_EQ(p.At(0.5).shake, "0.10");
    EXPECT_EQ(p.At(2).shake, "0.50");
    EXPECT_EQ(p.At(2).trigger0, "1");
    // The trigger columns reach the replies, online ones too.
    const auto keys = *ParseRequest("R/54/180/182");
    EXPECT_EQ(BuildReply(keys, p.At(2)), "A/54\\0.50/180\\1/182\\0");
    EXPECT_EQ(BuildReply(keys, p.At(2.7)), "A/54\\0.60/180\\0/182\\1");
    EXPECT_EQ(BuildOnlineReply(keys, p.At(2.7)), "A/180\\0/182\\1");
    EXPECT_EQ(BuildReply(keys, p.At(0.5)), "A/54\\0.10/180\\0/182\\0");
    EXPECT_TRUE(p.At(3.5).silent);
    EXPECT_FALSE(p.At(4.5).shake);
    EXPECT_FALSE(p.At(4.5).silent);
    EXPECT_EQ(p.Length(), 5);

    // In turn: no rows, a row with no shake column at all, times that run backwards, and a time
    // that is not a number. The text header in the good profile above is accepted, but "x" after a
    // data row is not.
    for (std::string_view bad : {"", "0,0.1\n1\n", "2,0.1\n1,0.2\n", "0,0.1\nx,0.2\n"}) {
        EXPECT_THROW(Profile::FromCsv(bad), std::runtime_error) << bad;
    }
}

// The level climbs by 0.01 through 70 values and then wraps: 0 gives 0.30, 69 gives 0.99, 70 gives
// 0.30 again. The wrap is also a change, so neighbouring answers differ throughout.
TEST(DevlinkSim, EveryBenchReplyAsksForANewLevel) {
    EXPECT_EQ(BenchShake(0), "0.30");
    EXPECT_EQ(BenchShake(69), "0.99");
    EXPECT_EQ(BenchShake(70), "0.30");
    for (long n = 1; n < 200; ++n) {
        EXPECT_NE(BenchShake(n), BenchShake(n - 1)) << n;
        EXPECT_GE(std::stod(BenchShake(n)), 0.30) << n;  // never low enough to pause
    }
}

// Only a port inside the DeviceLink section counts; section and key match in any case, with spaces
// around "=" and either line ending. An unusable, missing or misplaced port falls back to 21200
// rather than failing.
TEST(DevlinkSim, PortFromConf) {
    struct Row {
        std::string_view conf;
        int port;
    } const rows[] = {
        {"[General]\r\nport=1\r\n[DeviceLink]\r\nhost=127.0.0.1\r\nport=21300\r\n", 21300},
        {"[devicelink]\nPORT = 21301\n", 21301},
        {"[DeviceLink]\nport=-1\n", 21200},
        {"[DeviceLink]\nport=abc\n", 21200},
        {"[DeviceLink]\nhost=x\n[Other]\nport=5\n", 21200},
        {"", 21200},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(PortFromConf(row.conf), row.port) << row.conf;
    }
}

// Port 0 means no --port was given. A missing conf and a conf without a port are different cases:
// the first listens on two ports, the second on 21200 alone.
TEST(DevlinkSim, ListenPorts) {
    // With no --port and no --conf: both ports qvDevLink.exe asks on when nothing names one.
    struct Row {
        const char* what;
        int port;
        std::optional<std::string> conf;
        std::vector<int> ports;
    } const rows[] = {
        {"neither", 0, std::nullopt, {21100, 21200}},
        {"--port", 21333, std::nullopt, {21333}},
        {"--port wins over --conf", 21333, "[DeviceLink]\nport=21300\n", {21333}},
        {"--conf with a port", 0, "[DeviceLink]\nport=21300\n", {21300}},
        {"--conf without a port", 0, "[DeviceLink]\nhost=127.0.0.1\n", {21200}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ListenPorts(row.port, row.conf), row.ports) << row.what;
    }
}

// "50:15" makes every 50th answer 15 ms late. The count must be at least 1, and text left over
// after either number makes the whole value invalid.
TEST(DevlinkSim, LateEveryTakesCountAndMilliseconds) {
    const auto late = ParseLateEvery("50:15");
    ASSERT_TRUE(late);
    EXPECT_EQ(late->lateEvery, 50);
    EXPECT_EQ(late->lateMs, 15);
    for (std::string_view bad :
         {"", "50", ":15", "50:", "0:15", "-1:15", "50:-1", "5x:1", "5:1x"}) {
        EXPECT_FALSE(ParseLateEvery(bad)) << bad;
    }
}

// DueAt counts its calls and remembers the last due time, so it must be called once per request,
// in order. Traced: the request at 100 is due at 100 + 2 + 70 = 172; the one at 150 would be due
// at 152 but is raised to 172; the one at 250 is the sixth, so it is late again at 322.
TEST(DevlinkSim, LateAnswersLeaveInOrder) {
    DelayOptions options;
    options.slowMs = 2;
    options.lateEvery = 3;
    options.lateMs = 70;
    AnswerSchedule schedule(options);
    // Requests every 50 ms: the third answer is held back 70 ms more, and the fourth, due
    // before it, waits for it.
    const double expected[] = {2, 52, 172, 172, 202, 322};
    for (int n = 0; n < 6; ++n) {
        EXPECT_EQ(schedule.DueAt(n * 50.0), expected[n]) << "answer " << n + 1;
    }
}

TEST(DevlinkSim, JitterStaysInItsRangeAndRepeatsForASeed) {
    DelayOptions options;
    options.jitterMs = 16;
    AnswerSchedule first(options), second(options);
    // Each starts at the opposite end of the range, so that the first samples pull them apart.
    double least = 16, most = 0;
    for (int n = 0; n < 2000; ++n) {
        // Requests are 50 ms apart and the jitter is at most 16, so no answer has to wait for an
        // earlier one and the difference is the jitter alone.
        const double due = first.DueAt(n * 50.0) - n * 50.0;
        // Both schedules are asked once per round; an extra call to either would put their
        // sequences out of step.
        EXPECT_EQ(due + n * 50.0, second.DueAt(n * 50.0));
        least = std::min(least, due);
        most = std::max(most, due);
    }
    EXPECT_GE(least, 0);
    EXPECT_LE(most, 16);
    EXPECT_LT(least, 1);  // spread over the whole range
    EXPECT_GT(most, 15);
}

// Frames end at multiples of 1000 / fps ms counted from time 0, and a moment exactly on a boundary
// belongs to the next frame. With 10 fps and a 30 ms delay, a request at 69 becomes 99 and leaves
// at 100, while one at 70 becomes 100 and leaves at 200.
TEST(DevlinkSim, FramesAnswerAtTheEndOfTheFrameTheRequestFellIn) {
    struct Row {
        const char* what;
        int fps;
        double slowMs;
        std::vector<double> requests, due;
    } const rows[] = {
        {"each frame's requests together at its end, in order",
         10,
         0,
         {0, 30, 99.9, 100, 150, 420},
         {100, 100, 100, 200, 200, 500}},
        {"a request on a boundary waits a whole frame", 1000, 0, {5, 5.5, 6}, {6, 6, 7}},
        {"the delay first, then the frame's end", 10, 30, {0, 69, 70, 250}, {100, 100, 200, 300}},
        {"12 fps: boundaries at 1000/12 ms",
         12,
         0,
         {0, 83, 84, 1000},
         {1000.0 / 12, 1000.0 / 12, 2000.0 / 12, 13000.0 / 12}},
    };
    for (const Row& row : rows) {
        DelayOptions options;
        options.frameFps = row.fps;
        options.slowMs = row.slowMs;
        AnswerSchedule schedule(options);
        for (size_t n = 0; n < row.requests.size(); ++n) {
            // Compared with a tolerance because 1000 / 12 has no exact double value.
            EXPECT_DOUBLE_EQ(schedule.DueAt(row.requests[n]), row.due[n])
                << row.what << ", request at " << row.requests[n];
        }
    }
    // A simulator at 12 fps answers 0-83 ms after each request, never at once.
    double least = 100, most = 0;
    // Steps of 0.7 ms fall at shifting places within the 83.3 ms frames, so waits close to both
    // ends of the range turn up.
    for (double at = 0; at < 2000; at += 0.7) {
        const double wait = FrameEnd(at, 12) - at;
        least = std::min(least, wait);
        most = std::max(most, wait);
    }
    EXPECT_GT(least, 0);
    EXPECT_LE(most, 1000.0 / 12);
    EXPECT_GT(most, 83);
}

// With a rate, the total owed is one datagram at once plus the whole part of rate times elapsed,
// less those sent: 1000 a second at 0.0105 s gives 10 + 1 - 1 = 10. Rate 0 ignores the count and
// gives a batch each time, a negative rate means no flood, and forSeconds of 0 means no time
// limit. The limit itself is already over: 2 s of 2 gives 0.
TEST(DevlinkSim, TheFloodKeepsItsRateAndItsTime) {
    struct Row {
        const char* what;
        long rate;
        double forSeconds, elapsed;
        long sent, due;
    } const rows[] = {
        {"the first at once", 1000, 0, 0, 0, 1},
        {"then rate a second", 1000, 0, 0.0105, 1, 10},
        {"caught up", 1000, 0, 0.0105, 11, 0},
        {"behind after a stall", 20000, 0, 1, 5000, 15001},
        {"as fast as it can: a batch at a time", 0, 0, 5, 123456, kFloodBatch},
        {"within its time", 1000, 2, 1.999, 1999, 1},
        {"over after its time", 1000, 2, 2, 0, 0},
        {"unlimited, over after its time", 0, 0.5, 0.5, 0, 0},
        {"no stream", -1, 0, 1, 0, 0},
    };
    for (const Row& row : rows) {
        const FloodOptions flood{row.rate, row.forSeconds};
        EXPECT_EQ(FloodDue(flood, row.elapsed, row.sent), row.due) << row.what;
        // Due 0 also occurs when the flood has merely caught up, so a row with a time limit may
        // have 0 only if its time has run out.
        EXPECT_EQ(FloodOver(flood, row.elapsed), row.forSeconds > 0 && row.due == 0) << row.what;
    }
}

// The address is a number with its first octet in the top byte, and that octet alone decides: 0x7F
// is loopback, whatever follows. 0x80000001 lies just past the block.
TEST(DevlinkSim, OnlyLoopbackRequestersAreFlooded) {
    struct Row {
        std::uint32_t address;
        bool loopback;
    } const rows[] = {
        {0x7F000001, true},  {0x7F000047, true},  {0x7FFFFFFE, true}, {0x0A000001, false},
        {0xC0A80001, false}, {0x80000001, false}, {0, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(IsLoopback(row.address), row.loopback) << std::hex << row.address;
    }
}

// Plain decimals are used from 0.001 up to below ten million, and E notation outside that; at
// least one digit follows the point in both, hence "12.0" and "1.0E7".
TEST(DevlinkSim, TheClockIsWrittenAsJavaWritesAFloat) {
    struct Row {
        float value;
        std::string_view text;
    } const rows[] = {
        {12.5F, "12.5"},
        {12.0F, "12.0"},
        {12.508333F, "12.508333"},
        {0.0005F, "5.0E-4"},
        {0.00012345F, "1.2345E-4"},
        {0.001F, "0.001"},
        {0.0123F, "0.0123"},
        {23.999998F, "23.999998"},
        {1234567.0F, "1234567.0"},
        {1.0E7F, "1.0E7"},
        {12345678.0F, "1.2345678E7"},
        {0.0F, "0.0"},
        {-0.5F, "-0.5"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(JavaFloatText(row.value), row.text) << row.text;
    }
    // The clock is in hours, starting at 12.5 and wrapping at 24: 30 s adds 30 / 3600 = 0.008333,
    // and 11.5 hours plus 1.8 s comes out at 0.0005.
    EXPECT_EQ(TimeOfDay(0), "12.5");
    EXPECT_EQ(TimeOfDay(30), "12.508333");
    EXPECT_EQ(TimeOfDay(11.5 * 3600 + 1.8), "5.0E-4");  // round midnight
    // A new text on every answer of a 50 ms poll, however late in the day.
    for (double hour : {0.5, 12.5, 23.9}) {
        // Adding 24 keeps the offset positive for hours before the start: 0.5 becomes 12 hours of
        // flight. The hardest case is 23.9, where floats are coarsest, about 0.0000019 apart; 50
        // ms is about 0.0000139 hours, so the text still changes.
        const double seconds = (hour - kClockStartHours + 24) * 3600;
        EXPECT_NE(TimeOfDay(seconds), TimeOfDay(seconds + 0.05)) << hour;
    }
}

// This pause is part of the built-in profile itself, unlike the one set by GameTime. During it
// both the clock and the shake must keep the values they had at its first moment.
TEST(DevlinkSim, TheBuiltinFlightsGameStandsStillInItsPause) {
    const Profile flight = Profile::Builtin();
    const Sample before = flight.At(kBuiltinPauseAt - 0.05);
    const Sample pausedAt = flight.At(kBuiltinPauseAt);
    EXPECT_NE(before.clock, pausedAt.clock);
    for (double t = kBuiltinPauseAt; t < kBuiltinPauseAt + kBuiltinPauseFor; t += 0.05) {
        const Sample s = flight.At(t);
        EXPECT_EQ(s.clock, pausedAt.clock) << t;
        EXPECT_EQ(s.shake, pausedAt.shake) << t;
    }
    EXPECT_GT(std::stod(*pausedAt.shake), 0.35);  // the cape shakes when it comes
    EXPECT_NE(flight.At(kBuiltinPauseAt + kBuiltinPauseFor + 0.05).clock, pausedAt.clock);
    // The clock runs on through the laps, the paused stretches left out.
    EXPECT_EQ(flight.At(flight.Length()).clock, TimeOfDay(flight.Length() - kBuiltinPauseFor));
    // Shake and triggers repeat with each lap but the clock does not: two laps and a second show
    // twice the unpaused lap length plus 1 s.
    EXPECT_EQ(flight.At(2 * flight.Length() + 1).clock,
              TimeOfDay(2 * (flight.Length() - kBuiltinPauseFor) + 1));
    // The guns keep their time.
    EXPECT_EQ(flight.At(30.2).trigger0, "1");
}

TEST(DevlinkSim, RepliesCarryTheClockWhenAskedForIt) {
    // The CSV has no clock column; the clock comes from the 30 s asked for, even though the only
    // row is at 0.
    Sample sample = Profile::FromCsv("0,0.35,1,0\n").At(30);
    EXPECT_EQ(sample.clock, "12.508333");
    EXPECT_EQ(BuildReply(*ParseRequest("R/54/180/182/20"), sample),
              "A/54\\0.35/180\\1/182\\0/20\\12.508333");
    EXPECT_EQ(BuildReply(*ParseRequest("R/54/180/182"), sample), "A/54\\0.35/180\\1/182\\0");
    EXPECT_EQ(BuildOnlineReply(*ParseRequest("R/54/180/182/20"), sample),
              "A/180\\1/182\\0/20\\12.508333");
    // Unlike the shake, the clock does go into online replies, so a request for 54 and 20 gets an
    // answer where 54 alone gets none.
    EXPECT_EQ(BuildOnlineReply(*ParseRequest("R/54/20"), sample), "A/20\\12.508333");
}

// pauseAt and pauseFor count seconds of the run, before scaling. For {1, 2, 8} the flight stands
// at 1 * 8 = 8 during the pause, and at run second 4 it is (4 - 2) * 8 = 16. The tick is applied
// last, rounding down: with a 0.5 s tick, 9.7 - 3 = 6.7 becomes 6.5.
TEST(DevlinkSim, APauseAndATimeScaleOfTheRun) {
    struct Row {
        GameTime time;
        double run, flight;
    } const rows[] = {
        {{}, 7.5, 7.5},
        {{5, 3, 1}, 4, 4},
        {{5, 3, 1}, 5, 5},
        {{5, 3, 1}, 7.9, 5},
        {{5, 3, 1}, 8, 5},
        {{5, 3, 1}, 9, 6},
        {{0, 0, 8}, 2, 16},
        {{0, 0, 0.25}, 2, 0.5},
        {{1, 2, 8}, 2, 8},
        {{1, 2, 8}, 4, 16},
        // In ticks of 1/30 s: held from one tick to the next.
        {{0, 0, 1, 1.0 / 30}, 0.05, 1.0 / 30},
        {{0, 0, 1, 1.0 / 30}, 0.066, 1.0 / 30},
        {{0, 0, 1, 1.0 / 30}, 0.067, 2.0 / 30},
        {{5, 3, 1, 0.5}, 9.7, 6.5},
    };
    for (const Row& row : rows) {
        EXPECT_DOUBLE_EQ(FlightSeconds(row.time, row.run), row.flight)
            << row.time.pauseAt << ":" << row.time.pauseFor << " x" << row.time.timeScale << " at "
            << row.run;
    }
    // Held while paused: the clock and every value.
    const Profile flight = Profile::Builtin();
    // Run seconds 31 and 33.9 both map to flight second 31, since the pause lasts until 34.
    const GameTime pause{31, 3, 1};
    EXPECT_EQ(flight.At(FlightSeconds(pause, 31)).clock,
              flight.At(FlightSeconds(pause, 33.9)).clock);
    EXPECT_EQ(flight.At(FlightSeconds(pause, 33.9)).trigger0, flight.At(31).trigger0);

    const Options o = ParseOptions({"--pause", "2.5:3", "--time-scale", "0.25"});
    EXPECT_EQ(o.time.pauseAt, 2.5);
    EXPECT_EQ(o.time.pauseFor, 3);
    EXPECT_EQ(o.time.timeScale, 0.25);
    EXPECT_EQ(ParseOptions({}).time.pauseFor, 0);
    EXPECT_EQ(ParseOptions({}).time.tick, 0);
    // The option takes milliseconds while the field holds seconds. Its default of 0 means no
    // ticks, yet 0 is refused when given explicitly.
    EXPECT_DOUBLE_EQ(ParseOptions({"--game-tick", "33.333"}).time.tick, 0.033333);
    EXPECT_THROW(ParseOptions({"--game-tick", "0"}), std::invalid_argument);
    EXPECT_EQ(ParseOptions({}).time.timeScale, 1);
    // ParsePause reports bad text by an empty result; ParseOptions turns that into the exception
    // checked below. "3:0" is refused although a pauseFor of 0 is the default for no pause.
    for (std::string_view bad : {"3", "3:", ":3", "3:0", "-1:3", "a:3", "3:2x", ""}) {
        EXPECT_FALSE(ParsePause(bad)) << bad;
    }
    EXPECT_THROW(ParseOptions({"--pause", "3"}), std::invalid_argument);
    EXPECT_THROW(ParseOptions({"--time-scale", "0"}), std::invalid_argument);
    EXPECT_THROW(ParseOptions({"--time-scale", "fast"}), std::invalid_argument);
}

// With true, the flight stays at 0 until the first request and then counts from it: 70.25 - 40 =
// 30.25. With false, it follows the run's time and requests have no effect.
TEST(DevlinkSim, TheFlightStartsAtTheFirstRequestOrAtOnce) {
    FlightClock atFirstRequest(true);
    EXPECT_EQ(atFirstRequest.At(12.5), 0);
    atFirstRequest.Requested(40);
    atFirstRequest.Requested(45);  // only the first one starts it
    EXPECT_EQ(atFirstRequest.At(40), 0);
    EXPECT_EQ(atFirstRequest.At(70.25), 30.25);

    FlightClock now(false);
    now.Requested(40);
    EXPECT_EQ(now.At(0), 0);
    EXPECT_EQ(now.At(70.25), 70.25);

    EXPECT_FALSE(ParseOptions({}).startNow);
    EXPECT_TRUE(ParseOptions({"--start-now"}).startNow);
}

// A line may fill the width exactly: "aaa bbb" fits in 7 but not in 6. Runs of spaces shrink to
// one, trailing ones go, and the result ends in a newline even for empty text.
TEST(DevlinkSim, ConsoleTextWrapsBetweenWords) {
    const struct {
        std::string_view text;
        size_t width;
        std::string_view wrapped;
    } rows[] = {
        {"short line", 79, "short line\n"},
        {"aaa bbb ccc", 7, "aaa bbb\nccc\n"},
        {"aaa bbb ccc", 6, "aaa\nbbb\nccc\n"},
        {"aaaaaaaaa bb", 5, "aaaaaaaaa\nbb\n"},  // a longer word stays whole
        {"aaa  bbb ", 79, "aaa bbb\n"},
        {"", 79, "\n"},
        {"devlink-sim: 21100 is where qvDevLink.exe asks without a conf.ini, 21200 the port it "
         "writes into a conf.ini that names none",
         kConsoleWidth,
         "devlink-sim: 21100 is where qvDevLink.exe asks without a conf.ini, 21200 the\n"
         "port it writes into a conf.ini that names none\n"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(WrapText(row.text, row.width), row.wrapped) << row.text;
    }
}

// Off is -1 for twiceMs and the flood rate, because 0 is a real setting for both; frameFps can use
// 0 for off, as 0 is refused as a value. --flood-for may come before --flood, so whether the two
// belong together can only be judged once the arguments have been read.
TEST(DevlinkSim, OptionsOfTimingAndStrangers) {
    struct Row {
        std::vector<std::string> arguments;
        int frameFps;
        double twiceMs, slowMs;
        long floodRate;
        double floodFor;
    } const rows[] = {
        {{}, 0, -1, 0, -1, 0},
        {{"--frame-fps", "12"}, 12, -1, 0, -1, 0},
        {{"--frame-fps", "1", "--slow", "2.5"}, 1, -1, 2.5, -1, 0},
        {{"--frame-fps", "1000"}, 1000, -1, 0, -1, 0},
        {{"--twice", "0"}, 0, 0, 0, -1, 0},
        {{"--twice", "30"}, 0, 30, 0, -1, 0},
        {{"--flood", "0"}, 0, -1, 0, 0, 0},
        {{"--flood", "20000", "--flood-for", "10"}, 0, -1, 0, 20000, 10},
        {{"--flood-for", "0.25", "--flood", "5"}, 0, -1, 0, 5, 0.25},
    };
    for (const Row& row : rows) {
        std::string line;
        for (const std::string& a : row.arguments) {
            line += a + " ";
        }
        const Options o = ParseOptions(row.arguments);
        EXPECT_EQ(o.delays.frameFps, row.frameFps) << line;
        EXPECT_EQ(o.twiceMs, row.twiceMs) << line;
        EXPECT_EQ(o.delays.slowMs, row.slowMs) << line;
        EXPECT_EQ(o.flood.rate, row.floodRate) << line;
        EXPECT_EQ(o.flood.forSeconds, row.floodFor) << line;
        EXPECT_FALSE(o.flood.fromOwnPort) << line;
    }
    EXPECT_TRUE(ParseOptions({"--flood-own", "--flood", "0"}).flood.fromOwnPort);

    struct Bad {
        std::vector<std::string> arguments;
        // Only a part of the message has to match, so one row can pin the full wording and the
        // others just the option at fault.
        std::string_view says;
    } const bad[] = {
        {{"--frame-fps", "0"}, "--frame-fps takes frames a second, 1 to 1000"},
        {{"--frame-fps", "1001"}, "--frame-fps takes"},
        {{"--frame-fps", "12.5"}, "--frame-fps takes"},
        {{"--frame-fps"}, "--frame-fps needs a value"},
        {{"--twice", "-1"}, "--twice takes milliseconds, 0 to 60000"},
        {{"--twice", "5ms"}, "--twice takes"},
        {{"--flood", "-1"}, "--flood takes datagrams a second"},
        {{"--flood", "2.5"}, "--flood takes"},
        {{"--flood", ""}, "--flood takes"},
        {{"--flood-for", "0", "--flood", "1"}, "--flood-for takes seconds"},
        {{"--flood-for", "3"}, "--flood-for needs --flood"},
        {{"--flood-own"}, "--flood-own needs --flood"},
        {{"--port", "21300x"}, "--port takes 1 to 65535"},
        {{"--frames", "12"}, "unknown option --frames"},
    };
    for (const Bad& row : bad) {
        try {
            ParseOptions(row.arguments);
            // Reached only if the arguments were accepted. It records the failure and lets the
            // remaining rows run; an exception of another type would leave the loop and end the
            // test.
            ADD_FAILURE() << "taken: " << row.arguments[0];
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string_view(error.what()).find(row.says), std::string_view::npos)
                << error.what();
        }
    }
}

}  // namespace
}  // namespace devlink_sim
