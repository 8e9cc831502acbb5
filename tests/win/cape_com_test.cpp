// The COM helpers: the library's set-up and release, counted references and error texts.
#include "platform/ComLibrary.h"

#include <thread>

#include <gtest/gtest.h>

#include "platform/Text.h"

namespace tremblet {
namespace {

// Runs the body on a thread of its own, so that every case starts without COM.
template <class Body>
void OnFreshThread(Body body) {
    std::thread(body).join();
}

TEST(ComLibrary, AStartThatSucceededIsBalanced) {
    OnFreshThread([] {
        {
            ComLibrary outer;
            EXPECT_TRUE(outer.Initialized());
            ComLibrary inner;  // "already initialised" counts as success
            EXPECT_TRUE(inner.Initialized());
        }
        // Both starts were undone, so the thread may now join the other apartment kind.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
    });
}

TEST(ComLibrary, AFailedStartIsNotBalanced) {
    OnFreshThread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        {
            ComLibrary library;  // a single-threaded apartment is refused on this thread
            EXPECT_FALSE(library.Initialized());
        }
        // Still initialised: the failed start released nobody else's.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
        CoUninitialize();
        CoUninitialize();
    });
}

// An object that only counts its references.
class Counted final : public IUnknown {
public:
    ULONG references = 1;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
};

// Hands out a new reference, as CoCreateInstance does.
void Create(Counted& object, void** out) {
    object.AddRef();
    *out = &object;
}

TEST(ComPtr, HoldsExactlyOneReferencePerHolder) {
    Counted object, other;
    {
        ComPtr<IUnknown> first;
        EXPECT_FALSE(first);
        Create(object, first.ReleaseAndGetAddressOf());
        EXPECT_TRUE(first);
        EXPECT_EQ(object.references, 2u);

        ComPtr<IUnknown> copy = first;
        EXPECT_EQ(object.references, 3u);
        ComPtr<IUnknown> moved = std::move(copy);
        EXPECT_FALSE(copy);
        EXPECT_EQ(object.references, 3u);

        Create(other, moved.ReleaseAndGetAddressOf());  // the old reference goes first
        EXPECT_EQ(object.references, 2u);
        EXPECT_EQ(other.references, 2u);

        first = moved;
        EXPECT_EQ(object.references, 1u);
        EXPECT_EQ(other.references, 3u);
        first.Reset();
        first.Reset();
        EXPECT_EQ(other.references, 2u);
    }
    EXPECT_EQ(object.references, 1u);
    EXPECT_EQ(other.references, 1u);
}

// The system's own text, as FormatMessage gives it.
std::string SystemText(HRESULT code) {
    wchar_t text[512] = {};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   static_cast<DWORD>(code), 0, text, 512, nullptr);
    return WideToUtf8(text);
}

TEST(OleErrorText, TheSystemTextWithoutItsEndOrTheCode) {
    const HRESULT known = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    const std::string full = SystemText(known);
    const std::string text = OleErrorText(known);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(full.rfind(text, 0), 0u) << full;
    EXPECT_NE(full, text) << "the system's text ends in a full stop or a line break";
    EXPECT_EQ(full.find_first_not_of(" \r\n.", text.size()), std::string::npos) << full;
    EXPECT_EQ(std::string(" \r\n.").find(text.back()), std::string::npos) << text;

    // No system has a text for this one; Wine has none for any of COM's own codes.
    EXPECT_EQ(OleErrorText(static_cast<HRESULT>(0x8004ABCD)), "OLE error 8004ABCD");
    if (SystemText(REGDB_E_CLASSNOTREG).empty()) {
        EXPECT_EQ(OleErrorText(REGDB_E_CLASSNOTREG), "OLE error 80040154");
    }
}

}  // namespace
}  // namespace tremblet
