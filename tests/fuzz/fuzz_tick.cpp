// libFuzzer target: a run of ticks against whatever the network brings, with the
// controller's promises checked after every tick.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "link/ShakeController.h"

namespace {

using namespace tremblet;

// Reads the fuzzer's bytes as a script of what each tick meets.
class Script {
public:
    Script(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Done() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::string Bytes(size_t n) {
        n = std::min(n, size_ - at_);
        std::string text(reinterpret_cast<const char*>(data_ + at_), n);
        at_ += n;
        return text;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// kQueued: the datagram was already queued when the tick began (an answer to an earlier
// poll), and nothing comes within the wait.
enum class Event { kSilence, kFailedReceive, kFailedSend, kDatagram, kQueued };
constexpr int kEvents = 5;

class ScriptedLink : public DatagramLink {
public:
    void Send(std::string_view) override {
        ++sends;
        if (event == Event::kFailedSend) {
            throw LinkError("send");
        }
    }
    std::string Receive() override {
        if (event == Event::kFailedReceive) {
            throw LinkError("receive");
        }
        return event == Event::kDatagram ? datagram : std::string();
    }
    std::string TakeNewestQueued() override {
        return event == Event::kQueued && IsReply(datagram) ? datagram : std::string();
    }
    Event event = Event::kSilence;
    std::string datagram;
    int sends = 0;
};

class CheckedCape : public ShakeCape {
public:
    void qvPlayEffect(int32_t, int32_t repeat) override {
        if (!pausedAtTickStart || repeat != -1) {
            std::abort();  // play only resumes a pause, and always without end
        }
        ++plays;
    }
    void qvStopEffect(int32_t) override {}
    void qvSetEffectLevel(int32_t, int32_t level) override {
        if (level < 2) {
            std::abort();  // levels of 1 or less pause instead
        }
    }
    bool pausedAtTickStart = false;
    int plays = 0;
};

class CheckedView : public ShakeView {
public:
    void SetStatusText(std::string_view) override {}
    void SetLevelText(std::string_view) override {}
    void SetTimerEnabled(bool on) override { enabled = on; }
    unsigned TimerInterval() const override { return interval; }
    void SetTimerInterval(unsigned ms) override {
        if (ms != kFastInterval && ms != kSlowInterval) {
            std::abort();
        }
        interval = ms;
    }
    void Close() override {}
    bool enabled = true;
    unsigned interval = kFastInterval;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Script script(data, size);
    ScriptedLink link;
    CheckedCape cape;
    CheckedView view;
    FormFields fields;
    fields.FCape = &cape;
    for (int tick = 0; tick < 64 && !script.Done(); ++tick) {
        const uint8_t kind = script.Byte();
        link.event = static_cast<Event>(kind % kEvents);
        link.datagram = script.Bytes(kind / kEvents);
        cape.pausedAtTickStart = fields.FShakePaused;
        const int sendsBefore = link.sends;

        Timer1Timer(fields, link, view);

        if (!view.enabled || fields.FPendingRequests.size() > 1 || link.sends - sendsBefore > 1) {
            std::abort();
        }
    }
    return 0;
}
