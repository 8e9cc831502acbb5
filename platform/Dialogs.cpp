/*
 * Builds modal boxes from dialog templates put together in memory; only the uncaught-error box
 * goes through MessageBoxW. ShowBox writes the template from a BoxSpec and passes the spec's
 * address along as the creation parameter. BoxProc receives it in WM_INITDIALOG, has LayOut
 * measure the text and place the controls, then stores the pointer for the button's WM_COMMAND.
 * The spec is a temporary of the caller, which is enough because the dialog call returns only once
 * the box has ended.
 */
#include "platform/Dialogs.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/Text.h"
#include "platform/WinUtil.h"

namespace tremblet {
namespace {

constexpr WORD kButtonClass = 0x0080;
constexpr WORD kStaticClass = 0x0082;
// DS_SETFONT tells the system that a point size and a face name follow the caption; without it
// those words would be read as the first control.
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;

// What the dialog procedure needs to lay the box out.
struct BoxSpec {
    std::wstring caption;
    std::wstring text;
    bool errorIcon;
    std::wstring buttonText;
    int buttonId;
};

// An in-memory dialog template: a DLGTEMPLATE with a font, then DLGITEMTEMPLATEs. The
// controls start with no size; the dialog procedure measures the text and places them.
class DialogTemplate {
public:
    // The count must equal the number of AddControl calls that follow, as the system reads that
    // many items from the template.
    DialogTemplate(std::wstring_view caption, int controls) {
        const LOGFONTW font = MessageFont();
        AddDword(kDialogStyle);
        AddDword(0);  // extended style
        words_.push_back(static_cast<WORD>(controls));
        AddWords({0, 0, 100, 50});  // position and size, in dialog units
        AddWords({0, 0});           // no menu, the standard dialog class
        AddString(caption);
        words_.push_back(static_cast<WORD>(PointSize(font)));
        AddString(font.lfFaceName);
    }

    void AddControl(WORD classAtom, int id, DWORD style, std::wstring_view title) {
        if (words_.size() % 2) {
            words_.push_back(0);  // items start on a DWORD boundary
        }
        AddDword(WS_CHILD | WS_VISIBLE | style);
        AddDword(0);
        // The zeros are position and size, left for LayOut; 0xFFFF announces that a class atom
        // follows instead of a class name.
        AddWords({0, 0, 0, 0, static_cast<WORD>(id), 0xFFFF, classAtom});
        AddString(title);
        words_.push_back(0);  // no creation data
    }

    // The pointer holds only until the next Add call, which may reallocate the words.
    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

private:
    static LOGFONTW MessageFont() {
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof metrics;
        if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
            LOGFONTW fallback{};
            fallback.lfHeight = -11;
            lstrcpynW(fallback.lfFaceName, L"MS Shell Dlg", LF_FACESIZE);
            return fallback;
        }
        return metrics.lfMessageFont;
    }

    static int PointSize(const LOGFONTW& font) {
        // The sign only tells character height from cell height, so the magnitude is used. At 96
        // dpi a height of -12 gives 12 * 72 / 96 = 9 points.
        const int height = font.lfHeight < 0 ? -font.lfHeight : font.lfHeight;
        return std::max(MulDiv(height, 72, ScreenDpi()), 1);
    }

    void AddDword(DWORD value) { AddWords({LOWORD(value), HIWORD(value)}); }
    void AddWords(std::initializer_list<WORD> values) {
        words_.insert(words_.end(), values.begin(), values.end());
    }
    void AddString(std::wstring_view text) {
        words_.insert(words_.end(), text.begin(), text.end());
        words_.push_back(0);
    }

    std::vector<WORD> words_;
};

RECT DialogUnits(HWND dialog, int width, int height) {
    RECT rect{0, 0, width, height};
    MapDialogRect(dialog, &rect);
    return rect;
}

// The work area of the monitor the box belongs to.
RECT WorkArea(HWND window) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    // The box still sits at its template position here, so its owner decides the monitor; without
    // an owner its own position does.
    HWND owner = GetWindow(window, GW_OWNER);
    GetMonitorInfoW(MonitorFromWindow(owner ? owner : window, MONITOR_DEFAULTTOPRIMARY), &monitor);
    return monitor.rcWork;
}

// Icon and text side by side, the button centred under them, the whole box centred on the
// screen. Long texts wrap at half the screen's width.
void LayOut(HWND dialog, const BoxSpec& box) {
    const RECT margin = DialogUnits(dialog, 8, 8);
    const RECT button = DialogUnits(dialog, 50, 14);
    const RECT work = WorkArea(dialog);

    int textLeft = margin.right;
    int iconSize = 0;
    if (box.errorIcon) {
        iconSize = GetSystemMetrics(SM_CXICON);
        HWND icon = GetDlgItem(dialog, kDialogIconId);
        HICON error = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_ERROR));
        SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(error), 0);
        MoveWindow(icon, margin.right, margin.bottom, iconSize, iconSize, FALSE);
        textLeft += iconSize + margin.right;
    }

    HWND text = GetDlgItem(dialog, kDialogTextId);
    HDC dc = GetDC(text);
    // A control's fresh device context does not carry the dialog's font, so it is selected for
    // measuring, and the old one is put back before the release.
    HGDIOBJ oldFont =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0)));
    RECT measured{0, 0, std::max<int>((work.right - work.left) / 2, 1), 0};
    // An empty text is measured as one space, so that it still takes up the height of a line.
    const std::wstring shown = box.text.empty() ? L" " : box.text;
    // DT_CALCRECT draws nothing and only sets the rectangle to the size needed. DT_NOPREFIX
    // matches the control's SS_NOPREFIX, so an ampersand is measured as the character it shows.
    DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &measured,
              DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    SelectObject(dc, oldFont);
    ReleaseDC(text, dc);
    // A text shorter than the icon sits level with its middle.
    const int textTop = margin.bottom + std::max<int>((iconSize - measured.bottom) / 2, 0);
    MoveWindow(text, textLeft, textTop, measured.right, measured.bottom, FALSE);

    // The lower of text and icon sets the button's place. With a margin of 13, an icon of 32 and a
    // text 16 high, the text starts at 13 + 8 = 21 and ends at 37, the icon ends at 45, and 45
    // counts.
    const int contentBottom = std::max<int>(textTop + measured.bottom, margin.bottom + iconSize);
    const int clientWidth =
        std::max<int>(textLeft + measured.right + margin.right, button.right + 2 * margin.right);
    const int buttonTop = contentBottom + margin.bottom;
    MoveWindow(GetDlgItem(dialog, box.buttonId), (clientWidth - button.right) / 2, buttonTop,
               button.right, button.bottom, FALSE);

    RECT frame{0, 0, clientWidth, buttonTop + button.bottom + margin.bottom};
    // The client rectangle grows outwards by the caption and borders, so left and top can turn
    // negative; the outer size is therefore taken as differences.
    AdjustWindowRectEx(&frame, GetWindowLongW(dialog, GWL_STYLE), FALSE,
                       GetWindowLongW(dialog, GWL_EXSTYLE));
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    SetWindowPos(dialog, nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK BoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            LayOut(dialog, *reinterpret_cast<const BoxSpec*>(lParam));
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            return TRUE;  // the focus goes to the button
        case WM_COMMAND: {
            // Null until WM_INITDIALOG has stored the spec, so a command that arrives during the
            // layout is ignored.
            const auto* box =
                reinterpret_cast<const BoxSpec*>(GetWindowLongPtrW(dialog, DWLP_USER));
            const int id = LOWORD(wParam);
            // Escape and the close box end the box too; nobody asks how it was closed.
            if (box && (id == box->buttonId || id == IDCANCEL)) {
                EndDialog(dialog, id);
                return TRUE;
            }
            return FALSE;
        }
        default:
            return FALSE;
    }
}

// MessageBox cannot make a box whose one button is "Abort", so both boxes are built here.
int ShowBox(const BoxSpec& box) {
    DialogTemplate dialog(box.caption, box.errorIcon ? 3 : 2);
    // The button is the only tab stop, which is why it gets the focus when WM_INITDIALOG returns
    // TRUE.
    dialog.AddControl(kButtonClass, box.buttonId, WS_TABSTOP | BS_DEFPUSHBUTTON, box.buttonText);
    dialog.AddControl(kStaticClass, kDialogTextId, SS_LEFT | SS_NOPREFIX, box.text);
    if (box.errorIcon) {
        dialog.AddControl(kStaticClass, kDialogIconId, SS_ICON, L"");
    }
    return static_cast<int>(DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dialog.Get(),
                                                    GetActiveWindow(), &BoxProc,
                                                    reinterpret_cast<LPARAM>(&box)));
}

// Cuts at the first full stop, not the last: "C:\Bin\ABC.x.exe" gives "Abc". The first character
// keeps its case.
std::wstring TitleOf(std::wstring_view path) {
    const size_t slash = path.find_last_of(L"\\/");
    std::wstring name(slash == std::wstring_view::npos ? path : path.substr(slash + 1));
    // Without a full stop find returns npos, which erase would reject with an exception; the size
    // in its place erases nothing.
    name.erase(std::min(name.find(L'.'), name.size()));
    if (name.size() > 1) {
        CharLowerBuffW(name.data() + 1, static_cast<DWORD>(name.size() - 1));
    }
    return name;
}

}  // namespace

std::string ApplicationTitle() {
    return WideToUtf8(TitleOf(ExecutablePath()));
}

std::string ApplicationTitleOf(std::string_view exePath) {
    return WideToUtf8(TitleOf(Utf8ToWide(exePath)));
}

int ShowPlainMessage(std::string_view text) {
    return ShowBox({Utf8ToWide(ApplicationTitle()), Utf8ToWide(text), false, L"OK", IDOK});
}

int ShowErrorDialog(std::string_view text) {
    return ShowBox({L"Error", Utf8ToWide(text), true, L"&Abort", IDABORT});
}

std::string ErrorBoxText(std::string_view message) {
    std::string text(message);
    // The cast matters for UTF-8: where char is signed, the last byte of a Cyrillic letter would
    // be negative and get no full stop. "failed" becomes "failed.", "done!" stays, and "why?"
    // becomes "why?." because "?" has a higher code than ".".
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') {
        text += '.';
    }
    return text;
}

void ShowErrorBox(std::string_view message) {
    MessageBoxW(GetActiveWindow(), Utf8ToWide(ErrorBoxText(message)).c_str(),
                Utf8ToWide(ApplicationTitle()).c_str(), MB_ICONERROR | MB_OK);
}

}  // namespace tremblet
