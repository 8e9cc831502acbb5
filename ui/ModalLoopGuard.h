// No modal loop of the system starts inside a handler of the poll loop. A cape call that
// handles window messages may dispatch a move, a size, a menu or a scroll bar held down; run
// there, the loop would hold up every event until it ended. Such a loop is held and started
// once the handler is over; any other loop runs with the waiter told, so that answers go on
// being played and waits end meanwhile.
#pragma once

#include <windows.h>

#include <vector>

#include "link/ShakeController.h"
#include "ui/ExchangeWaiter.h"

namespace tremblet {

class ModalLoopGuard {
public:
    // The controller says when one of its handlers runs (Handling).
    ModalLoopGuard(const ShakeController& controller, ExchangeWaiter& waiter)
        : controller_(controller), waiter_(waiter) {}
    ModalLoopGuard(const ModalLoopGuard&) = delete;
    ModalLoopGuard& operator=(const ModalLoopGuard&) = delete;

    // Runs a message that may start a modal loop (a move, a size, a menu, a scroll bar held
    // down) through the window procedure given: held inside a handler, else run with the
    // waiter in its modal mode.
    LRESULT Run(HWND target, WNDPROC procedure, UINT message, WPARAM wParam, LPARAM lParam);

    // One of the window's calls into the controller: once no handler of the controller runs
    // after it, the modal loops held meanwhile are posted again.
    class ControllerCall {
    public:
        explicit ControllerCall(ModalLoopGuard& guard) : guard_(guard) {}
        ~ControllerCall();
        ControllerCall(const ControllerCall&) = delete;
        ControllerCall& operator=(const ControllerCall&) = delete;

    private:
        ModalLoopGuard& guard_;
    };

    // A message whose handling calls the controller or runs a modal loop of its own (a
    // button of the settings dialog): inside a handler it is held, true, and posted again
    // once the handler is over; false: handle it now.
    bool HoldDuringHandler(HWND target, UINT message, WPARAM wParam, LPARAM lParam);

    // Routes a window's own messages through Run: the log box's context menu and scroll bars,
    // the settings dialog's move and window menu, its edit boxes' menus run modal loops. An
    // error that escapes is shown in the error box.
    void Guard(HWND control);
    // The window no longer reaches the guard (it is going).
    void Release(HWND control);

    // The window is closing: what was held is dropped, and nothing is posted again.
    void Stop();

    // Shows an error that escaped a handler; its box is a modal loop too.
    void ShowEscapedError(const char* message);

private:
    void PostHeldLoops();
    static LRESULT CALLBACK ControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    const ShakeController& controller_;
    ExchangeWaiter& waiter_;
    bool stopped_ = false;
    int leftButtonPresses_ = 0;  // WM_NCLBUTTONDOWN being handled now
    struct HeldLoop {
        HWND target;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        bool byLeftButton;  // a press of the left button started it: dropped once it is up
    };
    std::vector<HeldLoop> heldLoops_;  // to be posted again once the handler is over
    struct GuardedWindow {
        HWND window;
        WNDPROC procedure;  // its own, before the guard's
    };
    std::vector<GuardedWindow> guarded_;
};

}  // namespace tremblet
