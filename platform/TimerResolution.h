// Fine timer resolution for as long as it lives. A default Windows system ticks every
// 15.6 ms: a 50 ms timer would fire after 50 to 66 ms and the 8 ms wait for a reply would
// last up to 16 ms, so the poll would run at about 16 Hz instead of 20.
#pragma once

namespace tremblet {

class TimerResolution {
public:
    // Asks for 1 ms (timeBeginPeriod) and, where Windows has it (Windows 11), keeps that
    // request in force while the window is hidden behind a full-screen simulator.
    TimerResolution();
    ~TimerResolution();
    TimerResolution(const TimerResolution&) = delete;
    TimerResolution& operator=(const TimerResolution&) = delete;

    bool Active() const { return active_; }

private:
    bool active_ = false;
};

}  // namespace tremblet
