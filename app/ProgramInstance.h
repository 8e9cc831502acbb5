// The program's claim to be the one running in this user session, so that two starts do not
// drive one cape: a named mutex in the session's namespace, owned for as long as the object
// lives (and given up by the system when the process ends, however it ends).
#pragma once

#include <windows.h>

namespace tremblet {

class ProgramInstance {
public:
    ProgramInstance();
    ~ProgramInstance();
    ProgramInstance(const ProgramInstance&) = delete;
    ProgramInstance& operator=(const ProgramInstance&) = delete;

    // False when another start of the program in this session holds the claim.
    bool IsFirst() const { return first_; }
    // Waits up to the time for the program holding the claim to end; true, and the claim is
    // this one's, once it has.
    bool WaitForFirstToEnd(DWORD milliseconds);
    // False when the claim could not be opened (a program of another elevation holds it):
    // its end cannot be waited for.
    bool CanWait() const { return mutex_ != nullptr; }

private:
    HANDLE mutex_ = nullptr;
    bool first_ = true;
    bool owned_ = false;  // this thread owns the mutex
};

}  // namespace tremblet
