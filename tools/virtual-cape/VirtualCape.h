// A stand-in for the cape maker's SDK: the same class and interface, with behaviour set by
// the environment, every call traced, and, without a trace, a window showing its state.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Behaviour.h"
#include "CapeState.h"
#include "StateWindow.h"
#include "Trace.h"
#include "Interface.h"

namespace virtual_cape {

// Live objects and server locks, for DllCanUnloadNow.
extern std::atomic<long> g_serverUsers;

class VirtualCape final : public IQuorvane {
public:
    explicit VirtualCape(HINSTANCE module);
    ~VirtualCape();
    VirtualCape(const VirtualCape&) = delete;
    VirtualCape& operator=(const VirtualCape&) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IQuorvane
    HRESULT STDMETHODCALLTYPE qvGetVersion(uint32_t* version) override;
    HRESULT STDMETHODCALLTYPE qvGetDeviceCount(int32_t* count) override;
    HRESULT STDMETHODCALLTYPE qvGetDeviceInfo(int32_t index, int32_t* info) override;
    HRESULT STDMETHODCALLTYPE qvOpen(int32_t* status) override;
    HRESULT STDMETHODCALLTYPE qvReset() override;
    HRESULT STDMETHODCALLTYPE qvGetStatus(int32_t* status) override;
    HRESULT STDMETHODCALLTYPE qvCreateEffect(int32_t* effect) override;
    HRESULT STDMETHODCALLTYPE qvDeleteEffect(int32_t effect) override;
    HRESULT STDMETHODCALLTYPE qvGetEffectCount(int32_t* count) override;
    HRESULT STDMETHODCALLTYPE qvPlayEffect(int32_t effect, int32_t repeatCount) override;
    HRESULT STDMETHODCALLTYPE qvStopEffect(int32_t effect) override;
    HRESULT STDMETHODCALLTYPE qvPauseEffect(int32_t effect) override;
    HRESULT STDMETHODCALLTYPE qvResumeEffect(int32_t effect) override;
    HRESULT STDMETHODCALLTYPE qvGetEffectState(int32_t effect, int32_t* state) override;
    HRESULT STDMETHODCALLTYPE qvSetEffectDuration(int32_t effect, int32_t ms) override;
    HRESULT STDMETHODCALLTYPE qvGetEffectDuration(int32_t effect, int32_t* ms) override;
    HRESULT STDMETHODCALLTYPE qvSetMasterGain(int32_t gain) override;
    HRESULT STDMETHODCALLTYPE qvGetMasterGain(int32_t* gain) override;
    HRESULT STDMETHODCALLTYPE qvClose() override;
    HRESULT STDMETHODCALLTYPE qvLoadEffectFromFile(int32_t effect, BSTR path,
                                                   int32_t* result) override;
    HRESULT STDMETHODCALLTYPE qvSaveEffectToFile(int32_t effect, BSTR path) override;
    HRESULT STDMETHODCALLTYPE qvSetEffectFrequency(int32_t effect, int32_t hertz) override;
    HRESULT STDMETHODCALLTYPE qvGetEffectFrequency(int32_t effect, int32_t* hertz) override;
    HRESULT STDMETHODCALLTYPE qvSetZoneMask(int32_t effect, int32_t mask) override;
    HRESULT STDMETHODCALLTYPE qvGetZoneMask(int32_t effect, int32_t* mask) override;
    HRESULT STDMETHODCALLTYPE qvSetEffectDirection(int32_t effect, int32_t degrees) override;
    HRESULT STDMETHODCALLTYPE qvGetEffectDirection(int32_t effect, int32_t* degrees) override;
    HRESULT STDMETHODCALLTYPE qvGetEffectLevel(int32_t effect, int32_t* level) override;
    HRESULT STDMETHODCALLTYPE qvSetEffectLevel(int32_t effect, int32_t level) override;

private:
    // Traces the call and tells whether it is to fail.
    bool Fails(std::string_view method, std::initializer_list<int64_t> arguments = {},
               std::wstring_view text = {}, bool withText = false);
    CapeState::Effect& EffectOf(int32_t handle) { return state_.EffectOf(handle); }
    void ShowState();
    // Handles this thread's window messages for VIRTUAL_CAPE_PUMP_MS, then gives the result
    // back: a real SDK's call that waits on its device (or on a COM call) lets the caller's
    // window messages through meanwhile.
    HRESULT PumpAndReturn(HRESULT result);
    // A method in a position the program's contract does not list: with VIRTUAL_CAPE_REFUSE
    // holding "unlisted", traced as "Unlisted N" and answered E_NOTIMPL (returned); otherwise
    // nothing, and the method does its own work.
    std::optional<HRESULT> Unlisted(int position);
    // Whether the cape is unplugged now (VIRTUAL_CAPE_UNPLUG, VIRTUAL_CAPE_ABSENT_MS); the
    // moment it goes, its effects stop.
    bool Unplugged();
    // What an effect call on the handle gets while the cape is missing, or not opened again
    // since, or the handle is from before an unplug that needs qvOpen again; nothing otherwise.
    std::optional<HRESULT> Refusal(std::optional<int32_t> effect);

    std::atomic<ULONG> references_{1};
    const Behaviour behaviour_;
    Trace trace_;
    // Before the window, which draws from it to its end.
    CapeState state_;
    std::unique_ptr<StateWindow> window_;

    int32_t status_ = 0;
    int32_t nextEffect_;
    int32_t masterGain_ = 100;
    long long firstOpenMs_ = -1;  // the first qvOpen
    long long foundMs_ = -1;      // the first qvOpen that found the cape
    bool unplugged_ = false;      // as the last look found it
    bool needsOpen_ = false;      // reopen mode: unplugged since the last qvOpen
    std::set<int32_t> stale_;     // reopen mode: handles made before an unplug
    std::set<int32_t> given_;     // every handle qvCreateEffect gave
    bool opened_ = false;         // a qvOpen found the cape, and no qvClose came since
    bool openRefused_ = false;    // strict mode: counted open through an unplug, until qvClose
};

}  // namespace virtual_cape
