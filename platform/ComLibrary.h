// The COM library for the user-interface thread, counted interface references and OLE
// strings, each released by its owner.
#pragma once

#include <objbase.h>
#include <oleauto.h>

#include <string>
#include <string_view>
#include <utility>

namespace tremblet {

// Makes the calling thread a single-threaded apartment for as long as it lives. A result
// that says the thread was already initialised counts as success; only a successful start
// is balanced by CoUninitialize.
class ComLibrary {
public:
    ComLibrary() : initialized_(SUCCEEDED(CoInitialize(nullptr))) {}
    ~ComLibrary() {
        if (initialized_) {
            CoUninitialize();
        }
    }
    ComLibrary(const ComLibrary&) = delete;
    ComLibrary& operator=(const ComLibrary&) = delete;

    bool Initialized() const { return initialized_; }

private:
    bool initialized_;
};

// One counted reference to a COM object, or none.
template <class Interface>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr& other) : object_(other.object_) { AddRef(); }
    ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~ComPtr() { Reset(); }

    Interface* Get() const { return object_; }
    Interface* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

    void Reset() {
        if (object_) {
            std::exchange(object_, nullptr)->Release();
        }
    }

    // For functions that hand out a new reference through an out parameter.
    void** ReleaseAndGetAddressOf() {
        Reset();
        return reinterpret_cast<void**>(&object_);
    }

private:
    void AddRef() {
        if (object_) {
            object_->AddRef();
        }
    }

    Interface* object_ = nullptr;
};

// An OLE string that owns its characters. The length is the view's, embedded NULs
// included.
class Bstr {
public:
    explicit Bstr(std::wstring_view text);
    ~Bstr() { SysFreeString(text_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;

    BSTR Get() const { return text_; }

private:
    BSTR text_;
};

// A COM result code as eight capital hexadecimal digits: "80004005".
std::string HresultHex(HRESULT code);

// The system's message for a COM result code, without trailing spaces, line breaks and
// full stops, or "OLE error " and its HresultHex when the system has none.
std::string OleErrorText(HRESULT code);

}  // namespace tremblet
