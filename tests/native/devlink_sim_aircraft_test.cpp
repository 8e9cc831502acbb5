// devlink-sim's engines and gear: key 28, key 64 read with an engine's index, the gear legs'
// keys 56, 58 and 60, in the built-in flight, in a profile's columns, online and on the wire.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "SimCore.h"

// POSIX leaves this declaration to the program. It stays outside the namespaces, since inside one
// it would name another variable. posix_spawn gets it below, so the simulator runs in the test's
// own environment.
extern char** environ;

namespace devlink_sim {
namespace {

// Two engines at 2450 and 2390 rpm, the gear's legs down, half way and up.
Sample Aircraft() {
    // Values are kept as the text a reply carries, so "2450.0" comes back exactly as written. The
    // triggers are left at their defaults, which replies show as 0.
    Sample sample;
    sample.shake = "0.35";
    sample.engines = "2";
    sample.rpm = {"2450.0", "2390.0"};
    sample.gear = {"1.0", "0.5", "0.0"};
    return sample;
}

// The request a program makes that asks for everything: the shake, the triggers, the engines
// and the gear.
constexpr std::string_view kEverything = "R/54/180/182/28/64\\0/64\\1/56/58/60";

TEST(DevlinkSimAircraft, AnItemSplitsIntoItsKeyAndItsIndex) {
    struct Split {
        std::string_view item, key;
        std::optional<std::string_view> value;
    } const splits[] = {
        {"54", "54", std::nullopt}, {"64\\0", "64", "0"},       {"64\\12", "64", "12"},
        {"64\\", "64", ""},         {"64\\0\\1", "64", "0\\1"}, {"", "", std::nullopt},
    };
    for (const Split& row : splits) {
        const RequestItem item = SplitItem(row.item);
        EXPECT_EQ(item.key, row.key) << row.item;
        EXPECT_EQ(item.value, row.value) << row.item;
    }
    // An index has one spelling only: digits without sign, space, point or leading zero, though
    // "0" itself is fine. The long row of nines fits in no 64-bit number and is refused rather
    // than wrapped. Whether the aircraft has such an engine is not asked here, so 12 passes.
    struct Index {
        std::string_view value;
        std::optional<size_t> engine;
    } const indices[] = {
        {"0", 0},
        {"1", 1},
        {"12", 12},
        {"", std::nullopt},
        {"01", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"1x", std::nullopt},
        {" 1", std::nullopt},
        {"1.0", std::nullopt},
        {"99999999999999999999999", std::nullopt},
    };
    for (const Index& row : indices) {
        EXPECT_EQ(EngineIndex(row.value), row.engine) << row.value;
    }
    // The leading R is dropped and each index stays on its item; the items come out in the order
    // asked.
    EXPECT_EQ(
        ParseRequest(kEverything),
        (std::vector<std::string>{"54", "180", "182", "28", "64\\0", "64\\1", "56", "58", "60"}));
}

TEST(DevlinkSimAircraft, RepliesGiveTheEnginesRpmByIndexAndTheGearsLegs) {
    // A reply follows the order of the request and answers an item asked twice two times. An item
    // that cannot be answered is left out without a trace, and if none can be, the bare "A"
    // remains.
    struct Row {
        std::string_view request, reply;
    } const rows[] = {
        {kEverything,
         "A/54\\0.35/180\\0/182\\0/28\\2/64\\0\\2450.0/64\\1\\2390.0/56\\1.0/58\\0.5/60\\0.0"},
        {"R/54/180/182", "A/54\\0.35/180\\0/182\\0"},  // the request of before, as before
        {"R/64\\1/28/64\\0", "A/64\\1\\2390.0/28\\2/64\\0\\2450.0"},
        {"R/60/58/56", "A/60\\0.0/58\\0.5/56\\1.0"},
        {"R/64\\0/64\\0", "A/64\\0\\2450.0/64\\0\\2450.0"},
        // Nothing the simulator can read: an engine it has not, key 64 without an index or
        // with a bad one, an index on a key that takes none.
        {"R/64\\2/64/64\\01/64\\-1/64\\x/64\\", "A"},
        {"R/54\\0/28\\1/56\\0/180\\0", "A"},
        {"R/54/64\\2/180", "A/54\\0.35/180\\0"},
    };
    const Sample aircraft = Aircraft();
    for (const Row& row : rows) {
        EXPECT_EQ(BuildReply(*ParseRequest(row.request), aircraft), row.reply) << row.request;
    }
    // A sample without them leaves the keys out, and so does one whose engine it cannot read.
    EXPECT_EQ(BuildReply(*ParseRequest(kEverything), Sample{}), "A/180\\0/182\\0");
    // An empty text means a value that cannot be read. Engine 1 and the third leg are emptied, so
    // their items drop out of the reply while engine 0 and the first leg stay.
    Sample oneUnread = aircraft;
    oneUnread.rpm[1].clear();
    oneUnread.gear[2].clear();
    EXPECT_EQ(BuildReply(*ParseRequest("R/64\\0/64\\1/56/60"), oneUnread),
              "A/64\\0\\2450.0/56\\1.0");
}

TEST(DevlinkSimAircraft, OnlineRepliesLeaveTheEnginesRpmAndTheGearOut) {
    Sample aircraft = Aircraft();
    aircraft.clock = "12.5";
    struct Row {
        std::string_view request;
        // Empty means no reply at all, unlike the bare "A" of BuildReply: online, R/54/56 has
        // nothing left to answer and gets silence.
        std::optional<std::string> reply;
    } const rows[] = {
        {kEverything, "A/180\\0/182\\0/28\\2"},  // the number of engines is not an instrument's
        {"R/54/64\\0/28/20", "A/28\\2/20\\12.5"},
        {"R/64\\0/64\\1/56/58/60", std::nullopt},
        {"R/54/56", std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(BuildOnlineReply(*ParseRequest(row.request), aircraft), row.reply) << row.request;
    }
}

// The built-in flight's aircraft through its lap: the rpm of its two engines within a range
// (a single value where it holds still) and its gear legs' positions.
TEST(DevlinkSimAircraft, TheBuiltinFlightsEnginesAndGearFollowItsStages) {
    // Equal bounds ask for one exact value. A range that stops short of the resting values shows
    // that something is moving: 1 to 699 is an engine that has left 0 and not yet reached 700, and
    // 0.01 to 0.99 a leg at neither end.
    struct Row {
        const char* stage;
        double at;
        double rpm0Low, rpm0High, rpm1Low, rpm1High;
        double gearLow, gearHigh;  // every leg
    } const rows[] = {
        {"off at the start", 0.5, 0, 0, 0, 0, 1, 1},
        {"the first engine starting", 1.5, 1, 699, 0, 0, 1, 1},
        {"the second engine starting", 2.5, 700, 700, 1, 689, 1, 1},
        {"idle while taxiing", 5, 700, 700, 690, 690, 1, 1},
        {"throttle opening for the take-off", 8.75, 701, 2699, 691, 2679, 1, 1},
        {"full power on the roll", 12, 2700, 2700, 2680, 2680, 1, 1},
        {"full power in the game's pause", kBuiltinPauseAt + 1, 2700, 2700, 2680, 2680, 1, 1},
        {"the gear going up", 18.5, 2300, 2700, 2320, 2680, 0.01, 0.99},
        {"cruise, gear up", 25, 2300, 2300, 2320, 2320, 0, 0},
        {"cruise through the gun bursts", 34, 2300, 2300, 2320, 2320, 0, 0},
        {"the gear coming down", 39.5, 2300, 2300, 2320, 2320, 0.01, 0.99},
        {"gear down before the landing", 41.9, 2300, 2300, 2320, 2320, 1, 1},
        {"idle after the landing", 42.8, 700, 700, 690, 690, 1, 1},
        {"off before the menu", 43.8, 0, 0, 0, 0, 1, 1},
    };
    const Profile flight = Profile::Builtin();
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.stage) + " at " + std::to_string(row.at));
        const Sample s = flight.At(row.at);
        EXPECT_EQ(s.engines, "2");
        // An ASSERT, because the lines below index both engines.
        ASSERT_EQ(s.rpm.size(), 2u);
        EXPECT_GE(std::stod(s.rpm[0]), row.rpm0Low);
        EXPECT_LE(std::stod(s.rpm[0]), row.rpm0High);
        EXPECT_GE(std::stod(s.rpm[1]), row.rpm1Low);
        EXPECT_LE(std::stod(s.rpm[1]), row.rpm1High);
        for (const std::string& leg : s.gear) {
            EXPECT_GE(std::stod(leg), row.gearLow);
            EXPECT_LE(std::stod(leg), row.gearHigh);
        }
        // Written as the game's Java code writes a float.
        for (const std::string& value : {s.rpm[0], s.rpm[1], s.gear[0], s.gear[1], s.gear[2]}) {
            // Read as a float and written again, the text must come out the same, so a value with
            // surplus digits fails, and so does a whole number without its ".0".
            EXPECT_EQ(value, JavaFloatText(std::stof(value)));
        }
    }
    EXPECT_TRUE(flight.At(46).silent);
    // Times past the end of the lap wrap round to its start, so 5 s into the second lap gives the
    // same rpm as 5 s into the first.
    EXPECT_EQ(flight.At(5).rpm, flight.At(5 + flight.Length()).rpm);  // it repeats
}

// Each leg travels twice a lap, up after the take-off and down before the landing, in about
// 4 s, and never while a trigger is held, so that the gear and the guns can be told apart.
TEST(DevlinkSimAircraft, TheBuiltinGearTravelsUpAndDownInAboutFourSeconds) {
    const Profile flight = Profile::Builtin();
    constexpr double kStep = 0.01;
    for (size_t leg = 0; leg < 3; ++leg) {
        SCOPED_TRACE("leg " + std::to_string(leg));
        // One movement of a leg: the first and the last sample at which its position changed, and
        // the position it ended in.
        struct Travel {
            double from, to;
            std::string endsAt;
        };
        std::vector<Travel> travels;
        std::string before = flight.At(0).gear[leg];
        EXPECT_EQ(before, "1.0");
        // The time is worked out as n * kStep at each turn rather than summed up, so rounding
        // errors do not pile up over the 4399 samples.
        for (long n = 1; n * kStep < 44; ++n) {
            const Sample s = flight.At(n * kStep);
            if (s.gear[leg] == before) {
                continue;
            }
            // Reached only at samples where the leg has moved, so triggers held while it rests are
            // no fault.
            EXPECT_TRUE(s.trigger0 == "0" && s.trigger1 == "0") << n * kStep;
            // Changes at most two steps apart belong to one travel, and a longer rest begins a new
            // one. The slack is needed because two neighbouring times can differ by slightly more
            // than 0.01 once rounded.
            if (travels.empty() || n * kStep - travels.back().to > 2 * kStep) {
                travels.push_back({n * kStep, n * kStep, {}});
            }
            travels.back().to = n * kStep;
            travels.back().endsAt = s.gear[leg];
            before = s.gear[leg];
        }
        // Exactly one travel up and one down. A leg that halted on its way for longer than the
        // slack would count as more and fail here, before the indexing below.
        ASSERT_EQ(travels.size(), 2u);
        EXPECT_EQ(travels[0].endsAt, "0.0");
        EXPECT_GT(travels[0].from, 16);  // after the lift-off
        EXPECT_EQ(travels[1].endsAt, "1.0");
        EXPECT_LT(travels[1].to, 42);  // before the touch-down
        for (const Travel& travel : travels) {
            // Measured from the first changed sample, which can lie up to one step after the leg
            // really set off.
            EXPECT_GE(travel.to - travel.from, 3.4) << travel.from;
            EXPECT_LE(travel.to - travel.from, 4.1) << travel.from;
        }
    }
}

TEST(DevlinkSimAircraft, ProfileColumnsAreNamedWithoutRegardToCase) {
    using Kind = ProfileColumn::Kind;
    // The legs' indices 0, 1 and 2 stand for left, right and centre, the order of keys 56, 58 and
    // 60. An engine's number runs up to 99 and takes no leading zero. "shake" is not found here
    // although profiles have such a column: this lookup knows only the columns that may follow it.
    struct Row {
        std::string_view name;
        std::optional<ProfileColumn> column;
    } const rows[] = {
        {"trigger0", ProfileColumn{Kind::kTrigger0}},
        {"Trigger1", ProfileColumn{Kind::kTrigger1}},
        {"engines", ProfileColumn{Kind::kEngines}},
        {"rpm0", ProfileColumn{Kind::kRpm, 0}},
        {"RPM1", ProfileColumn{Kind::kRpm, 1}},
        {"rpm99", ProfileColumn{Kind::kRpm, 99}},
        {"gear_left", ProfileColumn{Kind::kGear, 0}},
        {"gear_right", ProfileColumn{Kind::kGear, 1}},
        {"Gear_Centre", ProfileColumn{Kind::kGear, 2}},
        {"rpm100", std::nullopt},
        {"rpm01", std::nullopt},
        {"rpm", std::nullopt},
        {"gear", std::nullopt},
        {"shake", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ProfileColumnNamed(row.name), row.column) << row.name;
    }
}

TEST(DevlinkSimAircraft, ProfilesCarryTheEnginesAndTheGearInNamedColumns) {
    // A line holds from its own second until the next line's: in the profile with lines at 0 and
    // 1, asking at 0.5 gives the shake 0.20, and at 1.5 gives 0.30. Without an engines column, key
    // 28 is the number of rpm columns, and an empty field does not lower it. Only a header that
    // names an engine or a leg column turns on reading by name; otherwise the third and fourth
    // fields are the triggers and a fifth is ignored.
    struct Row {
        const char* what;
        std::string_view csv;
        double at;
        std::string_view reply;  // to kEverything
    } const rows[] = {
        {"every column",
         "seconds,shake,trigger0,trigger1,engines,rpm0,rpm1,gear_left,gear_right,gear_centre\n"
         "0,0.35,1,0,2,2450.0,2390.0,1.0,0.5,0.0\n",
         0.5, "A/54\\0.35/180\\1/182\\0/28\\2/64\\0\\2450.0/64\\1\\2390.0/56\\1.0/58\\0.5/60\\0.0"},
        {"some, in another order: key 28 counts the rpm columns",
         "# a comment first\nSeconds,Shake,rpm1,GEAR_CENTRE,rpm0\n0,0.20,2390.0,1.0,2450.0\n", 0.5,
         "A/54\\0.20/180\\0/182\\0/28\\2/64\\0\\2450.0/64\\1\\2390.0/60\\1.0"},
        {"an engines column of its own wins", "seconds,shake,engines,rpm0\n0,0.20,3,700.0\n", 0.5,
         "A/54\\0.20/180\\0/182\\0/28\\3/64\\0\\700.0"},
        {"an empty field or a short line leaves the key out",
         "seconds,shake,rpm0,rpm1,gear_left\n0,0.20,,2390.0,1.0\n1,0.30,2450.0\n", 0.5,
         "A/54\\0.20/180\\0/182\\0/28\\2/64\\1\\2390.0/56\\1.0"},
        {"the short line", "seconds,shake,rpm0,rpm1,gear_left\n0,0.20,,2390.0,1.0\n1,0.30,2450.0\n",
         1.5, "A/54\\0.30/180\\0/182\\0/28\\2/64\\0\\2450.0"},
        {"values as written, bad ones too", "seconds,shake,rpm0,gear_left\n0,0.20,-5,abc\n", 0.5,
         "A/54\\0.20/180\\0/182\\0/28\\1/64\\0\\-5/56\\abc"},
        {"a profile of before: no engines, no gear", "0,0.35,1,0\n", 0.5,
         "A/54\\0.35/180\\1/182\\0"},
        {"a header of before, by position as before",
         "seconds,shake,trigger0,trigger1\n0,0.35,1,0,2450.0\n", 0.5, "A/54\\0.35/180\\1/182\\0"},
        {"another header naming no engine or leg, by position as before",
         "time,level,fire,rpm\n0,0.35,1,0\n", 0.5, "A/54\\0.35/180\\1/182\\0"},
    };
    const auto keys = *ParseRequest(kEverything);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Sample sample = Profile::FromCsv(row.csv).At(row.at);
        EXPECT_EQ(BuildReply(keys, sample), row.reply);
        // The expected online reply is built from the sample itself: both triggers, then key 28 if
        // the profile gives a number of engines. Shake, rpm and legs must be missing whatever the
        // row holds.
        EXPECT_EQ(BuildOnlineReply(keys, sample),
                  sample.engines.empty() ? "A/180\\" + sample.trigger0 + "/182\\" + sample.trigger1
                                         : "A/180\\" + sample.trigger0 + "/182\\" +
                                               sample.trigger1 + "/28\\" + sample.engines);
    }

    struct Bad {
        std::string_view csv, says;
    } const bad[] = {
        {"seconds,shake,rpm0,fuel\n0,0.1\n", "profile line 1: unknown column \"fuel\""},
        {"# c\nseconds,shake,rpm0,RPM0\n0,0.1\n", "profile line 2: column \"RPM0\" named twice"},
        {"seconds,shake,gear_left,rpm100\n0,0.1\n", "unknown column \"rpm100\""},
    };
    for (const Bad& row : bad) {
        try {
            Profile::FromCsv(row.csv);
            // Reached only if FromCsv did not throw. Without it, a bad profile that was accepted
            // would pass unnoticed.
            ADD_FAILURE() << "taken: " << row.csv;
        } catch (const std::runtime_error& error) {
            // Looks for the text anywhere in the message, so a row may leave out the line number,
            // as the last one does.
            EXPECT_NE(std::string_view(error.what()).find(row.says), std::string_view::npos)
                << error.what();
        }
    }
}

// The whole way: a profile's engines and gear answered over UDP to the request with indices,
// and online without them.
TEST(DevlinkSimAircraft, DevlinkSimAnswersTheIndexedRequestOnTheWire) {
    const std::string profile = ::testing::TempDir() + "devlink_sim_aircraft.csv";
    // The stream is a temporary, closed at the end of this statement, so the whole profile is on
    // disk before a simulator is started.
    std::ofstream(profile) << "seconds,shake,trigger0,trigger1,rpm0,rpm1,gear_left,gear_right,"
                              "gear_centre\n0,0.35,1,0,2450.0,2390.0,1.0,0.5,0.0\n";
    struct Row {
        // The port must stay second, because it is read back from options[1] for the socket below.
        // Each row has a port of its own, so the two simulators do not share one.
        std::vector<std::string> options;
        std::string reply;
    } const rows[] = {
        {{"--port", "21308"},
         "A/54\\0.35/180\\1/182\\0/28\\2/64\\0\\2450.0/64\\1\\2390.0/56\\1.0/58\\0.5/60\\0.0"},
        {{"--port", "21309", "--online"}, "A/180\\1/182\\0/28\\2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.options.back());
        std::vector<std::string> arguments = {DEVLINK_SIM_PATH, "--bind", "127.0.0.72",
                                              "--profile",      profile,  "--quiet"};
        arguments.insert(arguments.end(), row.options.begin(), row.options.end());
        // posix_spawn wants an array of writable pointers ended by a null. They point into the
        // strings of `arguments`, so that vector must not change between here and the spawn.
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t quiet;  // its summary would only clutter the test's output
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t simulator = 0;
        // posix_spawn returns its error number instead of setting errno, and 0 means it worked.
        // The result is checked only after the file actions are destroyed, since a failing ASSERT
        // leaves the test at once.
        const int spawned = posix_spawn(&simulator, argv[0], &quiet, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&quiet);
        ASSERT_EQ(spawned, 0);

        // Asked until it answers: the first requests may come before it listens.
        const int s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(std::stoi(row.options[1])));
        inet_pton(AF_INET, "127.0.0.72", &to.sin_addr);
        // On a UDP socket this sends nothing. It fixes the other end, so send and recv need no
        // address, and it lets recv report a port on which nobody listens.
        connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to);
        // A receive gives up after 200 ms. With the 50 ms sleep after each failure, 50 tries take
        // about 12.5 s at the worst, so a simulator that never answers fails the test instead of
        // hanging it.
        const timeval wait{0, 200000};
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        std::string reply;
        for (int tries = 0; tries < 50 && reply.empty(); ++tries) {
            send(s, kEverything.data(), kEverything.size(), 0);
            char buffer[2048];
            const ssize_t got = recv(s, buffer, sizeof buffer, 0);
            if (got > 0) {
                // The datagram has no terminating zero, so the length has to come from recv.
                reply.assign(buffer, static_cast<size_t>(got));
            } else {
                usleep(50000);  // refused at once while nobody listens
            }
        }
        close(s);
        // An EXPECT and not an ASSERT: after a wrong reply the simulator must still be stopped and
        // waited for, or it would run on after the test.
        EXPECT_EQ(reply, row.reply);
        kill(simulator, SIGTERM);
        int status = -1;
        waitpid(simulator, &status, 0);
        // SIGTERM has to end in an ordinary exit with code 0. A simulator simply killed by the
        // signal makes WIFEXITED false, and if waitpid fails, the -1 set above does not pass for
        // success.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

}  // namespace
}  // namespace devlink_sim
