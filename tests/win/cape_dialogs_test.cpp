// The three boxes: their texts, and the real windows, read and answered from another
// thread the way automation answers them, by control ID.
#include "platform/Dialogs.h"

#include <windows.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Text.h"

namespace tremblet {
namespace {

TEST(ApplicationTitle, FileNameUpToTheFirstDotWithTheRestInLowerCase) {
    const struct {
        const char* path;
        const char* title;
    } cases[] = {
        {"C:\\Games\\IL-2\\qvDevLink.exe", "qvdevlink"},
        {"Z:\\build\\QVDEVLINK.EXE", "Qvdevlink"},
        {"C:\\v1.2\\Tremblet.Test.exe", "Tremblet"},  // dots in folders do not count
        {"D:\\Игры\\ВИБРО.exe", "Вибро"},
        {"qvDevLink", "qvdevlink"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ApplicationTitleOf(c.path), c.title) << c.path;
    }
    EXPECT_EQ(ApplicationTitle(), "cape_platform_test");
}

TEST(ErrorBoxText, AFullStopUnlessTheLastCharacterIsOneOrBelow) {
    const struct {
        const char* message;
        const char* shown;
    } cases[] = {
        {"", ""},                                       // nothing to end
        {"OLE error 80040154", "OLE error 80040154."},  // a digit is above "."
        {"Done.", "Done."},                             // "." itself is not
        {"Really?", "Really?."},                        // "?" is above
        {"Stop!", "Stop!"},                             // "!" is below
        {"a,", "a,"},                                   // so is ","
        {"a-", "a-"},                                   // and "-", just below
        {"a/", "a/."},                                  // "/" is the next code up
        {"Ошибка", "Ошибка."},                          // so is every Cyrillic letter
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorBoxText(c.message), c.shown) << c.message;
    }
}

std::wstring TextOf(HWND window) {
    wchar_t text[1024] = {};
    SendMessageW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
    return text;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// A box of this process as automation sees it.
struct SeenBox {
    std::wstring caption;
    std::wstring text;  // of the static with the text's ID
    std::vector<std::pair<int, std::wstring>> buttons;
    bool icon = false;
    bool ownerEnabled = true;
    POINT centre{};
};

HWND FindBox() {
    struct Search {
        DWORD process;
        HWND found;
    } search{GetCurrentProcessId(), nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& search = *reinterpret_cast<Search*>(data);
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            if (process == search.process && IsWindowVisible(window) &&
                ClassOf(window) == L"#32770") {
                search.found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

SeenBox Read(HWND box) {
    SeenBox seen;
    seen.caption = TextOf(box);
    seen.text = TextOf(GetDlgItem(box, kDialogTextId));
    RECT frame;
    GetWindowRect(box, &frame);
    seen.centre = {(frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2};
    if (HWND owner = GetWindow(box, GW_OWNER)) {
        seen.ownerEnabled = IsWindowEnabled(owner);
    }
    EnumChildWindows(
        box,
        [](HWND child, LPARAM data) -> BOOL {
            auto& seen = *reinterpret_cast<SeenBox*>(data);
            const LONG style = GetWindowLongW(child, GWL_STYLE);
            if (ClassOf(child) == L"Button") {
                seen.buttons.emplace_back(GetDlgCtrlID(child), TextOf(child));
            } else if (ClassOf(child) == L"Static" && (style & SS_TYPEMASK) == SS_ICON) {
                seen.icon = true;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&seen));
    return seen;
}

// Shows a box on this thread while another thread waits for it, reads it and presses the
// button with the given ID. A close request follows the press, so that a box without that
// button ends too, with another result, instead of waiting for ever.
SeenBox ShowAndPress(const std::function<int()>& show, int buttonId, int* result) {
    std::atomic<bool> returned = false;
    SeenBox seen;
    std::thread answerer([&] {
        HWND box = nullptr;
        while (!returned && !(box = FindBox())) {
            Sleep(10);
        }
        if (box) {
            seen = Read(box);
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED), 0);
            PostMessageW(box, WM_CLOSE, 0, 0);
        }
    });
    *result = show();
    returned = true;
    answerer.join();
    return seen;
}

// A main window for the boxes to be modal to.
class OwnerWindow {
public:
    OwnerWindow() {
        window_ = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10,
                                  200, 100, nullptr, nullptr, nullptr, nullptr);
        SetActiveWindow(window_);
    }
    ~OwnerWindow() { DestroyWindow(window_); }
    HWND Handle() const { return window_; }

private:
    HWND window_;
};

POINT WorkAreaCentre() {
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return {(work.left + work.right) / 2, (work.top + work.bottom) / 2};
}

TEST(Boxes, ShowTheirTextsAndAnswerToTheirButtonIds) {
    const char* statusText = "Не удалось открыть накидку:   Неизвестная ошибка.";
    const struct {
        const char* name;
        std::function<int()> show;
        std::optional<int> result;  // the box's own report of how it ended
        std::wstring caption;
        std::wstring text;
        std::vector<std::pair<int, std::wstring>> buttons;
        bool icon;
        bool centred;
    } cases[] = {
        {"plain message box",
         [] { return ShowPlainMessage("Failed qvClose"); },
         IDOK,
         L"cape_platform_test",
         L"Failed qvClose",
         {{IDOK, L"OK"}},
         false,
         true},
        {"error dialog",
         [&] { return ShowErrorDialog(statusText); },
         IDABORT,
         L"Error",
         Utf8ToWide(statusText),
         {{IDABORT, L"&Abort"}},
         true,
         true},
        // The system's box, which reports nothing back.
        {"error box",
         [] {
             ShowErrorBox("OLE error 80040154");
             return 0;
         },
         std::nullopt,
         L"cape_platform_test",
         L"OLE error 80040154.",
         {{IDOK, L"OK"}},
         true,
         false},
    };
    OwnerWindow owner;
    ASSERT_EQ(GetActiveWindow(), owner.Handle());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int result = -1;
        const SeenBox seen = ShowAndPress(c.show, c.buttons.front().first, &result);
        if (c.result) {
            EXPECT_EQ(result, *c.result) << "ended by its button";
        }
        EXPECT_EQ(seen.caption, c.caption);
        EXPECT_EQ(seen.text, c.text);
        EXPECT_EQ(seen.buttons, c.buttons);
        EXPECT_EQ(seen.icon, c.icon);
        EXPECT_FALSE(seen.ownerEnabled) << "modal to the main window";
        if (c.centred) {
            const POINT centre = WorkAreaCentre();
            EXPECT_NEAR(seen.centre.x, centre.x, 1);
            EXPECT_NEAR(seen.centre.y, centre.y, 1);
        }
        EXPECT_TRUE(IsWindowEnabled(owner.Handle()));
    }
}

TEST(Boxes, EndAtOnceWhileTheApplicationQuits) {
    const std::function<void()> boxes[] = {
        [] { ShowPlainMessage("Failed qvClose"); },
        [] { ShowErrorDialog("Ошибка при программном открытии вибронакидки"); },
        [] { ShowErrorBox("failure"); },
    };
    for (const auto& show : boxes) {
        PostQuitMessage(0);
        show();  // would wait for a click otherwise
        MSG message;
        EXPECT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
            << "the quit message stays for the main loop";
    }
}

}  // namespace
}  // namespace tremblet
