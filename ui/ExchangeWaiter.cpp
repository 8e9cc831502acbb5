#include "ui/ExchangeWaiter.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace tremblet {

void ExchangeWaiter::Attach(HWND window, UINT arrivalMessage, UINT_PTR waitEndTimer) {
    window_ = window;
    arrivalMessage_ = arrivalMessage;
    waitEndTimer_ = waitEndTimer;
    Report(socket_.SignalArrivals());
}

void ExchangeWaiter::Report(const std::optional<std::string>& failure) noexcept {
    // Runs where nothing may be thrown: at the end of a modal loop, while closing.
    try {
        if (failure) {
            events_.NotificationFailed(*failure);
        }
    } catch (const std::exception&) {
        // Nothing is left to report it with.
    }
}

HANDLE ExchangeWaiter::ArrivalEvent() const {
    return stopped_ ? nullptr : socket_.ArrivalEvent();
}

DWORD ExchangeWaiter::MillisecondsToWaitEnd() const {
    const std::optional<TimePoint> deadline = events_.Deadline();
    if (stopped_ || !deadline) {
        return INFINITE;
    }
    const auto left = *deadline - PollClock::now();
    if (left <= PollClock::duration::zero()) {
        return 0;
    }
    // Rounded up, so that the loop never wakes before the end and spins.
    return static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

void ExchangeWaiter::TakeArrivals() {
    if (stopped_) {
        return;
    }
    Deliver(socket_.TakeQueued());
}

bool ExchangeWaiter::TakeArrivalsBeforeADeadline() {
    const std::optional<TimePoint> deadline = events_.Deadline();
    if (!deadline || *deadline > PollClock::now()) {
        return false;
    }
    TakeArrivals();
    return true;
}

void ExchangeWaiter::EndWaitIfDue() {
    if (stopped_) {
        return;
    }
    if (!TakeArrivalsBeforeADeadline()) {
        return;
    }
    const TimePoint now = PollClock::now();
    if (const std::optional<TimePoint> deadline = events_.Deadline();
        deadline && *deadline <= now) {
        events_.WaitEnded(now);
        AfterEvent();
    }
}

void ExchangeWaiter::Deliver(QueuedDatagrams queued) {
    if (queued.datagrams.empty() && queued.error == 0) {
        return;  // strangers' datagrams only, or taken in with an earlier look
    }
    events_.Arrived({std::move(queued.datagrams), queued.error != 0}, PollClock::now());
    AfterEvent();
}

void ExchangeWaiter::TakeAnnouncedArrivals() {
    if (stopped_) {
        return;
    }
    // The pending notices are cleared before the read, so that none that came during it is
    // lost; one is posted again while datagrams may remain.
    Deliver(socket_.TakeAnnounced());
}

void ExchangeWaiter::AfterEvent() {
    if (modalLoops_ == 0 || stopped_) {
        return;
    }
    const DWORD left = MillisecondsToWaitEnd();
    if (left == INFINITE) {
        KillTimer(window_, waitEndTimer_);
    } else {
        // The system makes anything under 10 ms 10 ms: close enough while a window is dragged.
        SetTimer(window_, waitEndTimer_, std::max<DWORD>(left, USER_TIMER_MINIMUM), nullptr);
    }
}

void ExchangeWaiter::EnterModalLoop() {
    if (modalLoops_ == 0 && !stopped_) {
        if (const std::optional<std::string> failure =
                socket_.NotifyArrivals(window_, arrivalMessage_)) {
            Report(failure);
            return;
        }
        ++modalLoops_;
        AfterEvent();
        return;
    }
    ++modalLoops_;
}

void ExchangeWaiter::LeaveModalLoop() {
    if (modalLoops_ > 0 && --modalLoops_ == 0) {
        KillTimer(window_, waitEndTimer_);
        if (!stopped_) {
            // Failed, the message goes on announcing arrivals, now to the program's loop.
            Report(socket_.SignalArrivals());
        }
    }
}

void ExchangeWaiter::BeginLoopDispatch(const MSG& message) {
    dispatch_ = Dispatch{message.hwnd, message.message, message.wParam, false};
}

void ExchangeWaiter::EndLoopDispatch() {
    dispatch_.reset();
    if (std::exchange(untoldLoop_, false)) {
        LeaveModalLoop();
    }
}

void ExchangeWaiter::NotePostedMessage(HWND window, UINT message, WPARAM wParam) {
    if (!dispatch_ || stopped_) {
        return;  // start-up or shutdown: nothing is waited for
    }
    if (!dispatch_->handled && dispatch_->window == window && dispatch_->message == message &&
        dispatch_->wParam == wParam) {
        dispatch_->handled = true;
        return;  // the program's loop dispatched it
    }
    if (modalLoops_ == 0) {
        EnterModalLoop();
        untoldLoop_ = modalLoops_ > 0;
    }
}

bool ExchangeWaiter::HandleMessage(UINT message, WPARAM wParam) {
    if (message == arrivalMessage_) {
        TakeAnnouncedArrivals();
        return true;
    }
    if (message == WM_TIMER && wParam == waitEndTimer_) {
        KillTimer(window_, waitEndTimer_);
        EndWaitIfDue();
        AfterEvent();
        return true;
    }
    return false;
}

void ExchangeWaiter::Stop() {
    stopped_ = true;
    KillTimer(window_, waitEndTimer_);
    Report(socket_.StopNotifications());
}

}  // namespace tremblet
