// The cost of reading a typical reply: finding the value and turning it into a level.
#include <benchmark/benchmark.h>

#include "link/DeviceLink.h"
#include "link/ShakeLevel.h"

namespace {

void BM_ReplyToLevel(benchmark::State& state) {
    const std::string reply = "A/54\\0.35/180\\0/182\\1";
    for (auto _ : state) {
        const std::string value = tremblet::GetParamValue(reply, "54");
        // The level is otherwise unused, so DoNotOptimize keeps the compiler from dropping the
        // work being timed.
        benchmark::DoNotOptimize(tremblet::ShakeLevel(*tremblet::ParseShakeValue(value)));
    }
}
BENCHMARK(BM_ReplyToLevel);

void BM_ReplyToLevelLongReply(benchmark::State& state) {
    std::string reply = "A";
    // Each group adds 12 bytes, so 667 of them bring the text to 8005.
    while (reply.size() < 8000) {
        reply += "/999\\123.456";
    }
    // The wanted marker goes in last, so each search has to pass all the other groups first.
    reply += "/54\\0.35";
    for (auto _ : state) {
        const std::string value = tremblet::GetParamValue(reply, "54");
        benchmark::DoNotOptimize(tremblet::ShakeLevel(*tremblet::ParseShakeValue(value)));
    }
}
BENCHMARK(BM_ReplyToLevelLongReply);

}  // namespace

BENCHMARK_MAIN();
