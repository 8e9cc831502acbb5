// The virtual cape reads its behaviour from the environment when an object is made, and a
// process under test inherits it: each case starts from the cape's defaults.
#pragma once

#include <windows.h>

#include "tools/virtual-cape/Variables.h"

namespace tremblet::testing {

// Clears every variable the virtual cape reads, its trace file's included.
inline void ClearVirtualCapeVariables() {
    for (const wchar_t* name : virtual_cape::kVariables) {
        SetEnvironmentVariableW(name, nullptr);
    }
}

}  // namespace tremblet::testing
