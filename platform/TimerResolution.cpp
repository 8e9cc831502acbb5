#include "platform/TimerResolution.h"

#include <windows.h>
#include <timeapi.h>

namespace tremblet {
namespace {

constexpr UINT kPeriodMs = 1;

// Windows 11 ignores a process's timer resolution request while none of its windows is
// visible, unless the process opts out. SetProcessInformation is looked up at run time:
// older Windows lacks it, and older ones again lack the throttling class.
void KeepResolutionWhileHidden() {
    using SetProcessInformationFn = BOOL(WINAPI*)(HANDLE, PROCESS_INFORMATION_CLASS, LPVOID, DWORD);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto setInformation = reinterpret_cast<SetProcessInformationFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetProcessInformation")));
    if (!setInformation) {
        return;
    }
    PROCESS_POWER_THROTTLING_STATE state{};
    state.Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION;
    state.ControlMask = PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION;
    state.StateMask = 0;  // throttling off: the resolution asked for stays in force
    setInformation(GetCurrentProcess(), ProcessPowerThrottling, &state, sizeof state);
}

}  // namespace

TimerResolution::TimerResolution() {
    active_ = timeBeginPeriod(kPeriodMs) == TIMERR_NOERROR;
    KeepResolutionWhileHidden();
}

TimerResolution::~TimerResolution() {
    if (active_) {
        timeEndPeriod(kPeriodMs);
    }
}

}  // namespace tremblet
