#include "SimCore.h"

#include <gtest/gtest.h>

namespace devlink_sim {
namespace {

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
        ASSERT_TRUE(keys) << row.request;
        EXPECT_EQ(BuildReply(*keys, sample), row.reply) << row.request;
    }
    sample.shake.reset();
    EXPECT_EQ(BuildReply(*ParseRequest("R/54/180"), sample), "A/180\\1");
}

TEST(DevlinkSim, OnlyReadRequestsAreRequests) {
    for (std::string_view datagram : {"", "R", "A/54\\1", "W/54\\1", "r/54"}) {
        EXPECT_FALSE(ParseRequest(datagram)) << datagram;
    }
}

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

TEST(DevlinkSim, ProfilesFromCsv) {
    const Profile p = Profile::FromCsv(
        "seconds,shake,trigger0,trigger1\n# comment\n0,0.10\n1.5,0.50,1,0\n3,silent\n4,\n");
    EXPECT_EQ(p.At(0.5).shake, "0.10");
    EXPECT_EQ(p.At(2).shake, "0.50");
    EXPECT_EQ(p.At(2).trigger0, "1");
    EXPECT_TRUE(p.At(3.5).silent);
    EXPECT_FALSE(p.At(4.5).shake);
    EXPECT_FALSE(p.At(4.5).silent);
    EXPECT_EQ(p.Length(), 5);

    for (std::string_view bad : {"", "0,0.1\n1\n", "2,0.1\n1,0.2\n", "0,0.1\nx,0.2\n"}) {
        EXPECT_THROW(Profile::FromCsv(bad), std::runtime_error) << bad;
    }
}

TEST(DevlinkSim, EveryBenchReplyAsksForANewLevel) {
    EXPECT_EQ(BenchShake(0), "0.30");
    EXPECT_EQ(BenchShake(69), "0.99");
    EXPECT_EQ(BenchShake(70), "0.30");
    for (long n = 1; n < 200; ++n) {
        EXPECT_NE(BenchShake(n), BenchShake(n - 1)) << n;
        EXPECT_GE(std::stod(BenchShake(n)), 0.30) << n;  // never low enough to pause
    }
}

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
    double least = 16, most = 0;
    for (int n = 0; n < 2000; ++n) {
        const double due = first.DueAt(n * 50.0) - n * 50.0;
        EXPECT_EQ(due + n * 50.0, second.DueAt(n * 50.0));
        least = std::min(least, due);
        most = std::max(most, due);
    }
    EXPECT_GE(least, 0);
    EXPECT_LE(most, 16);
    EXPECT_LT(least, 1);  // spread over the whole range
    EXPECT_GT(most, 15);
}

}  // namespace
}  // namespace devlink_sim
