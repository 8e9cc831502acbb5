// The interface as the virtual cape implements it: the eight methods the program calls, in
// their slots, and in the other positions methods of the virtual cape's own, which its tests
// may call (the program's cape/Quorvane.h keeps them reserved). The same IID, the same table.
#pragma once

#include <cstdint>

#include "cape/Quorvane.h"

namespace virtual_cape {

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

}  // namespace virtual_cape
