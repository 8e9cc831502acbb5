// Proves the slot of every method the program calls, by calling through a hand-made
// table in which entry N records N. Runs on x64, where the caller cleans the stack, so
// one recording signature serves every slot.
#include "cape/CapeEffects.h"
#include "cape/Quorvane.h"

#include <array>
#include <utility>

#include <gtest/gtest.h>

namespace {

struct Recorded {
    int slot = -1;
    intptr_t args[3] = {};
};
Recorded g_last;

template <int N>
HRESULT STDMETHODCALLTYPE RecordSlot(void*, intptr_t a, intptr_t b, intptr_t c) {
    g_last = {N, {a, b, c}};
    return S_OK;
}

using SlotFunction = HRESULT(STDMETHODCALLTYPE*)(void*, intptr_t, intptr_t, intptr_t);
constexpr int kSlots = 3 + 29;

template <size_t... N>
constexpr std::array<SlotFunction, kSlots> MakeTable(std::index_sequence<N...>) {
    // IUnknown's three come first; the cape's methods count from 1 after them.
    return {&RecordSlot<static_cast<int>(N) - 2>...};
}

struct FakeObject {
    const SlotFunction* vtable;
};

const std::array<SlotFunction, kSlots> g_table = MakeTable(std::make_index_sequence<kSlots>());

IQuorvane* Recorder() {
    static FakeObject object{g_table.data()};
    return reinterpret_cast<IQuorvane*>(&object);
}

TEST(CapeContract, CalledMethodsSitInTheirSlots) {
    IQuorvane* cape = Recorder();
    uint32_t version = 0;
    int32_t status = 0, effect = 0, result = 0;

    cape->qvGetVersion(&version);
    EXPECT_EQ(g_last.slot, 1);
    cape->qvOpen(&status);
    EXPECT_EQ(g_last.slot, 4);
    EXPECT_EQ(g_last.args[0], reinterpret_cast<intptr_t>(&status));
    cape->qvCreateEffect(&effect);
    EXPECT_EQ(g_last.slot, 7);
    cape->qvPlayEffect(5, -1);
    EXPECT_EQ(g_last.slot, 10);
    EXPECT_EQ(static_cast<int32_t>(g_last.args[0]), 5);
    EXPECT_EQ(static_cast<int32_t>(g_last.args[1]), -1);
    cape->qvStopEffect(5);
    EXPECT_EQ(g_last.slot, 11);
    cape->qvClose();
    EXPECT_EQ(g_last.slot, 19);
    cape->qvLoadEffectFromFile(5, nullptr, &result);
    EXPECT_EQ(g_last.slot, 20);
    EXPECT_EQ(g_last.args[2], reinterpret_cast<intptr_t>(&result));
    cape->qvSetEffectLevel(5, 35);
    EXPECT_EQ(g_last.slot, 29);
    EXPECT_EQ(static_cast<int32_t>(g_last.args[1]), 35);
}

TEST(CapeContract, TheTickReachesTheCapeThroughItsSlots) {
    // The adapter holds the reference it calls through; the recorder's Release does nothing.
    tremblet::ComPtr<IQuorvane> object;
    *object.ReleaseAndGetAddressOf() = Recorder();
    tremblet::CapeEffects effects(std::move(object));
    effects.qvPlayEffect(9, -1);
    EXPECT_EQ(g_last.slot, 10);
    effects.qvStopEffect(9);
    EXPECT_EQ(g_last.slot, 11);
    effects.qvSetEffectLevel(9, 2);
    EXPECT_EQ(g_last.slot, 29);
}

TEST(CapeContract, Guids) {
    wchar_t text[40];
    ASSERT_GT(StringFromGUID2(CLSID_Quorvane, text, 40), 0);
    EXPECT_STREQ(text, L"{22420DBA-2927-4D71-B6B8-028982A62B72}");
    ASSERT_GT(StringFromGUID2(IID_IQuorvane, text, 40), 0);
    EXPECT_STREQ(text, L"{0AC11AE4-C1F7-4FA8-B85B-3789EDAA583A}");
}

}  // namespace
