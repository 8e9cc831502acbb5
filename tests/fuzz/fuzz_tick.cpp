// libFuzzer target: the shake controller against random runs of ticks, arrivals, failed reads
// and ends of waits, compared call by call and label by label with a model of its tables
// written here on its own. Every answer carries its number in its value's last digits, so
// the fuzzer also checks freshness: no value is ever shown after a newer one.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "link/ShakeController.h"
#include "link/ShakeLevel.h"

namespace {

using namespace tremblet;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "controller and model differ: %s\n", what);
    std::abort();
}

// Reads the fuzzer's bytes as a script of events.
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
const char* const kValues[] = {"0.00", "0.01", "0.015", "0.02",  "0.35",          "0.36",
                               "0.40", ".",    "5.",    "1.2.3", "99999999999.99"};

struct Trace {
    std::vector<std::string> calls;
    std::string label10 = "-", label7 = "-";
    unsigned interval = kFastInterval;
    bool enabled = true;
    int closes = 0;
};

class TracingCape : public ShakeCape {
public:
    explicit TracingCape(Trace& trace) : trace_(trace) {}
    void qvPlayEffect(int32_t effect, int32_t repeat) override {
        trace_.calls.push_back("play " + std::to_string(effect) + " " + std::to_string(repeat));
    }
    void qvStopEffect(int32_t effect) override {
        trace_.calls.push_back("stop " + std::to_string(effect));
    }
    void qvSetEffectLevel(int32_t effect, int32_t level) override {
        trace_.calls.push_back("level " + std::to_string(effect) + " " + std::to_string(level));
    }

private:
    Trace& trace_;
};

class TracingView : public ShakeView {
public:
    explicit TracingView(Trace& trace) : trace_(trace) {}
    void SetStatusText(std::string_view text) override { trace_.label10 = text; }
    void SetLevelText(std::string_view text) override { trace_.label7 = text; }
    void SetTimerEnabled(bool on) override { trace_.enabled = on; }
    void SetTimerInterval(unsigned ms) override { trace_.interval = ms; }
    void Close() override { ++trace_.closes; }

private:
    Trace& trace_;
};

class ScriptedLink : public DatagramLink {
public:
    void Send(std::string_view) override {
        if (failNext) {
            throw std::runtime_error("send");
        }
        ++sends;
    }
    bool failNext = false;
    int sends = 0;
};

// The tables, restated: what each event does to the poll rate, the effect, the last level,
// the pending request, the wait and the reply timing.
class Model {
public:
    explicit Model(Trace& trace) : t_(trace) {}

    void Tick(bool sendFails) {
        t_.enabled = true;
        if (waitOpen_) {
            WaitEnd();
        }
        if (pending_) {
            waitOpen_ = true;
            return;
        }
        pending_ = true;
        if (sendFails) {
            t_.label10 = "Try to read data...";
            Silence();
            return;
        }
        ++sends;
        waitOpen_ = true;
    }

    void Arrive(const std::vector<std::string>& datagrams, bool readFailed) {
        const std::string* reply = nullptr;
        for (const std::string& d : datagrams) {
            if (d.size() > 2) {
                reply = &d;
            }
        }
        if (!reply) {
            if (readFailed && waitOpen_) {
                t_.label10 = "Try to read data...";
                Silence();
            }
            return;
        }
        if (waitOpen_) {
            waitOpen_ = answered_ = false;
            held_ = false;
        } else {
            answered_ = buffered_ = true;
            held_ = false;
        }
        Reply(*reply);
    }

    void WaitEnd() {
        if (!waitOpen_) {
            return;
        }
        waitOpen_ = false;
        if (answered_) {
            answered_ = false;
        } else if (buffered_ && !held_) {
            held_ = true;
            pending_ = false;
        } else {
            Silence();
        }
    }

    int sends = 0;
    bool pending_ = false;
    bool paused_ = false;
    uint32_t last_ = 0;

private:
    void Reply(const std::string& reply) {
        t_.label10 = "Reading...";
        std::string value;
        const size_t marker = reply.find("/54\\");
        if (marker != std::string::npos) {
            for (size_t i = marker + 4;
                 i < reply.size() &&
                 (reply[i] == '.' || std::isdigit(static_cast<unsigned char>(reply[i])));
                 ++i) {
                value += reply[i];
            }
        }
        const std::optional<double> number = ParseShakeValue(value);
        if (!number) {
            t_.label7 = "Shake level: --.--";
            if (!paused_) {
                t_.calls.push_back("stop 7");
                gap_ = true;
            }
        } else {
            pending_ = false;
            const int32_t level = ShakeLevel(*number);
            if (level < 2) {
                if (!paused_) {
                    t_.calls.push_back("stop 7");
                    t_.label7 = "Shake level: " + value;
                }
                paused_ = true;
                gap_ = false;
            } else {
                if (paused_) {
                    t_.calls.push_back("play 7 -1");
                }
                if (uint32_t(level) != last_ || (gap_ && !paused_)) {
                    last_ = uint32_t(level);
                    t_.calls.push_back("level 7 " + std::to_string(level));
                    t_.label7 = "Shake level: " + value;
                }
                paused_ = gap_ = false;
            }
        }
        t_.interval = kFastInterval;
    }

    void Silence() {
        pending_ = waitOpen_ = answered_ = buffered_ = held_ = false;
        if (t_.interval == kSlowInterval) {
            return;
        }
        t_.interval = kSlowInterval;
        t_.label7 = "Shake level: --.--";
        t_.calls.push_back("stop 7");
        if (!paused_) {
            gap_ = true;
        }
    }

    Trace& t_;
    bool waitOpen_ = false, answered_ = false, buffered_ = false, held_ = false;
    bool gap_ = true;  // nothing played yet: the first level is always passed
};

void Compare(const Trace& real, const Trace& model, const ShakeController& controller,
             const Model& m, const ScriptedLink& link) {
    if (real.calls != model.calls)
        Fail("cape calls");
    if (real.label10 != model.label10)
        Fail("Label10");
    if (real.label7 != model.label7)
        Fail("Label7");
    if (real.interval != model.interval)
        Fail("interval");
    if (real.enabled != model.enabled)
        Fail("timer enabled");
    if (controller.State().FPendingRequests.size() != (m.pending_ ? 1u : 0u))
        Fail("pending");
    if (controller.FShakePaused() != m.paused_)
        Fail("FShakePaused");
    if (controller.State().FLastLevel != m.last_)
        Fail("FLastLevel");
    if (link.sends != m.sends)
        Fail("sends");
}

// Behind each value: "000" and the answer's number in six digits, which changes no level.
std::string Numbered(const char* value, long answer) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%06ld", answer);
    return std::string(value) + "000" + digits;
}

// The number of the answer whose value Label7 shows, if it shows one.
std::optional<long> ShownAnswer(const std::string& label7) {
    constexpr std::string_view kPrefix = "Shake level: ";
    if (label7.rfind(kPrefix, 0) != 0 || label7 == "Shake level: --.--" ||
        label7.size() < kPrefix.size() + 6) {
        return std::nullopt;
    }
    return std::strtol(label7.c_str() + label7.size() - 6, nullptr, 10);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Script script(data, size);
    Trace real, expected;
    TracingCape cape(real);
    TracingView view(real);
    ScriptedLink link;
    ShakeController controller(link, view);
    controller.SetCape(&cape, 7);
    Model model(expected);

    long answers = 0;       // numbers the answers, oldest first
    long newestShown = -1;  // the newest answer whose value Label7 showed
    for (int step = 0; step < 200 && !script.Done(); ++step) {
        const uint8_t kind = script.Byte();
        switch (kind % 4) {
            case 0: {
                const bool sendFails = kind / 4 % 8 == 0;
                link.failNext = sendFails;
                controller.Timer1Timer();
                link.failNext = false;
                model.Tick(sendFails);
                break;
            }
            case 1: {
                // A burst of up to four datagrams: answers with a value, without one, junk.
                std::vector<std::string> datagrams;
                for (int n = kind / 4 % 5; n > 0; --n) {
                    const uint8_t what = script.Byte();
                    if (what % 8 == 0) {
                        datagrams.push_back(std::string(what / 8 % 3, 'A'));
                    } else if (what % 8 == 1) {
                        datagrams.push_back("A/180\\1/182\\0");
                    } else {
                        const char* value = kValues[what / 8 % std::size(kValues)];
                        datagrams.push_back("A/54\\" + Numbered(value, ++answers) + "/180\\0");
                    }
                }
                controller.OnArrival({datagrams, false});
                model.Arrive(datagrams, false);
                break;
            }
            case 2:
                controller.OnArrival({{}, true});
                model.Arrive({}, true);
                break;
            case 3:
                controller.OnWaitEnd();
                model.WaitEnd();
                break;
        }
        Compare(real, expected, controller, model, link);
        if (const std::optional<long> shown = ShownAnswer(real.label7)) {
            if (*shown < newestShown) {
                Fail("an older answer shown after a newer one");
            }
            newestShown = *shown;
        }
        for (const std::string& call : real.calls) {
            if (call.rfind("level 7 ", 0) == 0 && std::atol(call.c_str() + 8) < 2) {
                Fail("a level below 2 passed to the cape");
            }
        }
        real.calls.clear();
        expected.calls.clear();
    }
    return 0;
}
