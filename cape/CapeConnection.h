// The connection to the cape at start-up and its close at exit. Runs on the user-interface
// thread, inside an apartment that ComLibrary has set up.
#pragma once

#include <string_view>

#include "cape/Quorvane.h"
#include "link/ShakeController.h"
#include "platform/ComLibrary.h"

namespace tremblet {

// The parts of the main window the connection reports to. Texts are UTF-8.
class CapeConnectionView {
public:
    virtual ~CapeConnectionView() = default;
    virtual void AppendLog(std::string_view text) = 0;        // a line at the end of Memo1
    virtual void ShowErrorDialog(std::string_view text) = 0;  // the error dialog
    virtual void ShowMessage(std::string_view text) = 0;      // the plain message box
};

// Creates the cape object into `cape`, opens the cape, logs the SDK version, creates the
// effect into fields.FEffect and loads it from fields.FShakeFile (ANSI). A failed open sets
// fields.FCloseRequested. A failed creation throws AppError and leaves `cape` empty; every
// other failure is reported through `view` and leaves the cape in the state reached.
void ConnectCape(ComPtr<IQuorvane>& cape, FormFields& fields, CapeConnectionView& view,
                 const CLSID& classId = CLSID_Quorvane);

// Closes the cape, if there is one. The effect is not stopped or freed by a call of its own.
void CloseCape(IQuorvane* cape, CapeConnectionView& view);

}  // namespace tremblet
