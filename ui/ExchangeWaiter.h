// The exchange's waiting, in one place: for the simulator's datagrams and for the end of the
// controller's wait for an answer.
//
// The program's message loop waits for messages and for ArrivalEvent together, no longer than
// MillisecondsToWaitEnd: the wait for an answer ends at a moment no window timer can meet (they
// tick no finer than 10 ms). A modal loop that runs on the window's thread instead (a move, a
// menu, a box, a control's own context menu or scroll bar) runs none of that: while one runs,
// the socket announces datagrams by a window message and a window timer ends the wait. Loops
// the window hears of are entered and left by the window; one that tells nobody shows itself
// when it dispatches a posted message of ours that the program's loop did not.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "link/ShakeController.h"
#include "platform/UdpClient.h"

namespace tremblet {

class ExchangeWaiter {
public:
    // Where what the waiter finds goes: the controller, through the window.
    class Events {
    public:
        virtual ~Events() = default;
        // When the controller's wait for an answer ends; none while nothing is waited for.
        virtual std::optional<TimePoint> Deadline() const = 0;
        virtual void Arrived(Arrival arrival, TimePoint now) = 0;
        virtual void WaitEnded(TimePoint now) = 0;
        // A switch of the socket's way of announcing arrivals failed (UTF-8, for the log).
        virtual void NotificationFailed(std::string_view text) = 0;
    };

    ExchangeWaiter(UdpClient& socket, Events& events) : socket_(socket), events_(events) {}
    ExchangeWaiter(const ExchangeWaiter&) = delete;
    ExchangeWaiter& operator=(const ExchangeWaiter&) = delete;

    // The window whose message and timer announce arrivals and end waits in modal loops.
    // From now on the socket signals ArrivalEvent.
    void Attach(HWND window, UINT arrivalMessage, UINT_PTR waitEndTimer);

    // For the program's message loop: it waits on ArrivalEvent (none once stopped) no longer
    // than MillisecondsToWaitEnd (INFINITE while nothing is waited for), calls TakeArrivals
    // when the event is set and EndWaitIfDue after each message.
    HANDLE ArrivalEvent() const;
    DWORD MillisecondsToWaitEnd() const;
    void TakeArrivals();
    void EndWaitIfDue();
    // When the deadline has passed: takes in what waits on the socket, and says so. A loop
    // held up (by a busy machine, say) may find the deadline passed with the answer already on
    // the socket and not yet announced: it is taken in before anything is decided.
    bool TakeArrivalsBeforeADeadline();
    // After each event handed to the controller: rearms a modal loop's timer for the
    // controller's next deadline.
    void AfterEvent();

    // A modal loop the window hears of begins or ends; they may nest. Either switches the
    // socket's way of announcing arrivals; a switch that fails is reported to Events and the
    // way in force stays, and a loop whose switch failed is not counted: the message and
    // the program's loop go on announcing as before.
    void EnterModalLoop();
    void LeaveModalLoop();

    // The program's loop says which message it dispatches, and when the dispatch is over.
    void BeginLoopDispatch(const MSG& message);
    void EndLoopDispatch();
    // A posted message of ours is handled now. When the program's loop did not dispatch it, a
    // modal loop that told nobody did: the waiter works as in any modal loop until the
    // program's loop gets back from its dispatch.
    void NotePostedMessage(HWND window, UINT message, WPARAM wParam);

    // The waiter's own messages, the arrival notice and the wait-end timer; false for others.
    bool HandleMessage(UINT message, WPARAM wParam);

    // The window is closing: nothing is taken in or ended any more.
    void Stop();

private:
    // Datagrams announced by message, while a modal loop runs.
    void TakeAnnouncedArrivals();
    // A failed switch of the socket's way of announcing, to Events.
    void Report(const std::optional<std::string>& failure) noexcept;
    // Hands what one look at the socket found to the controller, if it found anything.
    void Deliver(QueuedDatagrams queued);

    UdpClient& socket_;
    Events& events_;
    HWND window_ = nullptr;
    UINT arrivalMessage_ = 0;
    UINT_PTR waitEndTimer_ = 0;
    bool stopped_ = false;
    int modalLoops_ = 0;  // modal loops running inside a message the program's loop dispatched

    // The message the program's loop is dispatching, and whether its handler has run yet.
    struct Dispatch {
        HWND window;
        UINT message;
        WPARAM wParam;
        bool handled;
    };
    std::optional<Dispatch> dispatch_;
    bool untoldLoop_ = false;  // counted in modalLoops_ until the dispatch is over
};

}  // namespace tremblet
