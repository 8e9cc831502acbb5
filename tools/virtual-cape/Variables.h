// The environment variables the virtual cape reads when an object is made (README.md says
// what each does). The tests clear them all before setting the ones a case needs.
#pragma once

namespace virtual_cape {

inline constexpr const wchar_t* kOpenResultVariable = L"VIRTUAL_CAPE_OPEN_RESULT";
inline constexpr const wchar_t* kStatusVariable = L"VIRTUAL_CAPE_STATUS";
inline constexpr const wchar_t* kVersionVariable = L"VIRTUAL_CAPE_VERSION";
inline constexpr const wchar_t* kEffectVariable = L"VIRTUAL_CAPE_EFFECT";
inline constexpr const wchar_t* kFailVariable = L"VIRTUAL_CAPE_FAIL";
inline constexpr const wchar_t* kTraceVariable = L"VIRTUAL_CAPE_TRACE";
inline constexpr const wchar_t* kTraceTimeVariable = L"VIRTUAL_CAPE_TRACE_TIME";
inline constexpr const wchar_t* kWindowVariable = L"VIRTUAL_CAPE_WINDOW";
inline constexpr const wchar_t* kPumpVariable = L"VIRTUAL_CAPE_PUMP_MS";
inline constexpr const wchar_t* kUnplugVariable = L"VIRTUAL_CAPE_UNPLUG";
inline constexpr const wchar_t* kUnplugModeVariable = L"VIRTUAL_CAPE_UNPLUG_MODE";
inline constexpr const wchar_t* kAbsentVariable = L"VIRTUAL_CAPE_ABSENT_MS";
inline constexpr const wchar_t* kRefuseVariable = L"VIRTUAL_CAPE_REFUSE";
inline constexpr const wchar_t* kCloseVariable = L"VIRTUAL_CAPE_CLOSE_MS";

inline constexpr const wchar_t* kVariables[] = {
    kOpenResultVariable, kStatusVariable,    kVersionVariable, kEffectVariable, kFailVariable,
    kTraceVariable,      kTraceTimeVariable, kWindowVariable,  kPumpVariable,   kUnplugVariable,
    kUnplugModeVariable, kAbsentVariable,    kRefuseVariable,  kCloseVariable,
};

}  // namespace virtual_cape
