#include "ui/ModalLoopGuard.h"

#include <exception>
#include <utility>
#include <vector>

#include "platform/Dialogs.h"

namespace tremblet {
namespace {

// The messages whose default handling runs a modal loop on the thread.
bool StartsModalLoop(UINT message, WPARAM wParam) {
    if (message == WM_CONTEXTMENU) {
        return true;  // a control's own menu, or the window menu over the title bar
    }
    if (message != WM_SYSCOMMAND) {
        return false;
    }
    switch (wParam & 0xFFF0) {
        case SC_MOVE:
        case SC_SIZE:
        case SC_KEYMENU:
        case SC_MOUSEMENU:
        case SC_VSCROLL:
        case SC_HSCROLL:
            return true;
        default:
            return false;
    }
}

}  // namespace

LRESULT ModalLoopGuard::Run(HWND target, WNDPROC procedure, UINT message, WPARAM wParam,
                            LPARAM lParam) {
    if (message == WM_NCLBUTTONDOWN) {
        // A press on the title bar, the frame or a scroll bar: the system starts its move,
        // size or scroll from inside this, and that loop follows the button.
        struct Pressed {
            int& presses;
            explicit Pressed(int& p) : presses(p) { ++presses; }
            ~Pressed() { --presses; }
            Pressed(const Pressed&) = delete;
            Pressed& operator=(const Pressed&) = delete;
        } pressed(leftButtonPresses_);
        return CallWindowProcW(procedure, target, message, wParam, lParam);
    }
    if (!StartsModalLoop(message, wParam)) {
        return CallWindowProcW(procedure, target, message, wParam, lParam);
    }
    if (HoldDuringHandler(target, message, wParam, lParam)) {
        return 0;
    }
    struct InModalLoop {
        ExchangeWaiter& waiter;
        explicit InModalLoop(ExchangeWaiter& w) : waiter(w) { waiter.EnterModalLoop(); }
        ~InModalLoop() { waiter.LeaveModalLoop(); }
        InModalLoop(const InModalLoop&) = delete;
        InModalLoop& operator=(const InModalLoop&) = delete;
    } inModalLoop(waiter_);
    return CallWindowProcW(procedure, target, message, wParam, lParam);
}

bool ModalLoopGuard::HoldDuringHandler(HWND target, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!controller_.Handling()) {
        return false;
    }
    heldLoops_.push_back({target, message, wParam, lParam, leftButtonPresses_ > 0});
    return true;
}

ModalLoopGuard::ControllerCall::~ControllerCall() {
    if (!guard_.controller_.Handling()) {
        guard_.PostHeldLoops();
    }
}

void ModalLoopGuard::PostHeldLoops() {
    if (heldLoops_.empty()) {
        return;  // as after nearly every handler: the button's state is not asked for
    }
    // A move, size or scroll that a press started follows the button until it comes up:
    // started with the button already up, it would follow the cursor until the next click.
    const bool leftButtonDown = (GetKeyState(VK_LBUTTON) & 0x8000) != 0;
    for (const HeldLoop& held : std::exchange(heldLoops_, {})) {
        if (!stopped_ && (!held.byLeftButton || leftButtonDown)) {
            PostMessageW(held.target, held.message, held.wParam, held.lParam);
        }
    }
}

void ModalLoopGuard::Guard(HWND control) {
    SetWindowLongPtrW(control, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    guarded_.push_back(
        {control, reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
                      control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ControlProc)))});
}

void ModalLoopGuard::Release(HWND control) {
    SetWindowLongPtrW(control, GWLP_USERDATA, 0);
    std::erase_if(guarded_, [control](const GuardedWindow& g) { return g.window == control; });
}

void ModalLoopGuard::Stop() {
    stopped_ = true;
    heldLoops_.clear();
}

void ModalLoopGuard::ShowEscapedError(const char* message) {
    // The box runs its own loop: answers go on being played and waits end meanwhile.
    waiter_.EnterModalLoop();
    ShowErrorBox(message);
    waiter_.LeaveModalLoop();
}

LRESULT CALLBACK ModalLoopGuard::ControlProc(HWND hwnd, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
    auto* guard = reinterpret_cast<ModalLoopGuard*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    WNDPROC procedure = nullptr;
    if (guard) {
        for (const GuardedWindow& g : guard->guarded_) {
            if (g.window == hwnd) {
                procedure = g.procedure;
            }
        }
    }
    if (!procedure) {
        // The window is going: the control's own procedure is its class's.
        return CallWindowProcW(reinterpret_cast<WNDPROC>(GetClassLongPtrW(hwnd, GCLP_WNDPROC)),
                               hwnd, message, wParam, lParam);
    }
    try {
        return guard->Run(hwnd, procedure, message, wParam, lParam);
    } catch (const std::exception& error) {
        guard->ShowEscapedError(error.what());
        return 0;
    }
}

}  // namespace tremblet
