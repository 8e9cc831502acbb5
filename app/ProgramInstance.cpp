#include "app/ProgramInstance.h"

namespace tremblet {

// "Local\": the session's namespace, so that each user signed in has a program of their own.
constexpr wchar_t kMutexName[] = L"Local\\Tremblet.qvDevLink";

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

}  // namespace tremblet
