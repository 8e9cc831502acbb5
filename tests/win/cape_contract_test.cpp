// Proves the slot and the calling convention of every method the program calls, by calling
// through a hand-made table in which entry N records N and its arguments. Each entry takes
// the arguments that the SDK's method of that slot takes, stdcall: on 32-bit, where the
// callee pops them, a slip in the declared convention or argument list moves the caller's
// stack pointer, which the test measures.
#include "cape/CapeEffects.h"
#include "cape/Quorvane.h"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Recorded {
    int slot = -1;
    intptr_t args[3] = {};
};
Recorded g_last;

// One argument: an int32_t or a pointer, a stack word on 32-bit.
template <size_t>
using Word = intptr_t;

template <int N, size_t... I>
HRESULT STDMETHODCALLTYPE RecordSlot(void*, Word<I>... args) {
    g_last = {N, {args...}};
    return S_OK;
}

using AnyFunction = void (*)();
constexpr int kSlots = 3 + 29;

// How many arguments each slot's method takes besides the object, in the SDK: IUnknown's
// three first (QueryInterface, AddRef, Release), then the cape's methods from slot 1.
constexpr size_t kArguments[kSlots] = {2, 0, 0,                       // IUnknown
                                       1, 1, 2, 1, 0, 1, 1, 1, 1, 2,  // 1-10
                                       1, 1, 1, 2, 2, 2, 1, 1, 0, 3,  // 11-20
                                       2, 2, 2, 2, 2, 2, 2, 2, 2};    // 21-29

template <int N, size_t... I>
AnyFunction Recorder(std::index_sequence<I...>) {
    return reinterpret_cast<AnyFunction>(&RecordSlot<N, I...>);
}

template <size_t... S>
std::array<AnyFunction, kSlots> MakeTable(std::index_sequence<S...>) {
    // The cape's methods count from 1 after IUnknown's three.
    return {Recorder<static_cast<int>(S) - 2>(std::make_index_sequence<kArguments[S]>())...};
}

struct FakeObject {
    const AnyFunction* vtable;
};

const std::array<AnyFunction, kSlots> g_table = MakeTable(std::make_index_sequence<kSlots>());

IQuorvane* Recorder() {
    static FakeObject object{g_table.data()};
    return reinterpret_cast<IQuorvane*>(&object);
}

// Calls one method through the interface, as the program does, and says how far the call
// moved the stack pointer. Only 32-bit code can tell (there the callee pops its arguments;
// on x64 the caller always cleans up). The method's type says stdcall, so on 32-bit a
// method declared with another convention does not even compile here.
template <typename... Params, typename... Args>
[[gnu::noinline]] std::optional<ptrdiff_t> StackDrift(
    IQuorvane* cape, HRESULT (STDMETHODCALLTYPE IQuorvane::*method)(Params...), Args... args) {
#if defined(__i386__)
    uintptr_t before = 0, after = 0;
    asm volatile("mov %%esp, %0" : "=r"(before)::"memory");
    (cape->*method)(args...);
    // Put the stack pointer back, so that a slip fails the test instead of the return.
    asm volatile("mov %%esp, %0\n\tmov %1, %%esp" : "=&r"(after) : "r"(before) : "memory");
    return static_cast<ptrdiff_t>(after - before);
#else
    (cape->*method)(args...);
    return std::nullopt;
#endif
}

struct Call {
    const char* method;
    std::function<std::optional<ptrdiff_t>()> call;  // returns the stack drift, if known
    int slot;
    std::vector<intptr_t> args;
};

// Each call lands in its slot with its arguments and leaves the stack as it found it. The
// arguments are 32-bit values or pointers; their low 32 bits tell them apart (on x64 the
// upper half of a register holding an int32_t is not defined).
void ExpectCalls(const std::vector<Call>& calls) {
    for (const Call& c : calls) {
        SCOPED_TRACE(c.method);
        g_last = {};
        if (const std::optional<ptrdiff_t> drift = c.call()) {
            EXPECT_EQ(*drift, 0) << "the call moved the stack pointer";
        }
        EXPECT_EQ(g_last.slot, c.slot);
        for (size_t i = 0; i < c.args.size(); ++i) {
            EXPECT_EQ(static_cast<int32_t>(g_last.args[i]), static_cast<int32_t>(c.args[i]))
                << "argument " << i + 1;
        }
    }
}

intptr_t Address(const void* p) {
    return reinterpret_cast<intptr_t>(p);
}

TEST(CapeContract, CalledMethodsSitInTheirSlots) {
    IQuorvane* cape = Recorder();
    uint32_t version = 0;
    int32_t status = 0, effect = 0, result = 0;
    ExpectCalls({
        {"qvGetVersion",
         [&] { return StackDrift(cape, &IQuorvane::qvGetVersion, &version); },
         1,
         {Address(&version)}},
        {"qvOpen",
         [&] { return StackDrift(cape, &IQuorvane::qvOpen, &status); },
         4,
         {Address(&status)}},
        {"qvCreateEffect",
         [&] { return StackDrift(cape, &IQuorvane::qvCreateEffect, &effect); },
         7,
         {Address(&effect)}},
        {"qvPlayEffect",
         [&] { return StackDrift(cape, &IQuorvane::qvPlayEffect, 5, -1); },
         10,
         {5, -1}},
        {"qvStopEffect", [&] { return StackDrift(cape, &IQuorvane::qvStopEffect, 5); }, 11, {5}},
        {"qvClose", [&] { return StackDrift(cape, &IQuorvane::qvClose); }, 19, {}},
        {"qvLoadEffectFromFile",
         [&] { return StackDrift(cape, &IQuorvane::qvLoadEffectFromFile, 5, BSTR{}, &result); },
         20,
         {5, 0, Address(&result)}},
        {"qvSetEffectLevel",
         [&] { return StackDrift(cape, &IQuorvane::qvSetEffectLevel, 5, 35); },
         29,
         {5, 35}},
    });
}

// The tick's adapter calls through the same slots. A convention slip inside it unbalances
// its own frame, which its return does not survive.
TEST(CapeContract, TheTickReachesTheCapeThroughItsSlots) {
    // The adapter holds the reference it calls through; the recorder's Release does nothing.
    tremblet::ComPtr<IQuorvane> object;
    *object.ReleaseAndGetAddressOf() = Recorder();
    tremblet::CapeEffects effects(std::move(object));
    auto call = [](auto action) {
        return [action] {
            action();
            return std::optional<ptrdiff_t>();
        };
    };
    ExpectCalls({
        {"qvPlayEffect", call([&] { effects.qvPlayEffect(9, -1); }), 10, {9, -1}},
        {"qvStopEffect", call([&] { effects.qvStopEffect(9); }), 11, {9}},
        {"qvSetEffectLevel", call([&] { effects.qvSetEffectLevel(9, 2); }), 29, {9, 2}},
    });
}

TEST(CapeContract, Guids) {
    wchar_t text[40];
    ASSERT_GT(StringFromGUID2(CLSID_Quorvane, text, 40), 0);
    EXPECT_STREQ(text, L"{22420DBA-2927-4D71-B6B8-028982A62B72}");
    ASSERT_GT(StringFromGUID2(IID_IQuorvane, text, 40), 0);
    EXPECT_STREQ(text, L"{0AC11AE4-C1F7-4FA8-B85B-3789EDAA583A}");
}

}  // namespace
