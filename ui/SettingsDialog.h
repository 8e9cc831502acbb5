// The settings dialog: one modeless dialog over the main window, made from the resources'
// template. It shows the pilot's settings, checks the form when applied (the refusals beside
// their fields, nothing applied then) and hands what it takes to its owner, which writes the
// file and tells the poll loop. The fields' layout is here; what they mean is the model's
// (app/PilotSettingsModel).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/PilotSettingsModel.h"
#include "link/PilotSettings.h"

namespace tremblet {

class SettingsDialog {
public:
    // What the dialog asks of the window that owns it.
    class Owner {
    public:
        virtual ~Owner() = default;
        // The settings taken from the form, to write and apply: the write's refusal (UTF-8),
        // or empty when it worked.
        virtual std::string ApplySettings(const PilotSettings& settings) = 0;
        // "Test" of one effect at the level shown.
        virtual void TestEffect(SettingsEffect effect, int32_t level) = 0;
        virtual bool CanTestEffect(SettingsEffect effect) const = 0;
        // The system's file chooser over the dialog, starting in folder with file (a full
        // path, or empty) chosen; true and file replaced when the pilot chose one.
        virtual bool ChooseEffectFile(HWND dialog, const std::wstring& folder,
                                      std::wstring& file) = 0;
        // A message that calls the controller or runs a modal loop: held while a handler of
        // the controller runs, and posted again after it (true: held).
        virtual bool HoldDuringHandler(HWND target, UINT message, WPARAM wParam, LPARAM lParam) = 0;
        // The dialog's modal loops (its move, its window menu, an edit box's menu) go through
        // the window's guard while the dialog lives.
        virtual void GuardModalLoops(HWND window) = 0;
        virtual void ReleaseModalLoops(HWND window) = 0;
    };

    // What the dialog shows besides the settings.
    struct Shown {
        PilotSettings settings;      // as the settings file holds them
        std::wstring executableDir;  // ends with its backslash: bare file names lie there
        std::wstring confIni;        // the simulator's conf.ini
        std::wstring address;        // the address polled, "127.0.0.1:21200"
    };

    explicit SettingsDialog(Owner& owner) : owner_(owner) {}
    ~SettingsDialog();
    SettingsDialog(const SettingsDialog&) = delete;
    SettingsDialog& operator=(const SettingsDialog&) = delete;

    // Makes the dialog over parent and shows it.
    void Open(HWND parent, Shown shown);
    // The open dialog to the front.
    void BringForward();
    // The open dialog, for the message loop's IsDialogMessage; null while none is open.
    HWND Handle() const { return hwnd_; }

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void Initialise();
    void Show(const PilotSettings& settings);
    SettingsForm Form() const;
    // Checks the form, and hands its settings on: false when a field was refused or the
    // write was (the dialog then stays open with the reason).
    bool Apply();
    void Browse(SettingsEffect effect);
    void Test(SettingsEffect effect);
    void ShowLevel(SettingsEffect effect);
    void EnableRow(SettingsEffect effect);
    void EnableTests();
    void SetItemText(int id, const std::string& utf8);
    HWND Item(int id) const { return GetDlgItem(hwnd_, id); }
    void Gone();

    Owner& owner_;
    HWND hwnd_ = nullptr;
    Shown shown_;
    std::vector<HWND> guarded_;  // the dialog and its edit boxes, while it lives
};

}  // namespace tremblet
