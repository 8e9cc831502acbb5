// The simulator stand-in's logic: which values a flight gives at a moment, and the
// DeviceLink reply to a read request. No sockets here.
#pragma once

#include <array>
#include <cstdint>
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
    std::string clock;           // key 20, the time of day; empty: not known
    // The aircraft's engines and gear. An empty text is a value the simulator cannot read: the
    // reply leaves its key out.
    std::string engines;           // key 28, how many engines the aircraft has
    std::vector<std::string> rpm;  // key 64 with an engine's index from 0: its rpm
    // Keys 56, 58 and 60: the left, right and centre legs' positions, 0 (up) to 1 (down).
    std::array<std::string, 3> gear;
};

// The keys of the gear legs, left, right and centre, in the order of Sample::gear.
inline constexpr std::string_view kGearKeys[] = {"56", "58", "60"};
// The key read with an engine's index as its value ("64\1": engine 1's rpm).
inline constexpr std::string_view kRpmKey = "64";

// The time of day the flight starts at, in hours.
inline constexpr double kClockStartHours = 12.5;
// The built-in flight's pause, in seconds of its lap: a stretch of its take-off roll in
// which the game stands still, its clock and values held.
inline constexpr double kBuiltinPauseAt = 13;
inline constexpr double kBuiltinPauseFor = 2;

// Hours as the simulator's Java code writes a float: the shortest text that reads back as the
// same float, with at least one digit after the full stop ("12.508333", "12.0"), and from
// 10^7 up or below 10^-3 in Java's scientific form ("5.0E-4", "1.2345678E7").
std::string JavaFloatText(float value);

// The time of day, key 20's text, gameSeconds after the start: kClockStartHours on, round
// the clock.
std::string TimeOfDay(double gameSeconds);

// A flight over time; it repeats once it has run its length.
class Profile {
public:
    // The built-in flight: taxi, take-off roll with a pause of the game in it, cruise, gun
    // bursts (both triggers, 0.3 to 2 s presses, some overlapping), a hard landing and a
    // stretch of menu silence. Its aircraft has two engines, off at the start, idle while it
    // taxis, at full power for the take-off, then at cruise, idle after the landing and off
    // before the menu; its gear goes up after the take-off and down before the landing.
    static Profile Builtin();
    // From CSV lines "seconds,shake[,trigger0,trigger1]"; a shake field "silent" is menu
    // silence, an empty one leaves key 54 out. Lines starting with "#" are comments. A header
    // line that names one of the engines' or the gear's columns (ProfileColumnNamed) names
    // every column after the shake: then they can be given too, empty fields and the fields a
    // line ends before left out. Throws std::runtime_error naming the bad line.
    static Profile FromCsv(std::string_view text);

    // What the simulator says the given seconds into the flight, its clock included: the
    // clock runs with the flight and stands still in the built-in flight's pause.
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

// The flight's clock. The built-in flight starts at the first request, so that a pilot who
// starts the program a while after devlink-sim (reading README.txt, answering the file
// chooser) meets the flight from its start; with startNow, or with a profile, it starts with
// devlink-sim.
class FlightClock {
public:
    explicit FlightClock(bool atFirstRequest) : waiting_(atFirstRequest) {}
    // A request came in, elapsedS seconds after devlink-sim started.
    void Requested(double elapsedS);
    // Seconds into the flight at elapsedS: 0 until it has started.
    double At(double elapsedS) const;

private:
    bool waiting_;
    double startS_ = 0;
};

// A console is 80 columns wide; a line filling all of them would leave an empty one after it.
inline constexpr size_t kConsoleWidth = 79;

// The text in lines of at most width characters, broken at spaces, each ending in "\n". A
// word longer than width stays whole on a line of its own.
std::string WrapText(std::string_view text, size_t width = kConsoleWidth);

// What a profile's column after the shake carries: a trigger, the number of engines, an
// engine's rpm or a gear leg's position (index: the engine's, or the leg's in Sample::gear).
struct ProfileColumn {
    enum class Kind { kTrigger0, kTrigger1, kEngines, kRpm, kGear };
    Kind kind;
    size_t index = 0;
    bool operator==(const ProfileColumn&) const = default;
};
// The column a header names: "trigger0", "trigger1", "engines", "rpm0" to "rpm99",
// "gear_left", "gear_right" or "gear_centre", without regard to case; nothing for another name.
std::optional<ProfileColumn> ProfileColumnNamed(std::string_view name);

// The items of a read request ("R/54/180/182", "R/28/64\0"), or nothing when it is not one.
std::optional<std::vector<std::string>> ParseRequest(std::string_view datagram);

// An item of a request split at its first backslash: the key, and the value after it (an
// engine's index) if it has one.
struct RequestItem {
    std::string_view key;
    std::optional<std::string_view> value;
};
RequestItem SplitItem(std::string_view item);

// The engine an index value names: plain decimal digits, no sign, no leading zero.
std::optional<size_t> EngineIndex(std::string_view value);

// "A" and a group for each item asked for that the simulator can read, in the order asked:
// "/key\value", or for an item with an index "/key\index\value" ("/64\0\2450.0").
// Unknown keys, an index on a key that takes none and key 64 without one, or with one for an
// engine the sample has no rpm of, get no group.
std::string BuildReply(const std::vector<std::string>& keys, const Sample& sample);

// The reply of a simulator in online play: the instrument readings (keys 54, 56 to 60 and 64)
// are left out, and a request none of whose keys can then be read gets no reply at all.
std::optional<std::string> BuildOnlineReply(const std::vector<std::string>& keys, Sample sample);

// The shake value of the n-th benchmark reply: 0.30 up to 0.99, then round again. Each one
// asks for a level other than the one before it, and none is low enough to pause the effect.
std::string BenchShake(long n);

// The benchmark's triggers, ms after the start: trigger 0 held for kBenchPressMs, then released
// for as long, from kBenchPressMs on; trigger 1 the same, kBenchTriggerOffsetMs later, so that
// no two changes come together and each can be timed on its own. 307 ms is no whole number of
// frames at 30, 60 or 144 frames a second: against a frame loop the changes fall all over a
// frame, as a pilot's do, instead of always at its end.
inline constexpr double kBenchPressMs = 307;
inline constexpr double kBenchTriggerOffsetMs = 150;
bool BenchTriggerHeld(int trigger, double ms);
// The first moment after atMs at which a benchmark trigger changes.
double NextBenchTriggerChange(double atMs);

// How late answers go out: every one by slowMs, every lateEvery-th one (the lateEvery-th,
// twice that, ...) by lateMs more, and each by a random jitter of 0 to jitterMs more. With
// frameFps, as from a game's frame loop, an answer then waits for the end of the frame it fell
// in: all taken in during one frame go out together at its end.
struct DelayOptions {
    double slowMs = 0;
    long lateEvery = 0;  // 0: none is held back
    double lateMs = 0;
    double jitterMs = 0;
    unsigned seed = 1;
    int frameFps = 0;  // 0: no frames
};

// The run's clock against the flight's: the flight stands still for pauseFor seconds from
// pauseAt seconds into the run (pauseFor 0: no pause), and runs timeScale times as fast as the
// run's clock otherwise, as the game's time acceleration or slow motion do. With a tick, the
// game moves in steps of that many seconds of its time, as a game that advances once a tick.
struct GameTime {
    double pauseAt = 0;
    double pauseFor = 0;
    double timeScale = 1;
    double tick = 0;  // 0: smoothly
};
// The flight's seconds at runSeconds into the run.
double FlightSeconds(const GameTime& time, double runSeconds);
// "AT:FOR" of --pause: seconds, AT at least 0, FOR more than 0; nothing otherwise.
std::optional<GameTime> ParsePause(std::string_view text);

// "N:MS" of --late-every; nothing when it is not of that form with N >= 1 and MS >= 0.
std::optional<DelayOptions> ParseLateEvery(std::string_view text);

// The end of the frame that the moment atMs falls in, frames being 1000/fps ms long from the
// simulator's start. A moment on a boundary opens a frame, so it waits a whole one.
double FrameEnd(double atMs, int fps);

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

// A stream of datagrams to the requester: a stranger's reply-like ones from a port of its
// own, or, fromOwnPort, short ones from the port the requests come in on, which a requester
// connected to the simulator takes in like its answers.
struct FloodOptions {
    long rate = -1;            // datagrams a second; 0: as fast as it can; below 0: no stream
    double forSeconds = 0;     // 0: to the end of the run
    bool fromOwnPort = false;  // from the simulator's own address and port
};

// What the stranger's stream sends: a reply's shape, which the program must drop for its
// sender.
inline constexpr std::string_view kFloodDatagram = "A/54\\0.99";
// What the stream from the simulator's own port sends: two bytes, which no program takes for
// a reply, so that the answers among them are the values it plays.
inline constexpr std::string_view kOwnFloodDatagram = "A/";
// How many the unlimited stream sends between looks at the clock and the stop flag.
inline constexpr long kFloodBatch = 64;

// How many datagrams are due elapsedS seconds into the stream with sent gone already: the
// first at once, then rate a second; none once it has run its time.
long FloodDue(const FloodOptions& flood, double elapsedS, long sent);
bool FloodOver(const FloodOptions& flood, double elapsedS);

// 127.0.0.0/8, the address in host byte order: the only requesters the stream may target.
bool IsLoopback(std::uint32_t address);

struct Options {
    int port = 0;  // 0: from conf, else both ports of ListenPorts
    std::optional<std::string> conf;
    std::string bind = "127.0.0.1";
    std::string profile;
    bool silent = false, noShake = false, malformed = false, huge = false;
    bool secondSender = false, quiet = false, bench = false, help = false;
    bool online = false;         // replies as in online play: no instrument readings
    bool benchTriggers = false;  // the triggers of BenchTriggerHeld in place of the flight's
    bool startNow = false;       // the built-in flight from the start, not the first request
    double duration = 0;         // seconds; 0: until interrupted
    std::string log;
    DelayOptions delays;
    double twiceMs = -1;  // below 0: each request answered once
    FloodOptions flood;
    GameTime time;
};

// The command line after the program's name. Throws std::invalid_argument saying what is
// wrong with it.
Options ParseOptions(const std::vector<std::string>& arguments);

// "port" from the [DeviceLink] section of a conf.ini text; 21200 when missing or invalid.
int PortFromConf(std::string_view confText);

// The ports to answer on: the one given (port > 0), else the one a conf.ini names. With
// neither, both ports qvDevLink.exe asks on when nobody set one: 21100 when it found no
// conf.ini (the chooser cancelled) and 21200, the port it writes into a conf.ini that has none.
std::vector<int> ListenPorts(int port, const std::optional<std::string>& confText);

}  // namespace devlink_sim
