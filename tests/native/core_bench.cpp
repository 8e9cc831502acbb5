// The cost of reading a typical reply: finding the value and turning it into a level; and of
// one answer's whole way through the poll loop, from its arrival to the cape's call.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <string>

#include "link/DeviceLink.h"
#include "link/ShakeController.h"
#include "link/ShakeLevel.h"

namespace {

// The parsed value is unwrapped without a check, so the reply must hold a readable number for key
// 54. DoNotOptimize keeps the compiler from dropping the unused level.
void BM_ReplyToLevel(benchmark::State& state) {
    const std::string reply = "A/54\\0.35/180\\0/182\\1";
    for (auto _ : state) {
        const std::string value = tremblet::GetParamValue(reply, "54");
        benchmark::DoNotOptimize(tremblet::ShakeLevel(*tremblet::ParseShakeValue(value)));
    }
}
BENCHMARK(BM_ReplyToLevel);

void BM_ReplyToLevelLongReply(benchmark::State& state) {
    std::string reply = "A";
    // Each filler item is 12 characters, so 667 of them after the "A" make 8005. The wanted key
    // comes last, behind all of them.
    while (reply.size() < 8000) {
        reply += "/999\\123.456";
    }
    reply += "/54\\0.35";
    for (auto _ : state) {
        const std::string value = tremblet::GetParamValue(reply, "54");
        benchmark::DoNotOptimize(tremblet::ShakeLevel(*tremblet::ParseShakeValue(value)));
    }
}
BENCHMARK(BM_ReplyToLevelLongReply);

// View and link in one object with next to nothing in its methods, so the time measured is the
// controller's own.
class QuietWindow final : public tremblet::ShakeView, public tremblet::DatagramLink {
public:
    void SetTimerEnabled(bool) override {}
    void SetTimerInterval(unsigned) override {}
    void SetStatusText(std::string_view) override {}
    void SetLevelText(std::string_view text) override { benchmark::DoNotOptimize(text.data()); }
    void Close() override {}
    void AppendLogLine(std::string_view) override {}
    void SetWeaponShown(size_t, bool) override {}
    void Send(std::string_view) override {}
};

class CountingCape final : public tremblet::ShakeCape {
public:
    void qvPlayEffect(int32_t, int32_t) override { ++calls; }
    void qvStopEffect(int32_t) override { ++calls; }
    void qvSetEffectLevel(int32_t, int32_t) override { ++calls; }
    long calls = 0;
};

// A poll tick and its answer, the level changing at every answer: one level call each.
void BM_AnswerToTheCape(benchmark::State& state) {
    using namespace std::chrono_literals;
    QuietWindow window;
    CountingCape cape;
    tremblet::TimePoint now{};
    tremblet::ShakeController controller(window, window, [&] { return now; });
    controller.SetCape(&cape, 7);
    controller.SetWeapon(0, {8, 100});
    // Taken in turn. With a single reply the level would stay the same, and the later answers
    // would never get as far as the cape.
    const std::array<std::string, 2> replies = {"A/54\\0.35/180\\0/182\\0",
                                                "A/54\\0.36/180\\0/182\\0"};
    size_t next = 0;
    for (auto _ : state) {
        // The time is made up, 50 ms a round with the answer 1 ms after its tick, so nothing is
        // waited for.
        now += 50ms;
        controller.Timer1Timer(now);
        controller.OnArrival({{replies[next++ % replies.size()]}, false}, now + 1ms);
    }
    // Reads about 1 if every answer gets through to the cape; a value near 0 would mean that the
    // loop measures answers without effect.
    state.counters["cape calls per answer"] =
        static_cast<double>(cape.calls) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AnswerToTheCape);

}  // namespace

BENCHMARK_MAIN();
