// Fixed IDs of the main window's controls, for automation and tests.
#pragma once

namespace tremblet {

inline constexpr wchar_t kMainWindowClass[] = L"TfmQvDevLinkMain";

inline constexpr int kIdMemo1 = 101;
inline constexpr int kIdLabel10 = 110;  // status line
inline constexpr int kIdLabel7 = 107;   // shake level line
inline constexpr int kIdLbWeapon0 = 120;
inline constexpr int kIdLbWeapon1 = 121;
inline constexpr int kIdLbEngine = 122;
inline constexpr int kIdLbGear = 123;

inline constexpr unsigned kIdTimer1 = 1;
// Ends the wait for an answer while a modal loop of the system runs instead of the program's.
inline constexpr unsigned kIdWaitEndTimer = 2;
// Times the steps of "Test the cape".
inline constexpr unsigned kIdCapeTestTimer = 3;

// "Test the cape" in the window menu: a WM_SYSCOMMAND ID, below 0xF000 with its four low
// bits clear, as the system's own commands leave them to the system.
inline constexpr unsigned kIdCapeTestCommand = 0x0100;
// "Settings..." in the window menu, above "Test the cape"; the same rules.
inline constexpr unsigned kIdSettingsCommand = 0x0110;

}  // namespace tremblet
