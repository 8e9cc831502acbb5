#include "app/ProgramInstance.h"

namespace tremblet {
namespace {

// "Local\": the session's namespace, so that each user signed in has a program of their own.
constexpr wchar_t kMutexName[] = L"Local\\Tremblet.qvDevLink";

// The running program makes its window right after it starts; one that is closing lets the
// cape go first, which a slow SDK may take seconds over.
constexpr DWORD kWaitAtMostMs = 10000;
constexpr DWORD kLookEveryMs = 100;
// A running program answers within a tick; one that is closing, once its cape is closed.
constexpr UINT kAnswerWithinMs = 3000;

// The main window's answer while it is closing; any other answer means it came to the front.
constexpr LRESULT kClosingAnswer = 2;

// The message a later start sends the running program's main window.
UINT BringToFrontMessage() {
    // A registered message: the same number in every process that asks for the name.
    static const UINT message = RegisterWindowMessageW(L"Tremblet.BringToFront");
    return message;
}

}  // namespace

ProgramInstance::ProgramInstance() {
    SetLastError(ERROR_SUCCESS);  // a mutex made anew need not clear an older error
    // Owned by the program that made it until it ends, so that a later start can wait for
    // the end of one that is closing.
    mutex_ = CreateMutexW(nullptr, TRUE, kMutexName);
    const DWORD error = GetLastError();
    // The mutex of a program started elevated cannot be opened from one that is not, and
    // the other way round: that is another program running too. Any other failure leaves
    // this one to run, unguarded, rather than not at all.
    first_ = error != ERROR_ALREADY_EXISTS && !(mutex_ == nullptr && error == ERROR_ACCESS_DENIED);
    owned_ = first_ && mutex_ != nullptr;
}

ProgramInstance::~ProgramInstance() {
    if (owned_) {
        ReleaseMutex(mutex_);
    }
    if (mutex_) {
        CloseHandle(mutex_);
    }
}

bool ProgramInstance::WaitForFirstToEnd(DWORD milliseconds) {
    if (first_) {
        return true;
    }
    if (!mutex_) {
        Sleep(milliseconds);  // a mutex this start may not open: nothing to wait on
        return false;
    }
    // Abandoned: the other program ended without letting it go, which is an end too.
    const DWORD result = WaitForSingleObject(mutex_, milliseconds);
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
        first_ = owned_ = true;
    }
    return first_;
}

LaterStart ProgramInstance::AskFirstToFront(const wchar_t* windowClass) {
    const DWORD started = GetTickCount();
    while (GetTickCount() - started < kWaitAtMostMs) {
        if (HWND window = FindWindowW(windowClass, nullptr)) {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            // This start came from the user, so it may pass the foreground on: the running
            // program takes it itself, which is the only way it can restore itself too.
            AllowSetForegroundWindow(process);
            DWORD_PTR answer = 0;
            SetLastError(ERROR_SUCCESS);  // not every failure sets it
            if (SendMessageTimeoutW(window, BringToFrontMessage(), 0, 0, SMTO_ABORTIFHUNG,
                                    kAnswerWithinMs, &answer)) {
                if (answer != kClosingAnswer) {
                    return LaterStart::kBroughtToFront;
                }
            } else if (GetLastError() == ERROR_ACCESS_DENIED && !CanWait()) {
                // Refused (UIPI) by a program whose claim this start may not even open: one
                // started elevated, which waiting would not change. Any other program that
                // does not answer may be busy closing: it is waited for.
                return LaterStart::kUnreachable;
            }
        }
        if (WaitForFirstToEnd(kLookEveryMs)) {
            return LaterStart::kRun;
        }
    }
    return LaterStart::kUnreachable;
}

void ProgramInstance::LetLaterStartsIn(HWND window) {
    // Windows 7 and later; Vista has only the process-wide filter, XP no UIPI at all.
    using FilterFunction = BOOL(WINAPI*)(HWND, UINT, DWORD, void*);
    constexpr DWORD kMessageFilterAllow = 1;  // MSGFLT_ALLOW
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    const auto filter = user32 ? reinterpret_cast<FilterFunction>(reinterpret_cast<void*>(
                                     GetProcAddress(user32, "ChangeWindowMessageFilterEx")))
                               : nullptr;
    if (filter) {
        filter(window, BringToFrontMessage(), kMessageFilterAllow, nullptr);
    }
}

std::optional<LRESULT> ProgramInstance::AnswerLaterStart(UINT message, MainWindow& window) {
    if (message != BringToFrontMessage()) {
        return std::nullopt;
    }
    // A program closing lets the cape go: the later start waits, then runs.
    if (window.Closing()) {
        return kClosingAnswer;
    }
    window.BringToFront();
    return 0;
}

}  // namespace tremblet
