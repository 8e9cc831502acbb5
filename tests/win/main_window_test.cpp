// The main window on its own, without start-up: what it does with the system's objects.
#include "ui/qvDevLinkMain.h"

#include <gtest/gtest.h>

#include "platform/WinUtil.h"
#include "ui/ControlIds.h"

namespace tremblet {
namespace {

// WM_DRAWITEM hands the window a context that must go back in the state it came in.
TEST(MainWindow, ItsLabelsLeaveTheDrawingContextAsTheyFoundIt) {
    TfmQvDevLinkMain window(ExecutablePath());
    ASSERT_NE(window.Handle(), nullptr);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 300, 40);
    ReleaseDC(nullptr, screen);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    const COLORREF colour = GetTextColor(dc);
    const int mode = GetBkMode(dc);
    HGDIOBJ font = GetCurrentObject(dc, OBJ_FONT);

    for (const int id : {kIdLabel10, kIdLabel7, kIdLbWeapon0, kIdLbWeapon1}) {
        SCOPED_TRACE(id);
        DRAWITEMSTRUCT item{};
        item.CtlType = ODT_STATIC;
        item.CtlID = static_cast<UINT>(id);
        item.hwndItem = GetDlgItem(window.Handle(), id);
        item.hDC = dc;
        item.rcItem = {0, 0, 300, 40};
        EXPECT_EQ(SendMessageW(window.Handle(), WM_DRAWITEM, static_cast<WPARAM>(id),
                               reinterpret_cast<LPARAM>(&item)),
                  TRUE);
        EXPECT_EQ(GetTextColor(dc), colour);
        EXPECT_EQ(GetBkMode(dc), mode);
        EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), font);
    }
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

}  // namespace
}  // namespace tremblet
