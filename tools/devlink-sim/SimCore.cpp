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

std::string Value(double shake) {
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", std::clamp(shake, 0.0, 1.0));
    return text;
}

std::string_view Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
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
    } else if (t < 38) {  // gun bursts: half a second on, one off
        const bool firing = std::fmod(t - 30, 1.5) < 0.5;
        s.shake = Value(firing ? 0.7 + 0.1 * wobble : 0.02);
        s.trigger0 = firing ? "1" : "0";
        s.trigger1 = s.trigger0;
    } else if (t < 44) {  // approach and a hard landing, then the roll-out
        s.shake = Value(t < 42 ? 0.03 : t < 42.4 ? 1.0 : std::max(0.0, 0.5 - (t - 42.4) * 0.3));
    } else {  // back in the menu: the simulator does not answer
        s.silent = true;
    }
    return s;
}

constexpr double kBuiltinLength = 50;

}  // namespace

Profile Profile::Builtin() {
    Profile p;
    p.builtin_ = true;
    p.length_ = kBuiltinLength;
    return p;
}

Profile Profile::FromCsv(std::string_view text) {
    Profile p;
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
                continue;  // a header line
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
        if (fields.size() > 2) {
            s.trigger0 = fields[2];
        }
        if (fields.size() > 3) {
            s.trigger1 = fields[3];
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
    const double t = length_ > 0 ? std::fmod(std::max(seconds, 0.0), length_) : 0;
    if (builtin_) {
        return BuiltinAt(t);
    }
    // The last sample at or before t holds until the next.
    auto next = std::upper_bound(points_.begin(), points_.end(), t,
                                 [](double time, const Point& p) { return time < p.time; });
    return next == points_.begin() ? points_.front().sample : std::prev(next)->sample;
}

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

std::string BuildReply(const std::vector<std::string>& keys, const Sample& sample) {
    std::string reply = "A";
    for (const std::string& key : keys) {
        const std::string* value = nullptr;
        if (key == "54" && sample.shake) {
            value = &*sample.shake;
        } else if (key == "180") {
            value = &sample.trigger0;
        } else if (key == "182") {
            value = &sample.trigger1;
        }
        if (value) {
            reply += '/';
            reply += key;
            reply += '\\';
            reply += *value;
        }
    }
    return reply;
}

std::string BenchShake(long n) {
    constexpr long kFirst = 30, kCount = 70;  // hundredths
    const long hundredths = kFirst + (n % kCount + kCount) % kCount;
    char text[24];
    std::snprintf(text, sizeof text, "0.%02ld", hundredths);
    return text;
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
    if (every.ec != std::errc() || every.ptr != everyEnd || options.lateEvery < 1 ||
        ms.ec != std::errc() || ms.ptr != text.data() + text.size() || milliseconds < 0) {
        return std::nullopt;
    }
    options.lateMs = milliseconds;
    return options;
}

AnswerSchedule::AnswerSchedule(const DelayOptions& options)
    : options_(options), random_(options.seed) {}

double AnswerSchedule::DueAt(double nowMs) {
    ++answers_;
    double delay = options_.slowMs;
    if (options_.lateEvery > 0 && answers_ % options_.lateEvery == 0) {
        delay += options_.lateMs;
    }
    if (options_.jitterMs > 0) {
        random_ = random_ * 1103515245u + 12345u;  // a repeatable run for a given seed
        delay += options_.jitterMs * ((random_ >> 8) % 10001) / 10000.0;
    }
    lastDue_ = std::max(lastDue_, nowMs + delay);
    return lastDue_;
}

int PortFromConf(std::string_view confText) {
    std::istringstream in{std::string(confText)};
    bool inSection = false;
    for (std::string line; std::getline(in, line);) {
        const std::string_view trimmed = Trim(line);
        if (!trimmed.empty() && trimmed.front() == '[') {
            const size_t close = trimmed.find(']');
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
