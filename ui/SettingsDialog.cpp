#include "ui/SettingsDialog.h"

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "app/SettingsPaths.h"
#include "app/StartupSettings.h"
#include "platform/Text.h"
#include "platform/WinUtil.h"
#include "ui/SettingsDialogIds.h"

namespace tremblet {
namespace {

// Refreshes the "Test" buttons while the dialog is open: the cape comes and goes.
constexpr UINT_PTR kTestRefreshTimer = 1;
constexpr UINT kTestRefreshMs = 250;

constexpr std::array<SettingsEffect, kSettingsEffectCount> kEffects = {
    SettingsEffect::kShake, SettingsEffect::kWeapon0, SettingsEffect::kWeapon1,
    SettingsEffect::kEngine, SettingsEffect::kGear};

// Beside the main window, whose status line says what the cape does while the dialog is used
// (a test, a lost cape): to its right where the screen has room, else below it, else where
// the system put it.
void PlaceBeside(HWND dialog, HWND owner) {
    RECT ownerRect{}, dialogRect{};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetWindowRect(owner, &ownerRect) || !GetWindowRect(dialog, &dialogRect) ||
        !GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &monitor)) {
        return;
    }
    const RECT& work = monitor.rcWork;
    const LONG width = dialogRect.right - dialogRect.left;
    const LONG height = dialogRect.bottom - dialogRect.top;
    LONG x = 0, y = 0;
    if (ownerRect.right + width <= work.right) {
        x = ownerRect.right;
        y = std::clamp(ownerRect.top, work.top, std::max(work.top, work.bottom - height));
    } else if (ownerRect.bottom + height <= work.bottom) {
        x = std::clamp(ownerRect.left, work.left, std::max(work.left, work.right - width));
        y = ownerRect.bottom;
    } else {
        return;
    }
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int RowId(SettingsEffect effect, int part) {
    return SETTINGS_ROW_ID(static_cast<int>(effect), part);
}

// The row and part of a control's ID, for the rows' controls.
std::optional<std::pair<SettingsEffect, int>> RowPartOf(int id) {
    const int first = SETTINGS_ROW_ID(0, 0);
    const int row = (id - first) / 10;
    if (id < first || row >= static_cast<int>(kSettingsEffectCount)) {
        return std::nullopt;
    }
    return std::pair(kEffects[static_cast<size_t>(row)], (id - first) % 10);
}

std::wstring& FieldOf(SettingsForm& form, SettingField field) {
    return form[static_cast<size_t>(field)];
}

// The line a refusal of the field goes to: the file's and the level's under their row.
int RefusalIdOf(SettingField field) {
    switch (field) {
        case SettingField::kPollInterval:
            return IDC_SETTINGS_POLL_REFUSAL;
        case SettingField::kEngineRpm:
            return IDC_SETTINGS_RPM_REFUSAL;
        case SettingField::kStopWhenPaused:
            return IDC_SETTINGS_MESSAGE;
        default:
            break;
    }
    for (const SettingsEffect effect : kEffects) {
        if (field == FileFieldOf(effect) || field == LevelFieldOf(effect)) {
            return RowId(effect, SETTINGS_PART_REFUSAL);
        }
    }
    return IDC_SETTINGS_MESSAGE;
}

std::wstring ItemText(HWND dialog, int id) {
    return WindowText(GetDlgItem(dialog, id));
}

}  // namespace

SettingsDialog::~SettingsDialog() {
    if (hwnd_) {
        DestroyWindow(hwnd_);
    }
}

void SettingsDialog::BringForward() {
    if (HWND parent = GetParent(hwnd_); parent && IsIconic(parent)) {
        ShowWindow(parent, SW_RESTORE);
    }
    SetForegroundWindow(hwnd_);
}

void SettingsDialog::Open(HWND parent, Shown shown) {
    // The track bar's class is the common controls'.
    INITCOMMONCONTROLSEX classes{sizeof classes, ICC_BAR_CLASSES};
    InitCommonControlsEx(&classes);
    shown_ = std::move(shown);
    hwnd_ = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_SETTINGS), parent,
                               &DialogProc, reinterpret_cast<LPARAM>(this));
    if (!hwnd_) {
        return;
    }
    PlaceBeside(hwnd_, parent);
    ShowWindow(hwnd_, SW_SHOW);
}

INT_PTR CALLBACK SettingsDialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* dialog = reinterpret_cast<SettingsDialog*>(lParam);
        dialog->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    }
    auto* dialog = reinterpret_cast<SettingsDialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    return dialog ? dialog->HandleMessage(message, wParam, lParam) : FALSE;
}

INT_PTR SettingsDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            Initialise();
            return TRUE;  // the focus to the first tab stop
        case WM_TIMER:
            if (wParam == kTestRefreshTimer) {
                EnableTests();
            }
            return TRUE;
        case WM_HSCROLL:
            for (const SettingsEffect effect : kEffects) {
                if (reinterpret_cast<HWND>(lParam) == Item(RowId(effect, SETTINGS_PART_LEVEL))) {
                    ShowLevel(effect);
                }
            }
            return TRUE;
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            if (HIWORD(wParam) != BN_CLICKED) {
                return FALSE;
            }
            // Each of these calls the poll loop or runs the chooser: not inside its handler.
            const bool callsOut =
                id == IDOK || id == IDC_SETTINGS_APPLY ||
                (RowPartOf(id) && (RowPartOf(id)->second == SETTINGS_PART_TEST ||
                                   RowPartOf(id)->second == SETTINGS_PART_BROWSE));
            if (callsOut && owner_.HoldDuringHandler(hwnd_, message, wParam, lParam)) {
                return TRUE;
            }
            if (id == IDOK) {
                if (Apply() && hwnd_) {
                    DestroyWindow(hwnd_);
                }
            } else if (id == IDCANCEL) {
                DestroyWindow(hwnd_);
            } else if (id == IDC_SETTINGS_APPLY) {
                Apply();
            } else if (const auto row = RowPartOf(id)) {
                switch (row->second) {
                    case SETTINGS_PART_NAME:
                        EnableRow(row->first);
                        break;
                    case SETTINGS_PART_BROWSE:
                        Browse(row->first);
                        break;
                    case SETTINGS_PART_TEST:
                        Test(row->first);
                        break;
                    default:
                        break;
                }
            }
            return TRUE;
        }
        case WM_DESTROY:
            Gone();
            return FALSE;
        default:
            return FALSE;
    }
}

void SettingsDialog::Initialise() {
    for (const SettingsEffect effect : kEffects) {
        const std::optional<SettingRange> range = RangeOf(LevelFieldOf(effect));
        HWND level = Item(RowId(effect, SETTINGS_PART_LEVEL));
        if (range) {
            SendMessageW(level, TBM_SETRANGEMIN, FALSE, range->least);
            SendMessageW(level, TBM_SETRANGEMAX, FALSE, range->most);
        }
        SendMessageW(level, TBM_SETLINESIZE, 0, 1);
        SendMessageW(level, TBM_SETPAGESIZE, 0, 10);
    }
    Show(shown_.settings);
    SetDlgItemTextW(hwnd_, IDC_SETTINGS_CONF_INI, shown_.confIni.c_str());
    SetDlgItemTextW(hwnd_, IDC_SETTINGS_ADDRESS, shown_.address.c_str());
    // The dialog's own move and menu, and its edit boxes' menus, are modal loops.
    guarded_ = {hwnd_};
    for (HWND child = GetWindow(hwnd_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t className[16] = {};
        GetClassNameW(child, className, 16);
        if (lstrcmpiW(className, L"Edit") == 0) {
            guarded_.push_back(child);
        }
    }
    for (HWND window : guarded_) {
        owner_.GuardModalLoops(window);
    }
    EnableTests();
    SetTimer(hwnd_, kTestRefreshTimer, kTestRefreshMs, nullptr);
}

void SettingsDialog::Show(const PilotSettings& settings) {
    SettingsForm form = FormOf(settings);
    for (const SettingsEffect effect : kEffects) {
        const std::wstring& file = FieldOf(form, FileFieldOf(effect));
        SetDlgItemTextW(hwnd_, RowId(effect, SETTINGS_PART_FILE), file.c_str());
        if (effect != SettingsEffect::kShake) {
            CheckDlgButton(hwnd_, RowId(effect, SETTINGS_PART_NAME),
                           file.empty() ? BST_UNCHECKED : BST_CHECKED);
        }
        SendDlgItemMessageW(hwnd_, RowId(effect, SETTINGS_PART_LEVEL), TBM_SETPOS, TRUE,
                            settings.Effect(effect).level);
        ShowLevel(effect);
        EnableRow(effect);
    }
    SetDlgItemTextW(hwnd_, IDC_SETTINGS_POLL_INTERVAL,
                    FieldOf(form, SettingField::kPollInterval).c_str());
    SetDlgItemTextW(hwnd_, IDC_SETTINGS_ENGINE_RPM,
                    FieldOf(form, SettingField::kEngineRpm).c_str());
    CheckDlgButton(hwnd_, IDC_SETTINGS_STOP_WHEN_PAUSED,
                   settings.stopWhenPaused ? BST_CHECKED : BST_UNCHECKED);
}

SettingsForm SettingsDialog::Form() const {
    SettingsForm form;
    for (const SettingsEffect effect : kEffects) {
        // An effect turned off is its file empty; the text stays in the box for turning it on.
        const bool on = effect == SettingsEffect::kShake ||
                        IsDlgButtonChecked(hwnd_, RowId(effect, SETTINGS_PART_NAME)) == BST_CHECKED;
        FieldOf(form, FileFieldOf(effect)) =
            on ? ItemText(hwnd_, RowId(effect, SETTINGS_PART_FILE)) : std::wstring();
        FieldOf(form, LevelFieldOf(effect)) = std::to_wstring(
            SendDlgItemMessageW(hwnd_, RowId(effect, SETTINGS_PART_LEVEL), TBM_GETPOS, 0, 0));
    }
    FieldOf(form, SettingField::kPollInterval) = ItemText(hwnd_, IDC_SETTINGS_POLL_INTERVAL);
    FieldOf(form, SettingField::kEngineRpm) = ItemText(hwnd_, IDC_SETTINGS_ENGINE_RPM);
    FieldOf(form, SettingField::kStopWhenPaused) =
        IsDlgButtonChecked(hwnd_, IDC_SETTINGS_STOP_WHEN_PAUSED) == BST_CHECKED ? L"1" : L"0";
    return form;
}

bool SettingsDialog::Apply() {
    const FormCheck check = CheckForm(Form(), shown_.executableDir, &FileExists);
    // The settings go first, the dialog's texts after: the cape feels the change at once.
    const std::string refused = check.settings ? owner_.ApplySettings(*check.settings) : "";
    if (!hwnd_) {
        return false;  // the window went meanwhile
    }
    std::vector<std::pair<int, std::string>> texts = {{IDC_SETTINGS_POLL_REFUSAL, ""},
                                                      {IDC_SETTINGS_RPM_REFUSAL, ""},
                                                      {IDC_SETTINGS_MESSAGE, ""}};
    for (const SettingsEffect effect : kEffects) {
        texts.push_back({RowId(effect, SETTINGS_PART_REFUSAL), ""});
    }
    const auto textOf = [&texts](int id) -> std::string& {
        return std::find_if(texts.begin(), texts.end(),
                            [id](const auto& t) { return t.first == id; })
            ->second;
    };
    for (const FieldRefusal& refusal : check.refusals) {
        textOf(RefusalIdOf(refusal.field)) = refusal.text;
    }
    if (!check.settings) {
        textOf(IDC_SETTINGS_MESSAGE) = "Nothing applied: a field is refused.";
    } else if (!refused.empty()) {
        textOf(IDC_SETTINGS_MESSAGE) = refused + " (applied until Tremblet ends)";
    }
    for (const auto& [id, text] : texts) {
        SetItemText(id, text);
    }
    if (check.settings) {
        shown_.settings = *check.settings;
    }
    return check.settings && refused.empty();
}

void SettingsDialog::Browse(SettingsEffect effect) {
    const std::wstring typed = ItemText(hwnd_, RowId(effect, SETTINGS_PART_FILE));
    // A bare name lies beside the program, as when the poll loop takes it. The chooser starts
    // in the file's folder, with the file chosen while it is there; else beside the program.
    std::wstring file =
        ExecutableDirectory(typed).empty() && !typed.empty() ? shown_.executableDir + typed : typed;
    std::wstring folder = ExecutableDirectory(file);
    if (!FileExists(file)) {
        file.clear();
    }
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (folder.empty() || attributes == INVALID_FILE_ATTRIBUTES ||
        !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        folder = shown_.executableDir;
    }
    if (!owner_.ChooseEffectFile(hwnd_, folder, file) || !hwnd_) {
        return;  // cancelled, or the window closed while the chooser was up
    }
    SetDlgItemTextW(hwnd_, RowId(effect, SETTINGS_PART_FILE), file.c_str());
    if (effect != SettingsEffect::kShake) {
        CheckDlgButton(hwnd_, RowId(effect, SETTINGS_PART_NAME), BST_CHECKED);
        EnableRow(effect);
    }
}

void SettingsDialog::Test(SettingsEffect effect) {
    const auto level = static_cast<int32_t>(
        SendDlgItemMessageW(hwnd_, RowId(effect, SETTINGS_PART_LEVEL), TBM_GETPOS, 0, 0));
    owner_.TestEffect(effect, level);
    if (hwnd_) {
        EnableTests();
    }
}

void SettingsDialog::ShowLevel(SettingsEffect effect) {
    const LRESULT level =
        SendDlgItemMessageW(hwnd_, RowId(effect, SETTINGS_PART_LEVEL), TBM_GETPOS, 0, 0);
    SetDlgItemTextW(hwnd_, RowId(effect, SETTINGS_PART_NUMBER), std::to_wstring(level).c_str());
}

void SettingsDialog::EnableRow(SettingsEffect effect) {
    if (effect == SettingsEffect::kShake) {
        return;  // always on
    }
    const bool on = IsDlgButtonChecked(hwnd_, RowId(effect, SETTINGS_PART_NAME)) == BST_CHECKED;
    EnableWindow(Item(RowId(effect, SETTINGS_PART_FILE)), on);
    EnableWindow(Item(RowId(effect, SETTINGS_PART_BROWSE)), on);
}

void SettingsDialog::EnableTests() {
    for (const SettingsEffect effect : kEffects) {
        HWND test = Item(RowId(effect, SETTINGS_PART_TEST));
        const bool can = owner_.CanTestEffect(effect);
        if ((IsWindowEnabled(test) != FALSE) != can) {
            // A button about to be greyed hands the focus on first, or the keyboard loses it.
            if (!can && GetFocus() == test) {
                SendMessageW(hwnd_, WM_NEXTDLGCTL, 0, FALSE);
            }
            EnableWindow(test, can);
        }
    }
}

void SettingsDialog::SetItemText(int id, const std::string& utf8) {
    // A static repaints at each text it is given: only a new one is set.
    const std::wstring text = Utf8ToWide(utf8);
    if (ItemText(hwnd_, id) != text) {
        SetDlgItemTextW(hwnd_, id, text.c_str());
    }
}

void SettingsDialog::Gone() {
    KillTimer(hwnd_, kTestRefreshTimer);
    for (HWND window : std::exchange(guarded_, {})) {
        owner_.ReleaseModalLoops(window);
    }
    hwnd_ = nullptr;
}

}  // namespace tremblet
