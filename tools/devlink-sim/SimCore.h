// The simulator stand-in's logic: which values a flight gives at a moment, and the
// DeviceLink reply to a read request. No sockets here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devlink_sim {

// What the simulator says at one moment. No shake value: the reply leaves key 54 out.
struct Sample {
    bool silent = false;  // in a menu: no reply at all
    std::optional<std::string> shake;
    std::string trigger0 = "0";  // key 180
    std::string trigger1 = "0";  // key 182
};

// A flight over time; it repeats once it has run its length.
class Profile {
public:
    // The built-in flight: taxi, take-off roll, cruise, gun bursts, a hard landing and a
    // stretch of menu silence.
    static Profile Builtin();
    // From CSV lines "seconds,shake[,trigger0,trigger1]"; a shake field "silent" is menu
    // silence, an empty one leaves key 54 out. Lines starting with "#" are comments.
    // Throws std::runtime_error naming the bad line.
    static Profile FromCsv(std::string_view text);

    Sample At(double seconds) const;
    double Length() const { return length_; }

private:
    struct Point {
        double time;
        Sample sample;
    };
    std::vector<Point> points_;
    double length_ = 0;
    bool builtin_ = false;
};

// The keys of a read request ("R/54/180/182"), or nothing when it is not one.
std::optional<std::vector<std::string>> ParseRequest(std::string_view datagram);

// "A" and a "/key\value" group for each key asked for that the simulator knows, in the
// order asked; unknown keys get no group.
std::string BuildReply(const std::vector<std::string>& keys, const Sample& sample);

// The shake value of the n-th benchmark reply: 0.30 up to 0.99, then round again. Each one
// asks for a level other than the one before it, and none is low enough to pause the effect.
std::string BenchShake(long n);

// How late answers go out: every one by slowMs, every lateEvery-th one (the lateEvery-th,
// twice that, ...) by lateMs more, and each by a random jitter of 0 to jitterMs more.
struct DelayOptions {
    double slowMs = 0;
    long lateEvery = 0;  // 0: none is held back
    double lateMs = 0;
    double jitterMs = 0;
    unsigned seed = 1;
};

// "N:MS" of --late-every; nothing when it is not of that form with N >= 1 and MS >= 0.
std::optional<DelayOptions> ParseLateEvery(std::string_view text);

// Send times of answers in milliseconds, in the order of their requests. Answers leave in
// order, as from a simulator's frame loop: one held back holds up those behind it.
class AnswerSchedule {
public:
    explicit AnswerSchedule(const DelayOptions& options);
    // When the answer to a request taken in at nowMs is to go out.
    double DueAt(double nowMs);

private:
    DelayOptions options_;
    long answers_ = 0;
    double lastDue_ = 0;
    unsigned random_;
};

// "port" from the [DeviceLink] section of a conf.ini text; 21200 when missing or invalid.
int PortFromConf(std::string_view confText);

// The ports to answer on: the one given (port > 0), else the one a conf.ini names. With
// neither, both ports qvDevLink.exe asks on when nobody set one: 21100 when it found no
// conf.ini (the chooser cancelled) and 21200, the port it writes into a conf.ini that has none.
std::vector<int> ListenPorts(int port, const std::optional<std::string>& confText);

}  // namespace devlink_sim
