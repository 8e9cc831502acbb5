#include "SimCore.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace devlink_sim {
namespace {

constexpr int kDefaultPort = 21200;
constexpr int kNoConfPort = 21100;  // qvDevLink.exe's port without a conf.ini

// The clamp keeps the text between 0.00 and 1.00, so it fits the buffer.
std::string Value(double shake) {
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", std::clamp(shake, 0.0, 1.0));
    return text;
}

// The result points into the caller's text and lives no longer than it. The carriage return is in
// the set because getline leaves it on lines with Windows endings.
std::string_view Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // Sizes go first: std::equal takes its length from a alone and would read past a shorter b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Presses of 0.3 to 2 s, as a pilot fires: each trigger alone, both together, and one pressed
// while the other is held.
struct GunBurst {
    // Seconds of the flight: from belongs to the press, to does not.
    double from, to;
    // Index into BuiltinAt's held array, so 0 or 1.
    int trigger;
};
constexpr GunBurst kGunBursts[] = {
    {30.0, 30.8, 0}, {30.4, 31.0, 1}, {31.6, 31.9, 0}, {32.5, 34.5, 0},
    {33.0, 33.5, 1}, {34.8, 35.2, 1}, {35.6, 36.4, 0}, {36.0, 37.5, 1},
};

// The built-in aircraft's two engines, each spun up from off at its own moment, at their
// own idle, full and cruise rpm (the second runs faster at cruise, so that the fastest is not
// always the same one).
struct Engine {
    double startAt, idle, full, cruise;
};
constexpr Engine kEngines[] = {{1.0, 700, 2700, 2300}, {2.0, 690, 2680, 2320}};

// A value that goes from point to point in straight lines, held before the first point and
// after the last.
struct RampPoint {
    double at, value;
};
double Ramp(const std::vector<RampPoint>& points, double t) {
    if (t <= points.front().at) {
        return points.front().value;
    }
    for (size_t i = 1; i < points.size(); ++i) {
        if (t < points[i].at) {
            const RampPoint& a = points[i - 1];
            const RampPoint& b = points[i];
            return a.value + (b.value - a.value) * (t - a.at) / (b.at - a.at);
        }
    }
    return points.back().value;
}

// Off, spun up in a second and idling while it taxis, full power from 8 s for the take-off
// roll, cruise from 18 s, idle after the landing at 42 s, and cut at 43 s: off before the menu.
double EngineRpm(const Engine& e, double t) {
    return Ramp({{e.startAt, 0},
                 {e.startAt + 1, e.idle},
                 {8, e.idle},
                 {9.5, e.full},
                 {18, e.full},
                 {19, e.cruise},
                 {42, e.cruise},
                 {42.6, e.idle},
                 {43, e.idle},
                 {43.6, 0}},
                t);
}

// Each leg travels in about 4 s, up after the lift-off (at 16 s) and down before the landing
// (at 42 s), between the gun bursts and the touch-down, a little apart from the others.
struct GearLeg {
    double upAt, downAt, travel;
};
constexpr GearLeg kGearLegs[] = {{16.5, 37.6, 4.0}, {16.7, 37.8, 4.0}, {16.5, 37.6, 3.5}};

double GearPosition(const GearLeg& leg, double t) {
    return Ramp(
        {{leg.upAt, 1}, {leg.upAt + leg.travel, 0}, {leg.downAt, 0}, {leg.downAt + leg.travel, 1}},
        t);
}

// The aircraft's engines and gear at t seconds into the built-in flight.
void BuiltinAircraft(double t, Sample& s) {
    s.engines = std::to_string(std::size(kEngines));
    for (const Engine& engine : kEngines) {
        s.rpm.push_back(JavaFloatText(static_cast<float>(EngineRpm(engine, t))));
    }
    for (size_t leg = 0; leg < std::size(kGearLegs); ++leg) {
        s.gear[leg] = JavaFloatText(static_cast<float>(GearPosition(kGearLegs[leg], t)));
    }
}

// The built-in flight, second by second; a smooth wobble on top keeps the level moving.
Sample BuiltinAt(double t) {
    Sample s;
    const double wobble = 0.5 + 0.5 * std::sin(t * 7.0);
    if (t < 8) {  // taxi: a light rumble
        s.shake = Value(0.06 + 0.06 * wobble);
    } else if (t < 18) {  // take-off roll: rising to lift-off, then smooth
        const double roll = (t - 8) / 10;
        s.shake = Value(roll < 0.8 ? 0.15 + 0.5 * roll + 0.1 * wobble : 0.01);
    } else if (t < 30) {  // cruise: calm air, below the threshold most of the time
        s.shake = Value(0.01 + 0.02 * wobble);
    } else if (t < 38) {  // gun bursts of both triggers, alone and overlapping
        bool held[2] = {false, false};
        for (const GunBurst& burst : kGunBursts) {
            held[burst.trigger] = held[burst.trigger] || (t >= burst.from && t < burst.to);
        }
        s.shake = Value(held[0] || held[1] ? 0.7 + 0.1 * wobble : 0.02);
        s.trigger0 = held[0] ? "1" : "0";
        s.trigger1 = held[1] ? "1" : "0";
    } else if (t < 44) {  // approach and a hard landing, then the roll-out
        s.shake = Value(t < 42 ? 0.03 : t < 42.4 ? 1.0 : std::max(0.0, 0.5 - (t - 42.4) * 0.3));
    } else {  // back in the menu: the simulator does not answer
        s.silent = true;
        return s;
    }
    BuiltinAircraft(t, s);
    return s;
}

constexpr double kBuiltinLength = 50;

// The built-in flight's clock, in seconds of game time at t seconds into a lap: it stands in
// the lap's pause.
double BuiltinClock(double lap, double t) {
    const double running = kBuiltinLength - kBuiltinPauseFor;
    // The clamp is 0 before the pause, grows with t during it, which holds the clock still, and
    // stays at the full pause afterwards. Each finished lap therefore adds its length less the
    // pause.
    return lap * running + t - std::clamp(t - kBuiltinPauseAt, 0.0, kBuiltinPauseFor);
}

}  // namespace

// Writes a finite float the way Java's Float.toString does: plain from 0.001 to below ten million,
// with an E outside that, and at least one digit after the point.
std::string JavaFloatText(float value) {
    // Zero would fail the 0.001 test below and come out as 0.0E0. It also compares equal to minus
    // zero, hence signbit.
    if (value == 0) {
        return std::signbit(value) ? "-0.0" : "0.0";
    }
    // The shortest digits that read back as the same float, and the power of ten of the first.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    std::string_view scientific(text, static_cast<size_t>(end.ptr - text));
    std::string sign;
    if (scientific.front() == '-') {
        sign = "-";
        scientific.remove_prefix(1);
    }
    const size_t e = scientific.find('e');
    std::string digits;
    for (const char c : scientific.substr(0, e)) {
        if (c != '.') {
            digits += c;
        }
    }
    // The exponent reads like +01 or -03; stoi accepts the plus sign, which from_chars would
    // refuse.
    const int exponent = std::stoi(std::string(scientific.substr(e + 1)));
    const float magnitude = std::fabs(value);
    if (magnitude >= 1e-3F && magnitude < 1e7F) {
        std::string whole, fraction;
        // 0.00125 has digits 125 and exponent -3: two zeros go in front, giving 0.00125.
        if (exponent < 0) {
            whole = "0";
            fraction = std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
        } else {
            const size_t wholeDigits = static_cast<size_t>(exponent) + 1;
            // Pads with zeros up to the point and cuts nothing. 12.5 (digits 125, exponent 1)
            // splits into 12 and 5; one million has the single digit 1 and grows to 1000000.
            digits.resize(std::max(digits.size(), wholeDigits), '0');
            whole = digits.substr(0, wholeDigits);
            fraction = digits.substr(wholeDigits);
        }
        return sign + whole + "." + (fraction.empty() ? "0" : fraction);
    }
    // 12500000 becomes 1.25E7, and ten million, with one digit, 1.0E7.
    const std::string rest = digits.size() > 1 ? digits.substr(1) : "0";
    return sign + digits.substr(0, 1) + "." + rest + "E" + std::to_string(exponent);
}

std::string TimeOfDay(double gameSeconds) {
    // Hours with a fraction, so 1800 s of game time add 0.5; fmod starts again from 0 at midnight.
    const double hours = std::fmod(kClockStartHours + gameSeconds / 3600, 24.0);
    return JavaFloatText(static_cast<float>(hours));
}

// points_ stays empty here; At tests builtin_ before it would look at them.
Profile Profile::Builtin() {
    Profile p;
    p.builtin_ = true;
    p.length_ = kBuiltinLength;
    return p;
}

namespace {

bool IsAircraftColumn(std::string_view name) {
    const std::optional<ProfileColumn> column = ProfileColumnNamed(name);
    return column && column->kind != ProfileColumn::Kind::kTrigger0 &&
           column->kind != ProfileColumn::Kind::kTrigger1;
}

// The columns after the shake as a header line names them, if it names one of the engines' or
// the gear's; a header that names none of them (a profile's of before) names nothing.
std::optional<std::vector<ProfileColumn>> HeaderColumns(const std::vector<std::string>& fields,
                                                        int number) {
    if (fields.size() < 3 || std::none_of(fields.begin() + 2, fields.end(), IsAircraftColumn)) {
        return std::nullopt;
    }
    const std::string where = "profile line " + std::to_string(number) + ": ";
    std::vector<ProfileColumn> columns;
    for (auto name = fields.begin() + 2; name != fields.end(); ++name) {
        const std::optional<ProfileColumn> column = ProfileColumnNamed(*name);
        if (!column) {
            throw std::runtime_error(where + "unknown column \"" + *name +
                                     "\" (known after seconds,shake: trigger0, trigger1, "
                                     "engines, rpm0 to rpm99, gear_left, gear_right, "
                                     "gear_centre)");
        }
        if (std::find(columns.begin(), columns.end(), *column) != columns.end()) {
            throw std::runtime_error(where + "column \"" + *name + "\" named twice");
        }
        columns.push_back(*column);
    }
    return columns;
}

}  // namespace

Profile Profile::FromCsv(std::string_view text) {
    Profile p;
    std::vector<ProfileColumn> columns = {{ProfileColumn::Kind::kTrigger0},
                                          {ProfileColumn::Kind::kTrigger1}};
    std::istringstream in{std::string(text)};
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        const std::string_view trimmed = Trim(line);
        if (trimmed.empty() || trimmed.front() == '#') {
            continue;
        }
        std::vector<std::string> fields;
        for (std::string_view rest = trimmed;;) {
            const size_t comma = rest.find(',');
            fields.emplace_back(Trim(rest.substr(0, comma)));
            if (comma == std::string_view::npos) {
                break;
            }
            rest = rest.substr(comma + 1);
        }
        double time = 0;
        const std::string& first = fields.empty() ? std::string() : fields[0];
        const auto [end, error] = std::from_chars(first.data(), first.data() + first.size(), time);
        if (fields.size() < 2 || error != std::errc() || end != first.data() + first.size() ||
            (!p.points_.empty() && time < p.points_.back().time)) {
            if (p.points_.empty() && error != std::errc()) {
                // A header line; one that names the engines or the gear names every column.
                columns = HeaderColumns(fields, number).value_or(columns);
                continue;
            }
            throw std::runtime_error("profile line " + std::to_string(number) + ": \"" + line +
                                     "\" (expected seconds,shake[,trigger0,trigger1])");
        }
        Sample s;
        if (fields[1] == "silent") {
            s.silent = true;
        } else if (!fields[1].empty()) {
            s.shake = fields[1];
        }
        // Without a column of its own, key 28 counts the engines given an rpm column.
        bool enginesGiven = false;
        for (const ProfileColumn& column : columns) {
            enginesGiven = enginesGiven || column.kind == ProfileColumn::Kind::kEngines;
            if (column.kind == ProfileColumn::Kind::kRpm) {
                s.rpm.resize(std::max(s.rpm.size(), column.index + 1));
            }
        }
        if (!enginesGiven && !s.rpm.empty()) {
            s.engines = std::to_string(s.rpm.size());
        }
        for (size_t i = 2; i < fields.size() && i - 2 < columns.size(); ++i) {
            const ProfileColumn& column = columns[i - 2];
            switch (column.kind) {
                case ProfileColumn::Kind::kTrigger0:
                    s.trigger0 = fields[i];
                    break;
                case ProfileColumn::Kind::kTrigger1:
                    s.trigger1 = fields[i];
                    break;
                case ProfileColumn::Kind::kEngines:
                    s.engines = fields[i];
                    break;
                case ProfileColumn::Kind::kRpm:
                    s.rpm[column.index] = fields[i];
                    break;
                case ProfileColumn::Kind::kGear:
                    s.gear[column.index] = fields[i];
                    break;
            }
        }
        p.points_.push_back({time, s});
    }
    if (p.points_.empty()) {
        throw std::runtime_error("profile has no samples");
    }
    // One second past the last sample, so the last one is heard before the repeat.
    p.length_ = p.points_.back().time + 1;
    return p;
}

Sample Profile::At(double seconds) const {
    seconds = std::max(seconds, 0.0);
    // Repeats the profile. Negative sample times can make the length zero or less, and then t
    // stays at 0.
    const double t = length_ > 0 ? std::fmod(seconds, length_) : 0;
    if (builtin_) {
        const bool paused = t >= kBuiltinPauseAt && t < kBuiltinPauseAt + kBuiltinPauseFor;
        // The pause freezes the sample, but t runs on underneath: afterwards the flight resumes at
        // t, not where it stopped, so the lap keeps its length.
        Sample sample = BuiltinAt(paused ? kBuiltinPauseAt : t);
        sample.clock = TimeOfDay(BuiltinClock(std::floor(seconds / length_), t));
        return sample;
    }
    // The last sample at or before t holds until the next.
    auto next = std::upper_bound(points_.begin(), points_.end(), t,
                                 [](double time, const Point& p) { return time < p.time; });
    // Before the first point its sample is used already. With points at 0 and 5, t = 4.9 takes the
    // first and t = 5 the second.
    Sample sample = next == points_.begin() ? points_.front().sample : std::prev(next)->sample;
    // Uses seconds rather than t, so the clock runs on when the samples start over.
    sample.clock = TimeOfDay(seconds);
    return sample;
}

// The first request fixes the start of the flight and later calls change nothing. elapsedS must be
// on the same time base as in At.
void FlightClock::Requested(double elapsedS) {
    if (waiting_) {
        waiting_ = false;
        startS_ = elapsedS;
    }
}

double FlightClock::At(double elapsedS) const {
    // Before that request the flight stands at its first moment.
    return waiting_ ? 0 : std::max(elapsedS - startS_, 0.0);
}

// Fills each line greedily. Runs of spaces shrink to one, a word longer than width gets a line to
// itself uncut, and the result ends in a line break even for empty text.
std::string WrapText(std::string_view text, size_t width) {
    std::string wrapped;
    size_t lineLength = 0;
    while (!text.empty()) {
        const size_t wordEnd = std::min(text.find(' '), text.size());
        const std::string_view word = text.substr(0, wordEnd);
        // The last word has no space after it; min keeps the prefix within the text.
        text.remove_prefix(std::min(wordEnd + 1, text.size()));
        if (word.empty()) {
            continue;
        }
        // The 1 is the joining space: at width 10, words of 5 and 4 letters share a line, 5 and 5
        // do not.
        if (lineLength > 0 && lineLength + 1 + word.size() > width) {
            wrapped += '\n';
            lineLength = 0;
        }
        if (lineLength > 0) {
            wrapped += ' ';
            ++lineLength;
        }
        wrapped += word;
        lineLength += word.size();
    }
    return wrapped + '\n';
}

// R/54/180 gives the keys 54 and 180. R/ alone is a valid request with no keys, and a slash at the
// end adds none, but a doubled slash gives an empty key. Anything without the R/ start yields
// nothing.
std::optional<std::vector<std::string>> ParseRequest(std::string_view datagram) {
    if (datagram.size() < 2 || datagram[0] != 'R' || datagram[1] != '/') {
        return std::nullopt;
    }
    std::vector<std::string> keys;
    std::string_view rest = datagram.substr(2);
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        keys.emplace_back(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    return keys;
}

RequestItem SplitItem(std::string_view item) {
    const size_t backslash = item.find('\\');
    if (backslash == std::string_view::npos) {
        return {item, std::nullopt};
    }
    return {item.substr(0, backslash), item.substr(backslash + 1)};
}

std::optional<size_t> EngineIndex(std::string_view value) {
    size_t index = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), index);
    if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
        (value.size() > 1 && value.front() == '0')) {
        return std::nullopt;
    }
    return index;
}

std::optional<ProfileColumn> ProfileColumnNamed(std::string_view name) {
    using Kind = ProfileColumn::Kind;
    constexpr std::string_view kLegs[] = {"gear_left", "gear_right", "gear_centre"};
    for (size_t leg = 0; leg < std::size(kLegs); ++leg) {
        if (EqualsNoCase(name, kLegs[leg])) {
            return ProfileColumn{Kind::kGear, leg};
        }
    }
    if (EqualsNoCase(name, "trigger0")) {
        return ProfileColumn{Kind::kTrigger0};
    }
    if (EqualsNoCase(name, "trigger1")) {
        return ProfileColumn{Kind::kTrigger1};
    }
    if (EqualsNoCase(name, "engines")) {
        return ProfileColumn{Kind::kEngines};
    }
    if (name.size() > 3 && EqualsNoCase(name.substr(0, 3), "rpm")) {
        const std::optional<size_t> engine = EngineIndex(name.substr(3));
        if (engine && *engine < 100) {
            return ProfileColumn{Kind::kRpm, *engine};
        }
    }
    return std::nullopt;
}

namespace {

// The sample's value for an item of a request, or nothing when it cannot be read.
const std::string* ValueOf(std::string_view item, const Sample& sample) {
    // A text that may be empty: then the simulator cannot read it now.
    const auto known = [](const std::string& text) { return text.empty() ? nullptr : &text; };
    const auto [key, value] = SplitItem(item);
    if (value) {
        // Only an engine's key takes an index.
        const std::optional<size_t> engine = key == kRpmKey ? EngineIndex(*value) : std::nullopt;
        return engine && *engine < sample.rpm.size() ? known(sample.rpm[*engine]) : nullptr;
    }
    if (key == "54") {
        return sample.shake ? &*sample.shake : nullptr;
    }
    if (key == "180") {
        return &sample.trigger0;
    }
    if (key == "182") {
        return &sample.trigger1;
    }
    if (key == "20") {
        return known(sample.clock);
    }
    if (key == "28") {
        return known(sample.engines);
    }
    const auto leg = std::find(std::begin(kGearKeys), std::end(kGearKeys), key);
    return leg == std::end(kGearKeys)
               ? nullptr
               : known(sample.gear[static_cast<size_t>(leg - std::begin(kGearKeys))]);
}

}  // namespace

std::string BuildReply(const std::vector<std::string>& keys, const Sample& sample) {
    std::string reply = "A";
    for (const std::string& key : keys) {
        if (const std::string* value = ValueOf(key, sample)) {
            reply += '/';
            reply += key;
            reply += '\\';
            reply += *value;
        }
    }
    return reply;
}

std::optional<std::string> BuildOnlineReply(const std::vector<std::string>& keys, Sample sample) {
    // The instrument readings are disabled while playing over the net.
    sample.shake.reset();
    sample.rpm.clear();
    sample.gear = {};
    std::string reply = BuildReply(keys, sample);
    if (reply == "A") {
        return std::nullopt;
    }
    return reply;
}

bool BenchTriggerHeld(int trigger, double ms) {
    const double phase = ms - trigger * kBenchTriggerOffsetMs;
    // Each cycle is one press length released, then one held; trigger 1 runs the offset behind. If
    // the press were 100 ms and the offset 30, trigger 1 would first be held from 130 to 230.
    return phase >= 0 && std::fmod(phase, 2 * kBenchPressMs) >= kBenchPressMs;
}

double NextBenchTriggerChange(double atMs) {
    // Each trigger changes every kBenchPressMs from its first press on.
    double next = INFINITY;
    for (int trigger = 0; trigger < 2; ++trigger) {
        const double offset = trigger * kBenchTriggerOffsetMs;
        // Floor plus one gives a change strictly after atMs, so asking at the moment of a change
        // finds the following one. At least 1, because the start of a trigger's first cycle
        // changes nothing: it begins released.
        const double changes = std::max(1.0, std::floor((atMs - offset) / kBenchPressMs) + 1);
        next = std::min(next, offset + changes * kBenchPressMs);
    }
    return next;
}

std::string BenchShake(long n) {
    constexpr long kFirst = 30, kCount = 70;  // hundredths
    // The remainder of a negative n is negative, so kCount is added and the remainder taken again:
    // -1 gives 0.99, 0 gives 0.30, and 70 is back at 0.30. Neighbouring n differ in their text.
    const long hundredths = kFirst + (n % kCount + kCount) % kCount;
    char text[24];
    std::snprintf(text, sizeof text, "0.%02ld", hundredths);
    return text;
}

double FlightSeconds(const GameTime& time, double runSeconds) {
    const double paused = std::clamp(runSeconds - time.pauseAt, 0.0, time.pauseFor);
    const double seconds = (runSeconds - paused) * time.timeScale;
    return time.tick > 0 ? std::floor(seconds / time.tick) * time.tick : seconds;
}

std::optional<GameTime> ParsePause(std::string_view text) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    // Copies, because strtod needs a terminating zero.
    const std::string at(text.substr(0, colon)), duration(text.substr(colon + 1));
    char* atEnd = nullptr;
    char* forEnd = nullptr;
    GameTime time;
    time.pauseAt = std::strtod(at.c_str(), &atEnd);
    time.pauseFor = std::strtod(duration.c_str(), &forEnd);
    // Empty parts need their own test, since strtod turns them into 0 without complaint. The
    // negated ranges also refuse NaN, which strtod accepts.
    if (at.empty() || duration.empty() || *atEnd != '\0' || *forEnd != '\0' ||
        !(time.pauseAt >= 0 && time.pauseAt <= 1e9) ||
        !(time.pauseFor > 0 && time.pauseFor <= 1e9)) {
        return std::nullopt;
    }
    return time;
}

std::optional<DelayOptions> ParseLateEvery(std::string_view text) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    DelayOptions options;
    const char* everyEnd = text.data() + colon;
    const auto every = std::from_chars(text.data(), everyEnd, options.lateEvery);
    int milliseconds = -1;
    const auto ms = std::from_chars(everyEnd + 1, text.data() + text.size(), milliseconds);
    // Both numbers must fill their side of the colon: 5:200 passes, 5x:200 and 5:200ms do not.
    if (every.ec != std::errc() || every.ptr != everyEnd || options.lateEvery < 1 ||
        ms.ec != std::errc() || ms.ptr != text.data() + text.size() || milliseconds < 0) {
        return std::nullopt;
    }
    options.lateMs = milliseconds;
    return options;
}

AnswerSchedule::AnswerSchedule(const DelayOptions& options)
    : options_(options), random_(options.seed) {}

// Call once for each answer, in order: every call counts an answer and may draw a random number,
// so an extra one shifts the late answers and the jitter.
double AnswerSchedule::DueAt(double nowMs) {
    ++answers_;
    double delay = options_.slowMs;
    if (options_.lateEvery > 0 && answers_ % options_.lateEvery == 0) {
        delay += options_.lateMs;
    }
    if (options_.jitterMs > 0) {
        random_ = random_ * 1103515245u + 12345u;  // a repeatable run for a given seed
        // The low bits of such a generator repeat quickly, so they are shifted out. The quotient
        // runs from 0 to 1 inclusive, so jitter adds up to jitterMs.
        delay += options_.jitterMs * ((random_ >> 8) % 10001) / 10000.0;
    }
    double due = nowMs + delay;
    if (options_.frameFps > 0) {
        // Comes after the delays, so that a delayed answer still leaves at the end of a frame.
        due = FrameEnd(due, options_.frameFps);
    }
    // An answer may not overtake the one before: if that is due at 300, one worked out for 120
    // waits until 300 too.
    lastDue_ = std::max(lastDue_, due);
    return lastDue_;
}

// The end lies strictly after atMs: at 50 fps, 19 ms gives 20 and 20 ms gives 40. fps must be
// above 0.
double FrameEnd(double atMs, int fps) {
    // Counted in frames, not by adding up periods, so that 1000/fps never drifts.
    const double frame = std::floor(atMs * fps / 1000) + 1;
    return frame * 1000 / fps;
}

long FloodDue(const FloodOptions& flood, double elapsedS, long sent) {
    // A negative rate means no flood, because 0 stands for as fast as possible.
    if (flood.rate < 0 || FloodOver(flood, elapsedS)) {
        return 0;
    }
    if (flood.rate == 0) {
        return kFloodBatch;
    }
    // Counted from the start, so a late call catches up; the 1 sends the first at once. At 100 a
    // second, 0.5 s makes 51 due, and with 48 sent 3 remain.
    const long due = static_cast<long>(std::floor(elapsedS * flood.rate)) + 1;
    return std::max(0L, due - sent);
}

bool FloodOver(const FloodOptions& flood, double elapsedS) {
    // forSeconds of 0 or less means the flood has no end.
    return flood.forSeconds > 0 && elapsedS >= flood.forSeconds;
}

bool IsLoopback(std::uint32_t address) {
    // Expects host byte order, with the first octet in the top eight bits; the whole 127 block
    // counts.
    return (address >> 24) == 127;
}

namespace {

// A decimal number from low to high, a whole one if asked, or nothing.
std::optional<double> Number(std::string_view text, double low, double high, bool whole) {
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    if (copy.empty() || *end != '\0' || !(value >= low && value <= high) ||
        (whole && value != std::floor(value))) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

Options ParseOptions(const std::vector<std::string>& arguments) {
    Options o;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        auto next = [&]() -> const std::string& {
            if (i + 1 >= arguments.size()) {
                throw std::invalid_argument(arg + " needs a value");
            }
            return arguments[++i];
        };
        auto number = [&](double low, double high, bool whole, const std::string& takes) {
            const auto value = Number(next(), low, high, whole);
            if (!value) {
                throw std::invalid_argument(arg + " takes " + takes);
            }
            return *value;
        };
        auto milliseconds = [&] { return number(0, 60000, false, "milliseconds, 0 to 60000"); };
        if (arg == "--port") {
            o.port = static_cast<int>(number(1, 65535, true, "1 to 65535"));
        } else if (arg == "--conf") {
            o.conf = next();
        } else if (arg == "--bind") {
            o.bind = next();
        } else if (arg == "--profile") {
            o.profile = next();
        } else if (arg == "--silent") {
            o.silent = true;
        } else if (arg == "--no-shake") {
            o.noShake = true;
        } else if (arg == "--malformed") {
            o.malformed = true;
        } else if (arg == "--huge") {
            o.huge = true;
        } else if (arg == "--second-sender") {
            o.secondSender = true;
        } else if (arg == "--slow") {
            o.delays.slowMs = milliseconds();
        } else if (arg == "--jitter") {
            o.delays.jitterMs = milliseconds();
        } else if (arg == "--seed") {
            o.delays.seed = static_cast<unsigned>(number(0, 4294967295.0, true, "0 to 4294967295"));
        } else if (arg == "--late-every") {
            const auto late = ParseLateEvery(next());
            if (!late) {
                throw std::invalid_argument("--late-every takes N:MS, N at least 1");
            }
            o.delays.lateEvery = late->lateEvery;
            o.delays.lateMs = late->lateMs;
        } else if (arg == "--frame-fps") {
            o.delays.frameFps =
                static_cast<int>(number(1, 1000, true, "frames a second, 1 to 1000"));
        } else if (arg == "--twice") {
            o.twiceMs = milliseconds();
        } else if (arg == "--flood") {
            o.flood.rate = static_cast<long>(
                number(0, 1000000, true, "datagrams a second, 0 (as fast as it can) to 1000000"));
        } else if (arg == "--flood-for") {
            o.flood.forSeconds = number(0.001, 86400, false, "seconds, 0.001 to 86400");
        } else if (arg == "--flood-own") {
            o.flood.fromOwnPort = true;
        } else if (arg == "--pause") {
            const auto pause = ParsePause(next());
            if (!pause) {
                throw std::invalid_argument("--pause takes AT:FOR, seconds, FOR more than 0");
            }
            o.time.pauseAt = pause->pauseAt;
            o.time.pauseFor = pause->pauseFor;
        } else if (arg == "--time-scale") {
            o.time.timeScale = number(0.01, 100, false, "a factor, 0.01 to 100");
        } else if (arg == "--game-tick") {
            o.time.tick = number(1, 1000, false, "milliseconds, 1 to 1000") / 1000;
        } else if (arg == "--bench") {
            o.bench = true;
        } else if (arg == "--online") {
            o.online = true;
        } else if (arg == "--bench-triggers") {
            o.benchTriggers = true;
        } else if (arg == "--start-now") {
            o.startNow = true;
        } else if (arg == "--log") {
            o.log = next();
        } else if (arg == "--duration") {
            o.duration = number(0, 1e9, false, "seconds, 0 (no end) or more");
        } else if (arg == "--quiet") {
            o.quiet = true;
        } else if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else {
            throw std::invalid_argument("unknown option " + arg);
        }
    }
    if (o.flood.forSeconds > 0 && o.flood.rate < 0) {
        throw std::invalid_argument("--flood-for needs --flood");
    }
    if (o.flood.fromOwnPort && o.flood.rate < 0) {
        throw std::invalid_argument("--flood-own needs --flood");
    }
    return o;
}

// The first port key in a DeviceLink section decides. If its value is no whole number from 1 to
// 65535, the default is returned and the search ends.
int PortFromConf(std::string_view confText) {
    std::istringstream in{std::string(confText)};
    bool inSection = false;
    for (std::string line; std::getline(in, line);) {
        const std::string_view trimmed = Trim(line);
        if (!trimmed.empty() && trimmed.front() == '[') {
            const size_t close = trimmed.find(']');
            // A bracket line without its closing bracket also ends the section.
            inSection = close != std::string_view::npos &&
                        EqualsNoCase(Trim(trimmed.substr(1, close - 1)), "DeviceLink");
            continue;
        }
        const size_t equals = trimmed.find('=');
        if (!inSection || equals == std::string_view::npos ||
            !EqualsNoCase(Trim(trimmed.substr(0, equals)), "port")) {
            continue;
        }
        const std::string_view value = Trim(trimmed.substr(equals + 1));
        int port = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
        if (error == std::errc() && end == value.data() + value.size() && port > 0 &&
            port <= 65535) {
            return port;
        }
        return kDefaultPort;
    }
    return kDefaultPort;
}

// A port above 0 wins over the configuration text, and that text over the built-in pair. With
// neither, both known ports are listened on.
std::vector<int> ListenPorts(int port, const std::optional<std::string>& confText) {
    if (port > 0) {
        return {port};
    }
    if (confText) {
        return {PortFromConf(*confText)};
    }
    return {kNoConfPort, kDefaultPort};
}

}  // namespace devlink_sim
