// The parts of the main window the poll loop works with.
#pragma once

#include <cstddef>
#include <string_view>

#include "link/PollExchange.h"

namespace tremblet {

// The effects besides the guns that have a label of their own.
enum class ShownEffect { kEngine, kGear };

class ShakeView : public PollTimer {
public:
    virtual void SetStatusText(std::string_view text) = 0;  // Label10
    virtual void SetLevelText(std::string_view text) = 0;   // Label7
    virtual void Close() = 0;  // asks the window to close once the handler is over
    // lbWeapon0, lbWeapon1: shown exactly while their trigger is held.
    virtual void SetWeaponShown(size_t weapon, bool shown) = 0;
    // lbEngine, lbGear: shown exactly while their effect plays. A view without them (a test's)
    // leaves it out.
    virtual void SetEffectShown(ShownEffect /*effect*/, bool /*shown*/) {}
    // A line (UTF-8) at the end of the window's log box.
    virtual void AppendLogLine(std::string_view line) = 0;
};

}  // namespace tremblet
