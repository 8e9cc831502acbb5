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

// Slot numbers count from the first method after IUnknown's three. Only the eight methods the
// program calls have names; the SDK promises nothing of the other positions, not even their
// arguments, so they are reserved places in the table with nothing to call them by.
struct IQuorvane : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE qvGetVersion(uint32_t* version) = 0;  // 1
private:
    virtual HRESULT STDMETHODCALLTYPE Reserved2() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved3() = 0;

public:
    virtual HRESULT STDMETHODCALLTYPE qvOpen(int32_t* status) = 0;  // 4
private:
    virtual HRESULT STDMETHODCALLTYPE Reserved5() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved6() = 0;

public:
    virtual HRESULT STDMETHODCALLTYPE qvCreateEffect(int32_t* effect) = 0;  // 7
private:
    virtual HRESULT STDMETHODCALLTYPE Reserved8() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved9() = 0;

public:
    virtual HRESULT STDMETHODCALLTYPE qvPlayEffect(int32_t effect, int32_t repeatCount) = 0;  // 10
    virtual HRESULT STDMETHODCALLTYPE qvStopEffect(int32_t effect) = 0;                       // 11
private:
    virtual HRESULT STDMETHODCALLTYPE Reserved12() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved13() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved14() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved15() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved16() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved17() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved18() = 0;

public:
    virtual HRESULT STDMETHODCALLTYPE qvClose() = 0;  // 19
    virtual HRESULT STDMETHODCALLTYPE qvLoadEffectFromFile(int32_t effect, BSTR path,
                                                           int32_t* result) = 0;  // 20
private:
    virtual HRESULT STDMETHODCALLTYPE Reserved21() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved22() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved23() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved24() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved25() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved26() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved27() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved28() = 0;

public:
    virtual HRESULT STDMETHODCALLTYPE qvSetEffectLevel(int32_t effect, int32_t level) = 0;  // 29
};
