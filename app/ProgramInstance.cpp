#include "app/ProgramInstance.h"

namespace tremblet {

// "Local\": the session's namespace, so that each user signed in has a program of their own.
constexpr wchar_t kMutexName[] = L"Local\\Tremblet.qvDevLink";

ProgramInstance::ProgramInstance() {
    SetLastError(ERROR_SUCCESS);  // a mutex made anew need not clear an older error
    mutex_ = CreateMutexW(nullptr, FALSE, kMutexName);
    const DWORD error = GetLastError();
    // The mutex of a program started elevated cannot be opened from one that is not, and
    // the other way round: that is another program running too. Any other failure leaves
    // this one to run, unguarded, rather than not at all.
    first_ = error != ERROR_ALREADY_EXISTS && !(mutex_ == nullptr && error == ERROR_ACCESS_DENIED);
}

ProgramInstance::~ProgramInstance() {
    if (mutex_) {
        CloseHandle(mutex_);
    }
}

}  // namespace tremblet
