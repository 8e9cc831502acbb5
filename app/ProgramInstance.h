// The program's claim to be the one running in this user session, so that two starts do not
// drive one cape: a named mutex in the session's namespace, held for as long as the object
// lives (and by the system until the process ends, however it ends).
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

private:
    HANDLE mutex_ = nullptr;
    bool first_ = true;
};

}  // namespace tremblet
