// The cape maker's SDK as the program sees it: an in-process COM server with one interface.
// Only the positions of the methods matter to the binary contract; the ones the program
// never calls still hold their slots.
#pragma once

#include <cstdint>

#include <objbase.h>

// {22420DBA-2927-4D71-B6B8-028982A62B72}
inline constexpr CLSID CLSID_Quorvane = {
    0x22420DBA, 0x2927, 0x4D71, {0xB6, 0xB8, 0x02, 0x89, 0x82, 0xA6, 0x2B, 0x72}};
// {0AC11AE4-C1F7-4FA8-B85B-3789EDAA583A}
inline constexpr IID IID_IQuorvane = {
    0x0AC11AE4, 0xC1F7, 0x4FA8, {0xB8, 0x5B, 0x37, 0x89, 0xED, 0xAA, 0x58, 0x3A}};

// What qvOpen reports about the cape. Any other non-zero value is an unknown error.
enum CapeStatus : int32_t {
    kCapeOpen = 0,
    kCapeControllerNotConnected = 2,
    kCapeTimerFault = 3,
    kCapeUnsupportedProtocol = 4,
};

// Slot numbers count from the first method after IUnknown's three.
struct IQuorvane : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE qvGetVersion(uint32_t* version) = 0;  // 1
    virtual HRESULT STDMETHODCALLTYPE qvGetDeviceCount(int32_t* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE qvGetDeviceInfo(int32_t index, int32_t* info) = 0;
    virtual HRESULT STDMETHODCALLTYPE qvOpen(int32_t* status) = 0;  // 4
    virtual HRESULT STDMETHODCALLTYPE qvReset() = 0;
    virtual HRESULT STDMETHODCALLTYPE qvGetStatus(int32_t* status) = 0;
    virtual HRESULT STDMETHODCALLTYPE qvCreateEffect(int32_t* effect) = 0;  // 7
    virtual HRESULT STDMETHODCALLTYPE qvDeleteEffect(int32_t effect) = 0;
    virtual HRESULT STDMETHODCALLTYPE qvGetEffectCount(int32_t* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE qvPlayEffect(int32_t effect, int32_t repeatCount) = 0;  // 10
    virtual HRESULT STDMETHODCALLTYPE qvStopEffect(int32_t effect) = 0;                       // 11
    virtual HRESULT STDMETHODCALLTYPE qvPauseEffect(int32_t effect) = 0;
    virtual HRESULT STDMETHODCALLTYPE qvResumeEffect(int32_t effect) = 0;
    virtual HRESULT STDMETHODCALLTYPE qvGetEffectState(int32_t effect, int32_t* state) = 0;
    virtual HRESULT STDMETHODCALLTYPE qvSetEffectDuration(int32_t effect, int32_t ms) = 0;
    virtual HRESULT STDMETHODCALLTYPE qvGetEffectDuration(int32_t effect, int32_t* ms) = 0;
    virtual HRESULT STDMETHODCALLTYPE qvSetMasterGain(int32_t gain) = 0;
    virtual HRESULT STDMETHODCALLTYPE qvGetMasterGain(int32_t* gain) = 0;
    virtual HRESULT STDMETHODCALLTYPE qvClose() = 0;  // 19
    virtual HRESULT STDMETHODCALLTYPE qvLoadEffectFromFile(int32_t effect, BSTR path,
                                                           int32_t* result) = 0;  // 20
    virtual HRESULT STDMETHODCALLTYPE qvSaveEffectToFile(int32_t effect, BSTR path) = 0;
    virtual HRESULT STDMETHODCALLTYPE qvSetEffectFrequency(int32_t effect, int32_t hertz) = 0;
    virtual HRESULT STDMETHODCALLTYPE qvGetEffectFrequency(int32_t effect, int32_t* hertz) = 0;
    virtual HRESULT STDMETHODCALLTYPE qvSetZoneMask(int32_t effect, int32_t mask) = 0;
    virtual HRESULT STDMETHODCALLTYPE qvGetZoneMask(int32_t effect, int32_t* mask) = 0;
    virtual HRESULT STDMETHODCALLTYPE qvSetEffectDirection(int32_t effect, int32_t degrees) = 0;
    virtual HRESULT STDMETHODCALLTYPE qvGetEffectDirection(int32_t effect, int32_t* degrees) = 0;
    virtual HRESULT STDMETHODCALLTYPE qvGetEffectLevel(int32_t effect, int32_t* level) = 0;
    virtual HRESULT STDMETHODCALLTYPE qvSetEffectLevel(int32_t effect, int32_t level) = 0;  // 29
};
