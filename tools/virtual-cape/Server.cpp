// The in-process server: its class object, the unload check and self-registration under
// the cape SDK's class id.
#include <windows.h>
#include <olectl.h>

#include <new>
#include <string>

#include "VirtualCape.h"

namespace virtual_cape {
namespace {

// Set by DllMain when the DLL is attached. ModulePath reads it, and each VirtualCape gets it for
// registering its window classes.
HINSTANCE g_module = nullptr;

class ClassFactory final : public IClassFactory {
public:
    // Hands out the object without calling AddRef: the counts below are constants, so there is
    // nothing to keep.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) {
            return E_POINTER;
        }
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *object = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // One static instance: its lifetime is the module's.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    // Makes the cape with one reference, lets QueryInterface take the caller's, then drops the
    // first. With an unknown iid the Release is the last one and destroys the cape, and object
    // stays null.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (!object) {
            return E_POINTER;
        }
        *object = nullptr;
        if (outer) {
            return CLASS_E_NOAGGREGATION;
        }
        auto* cape = new (std::nothrow) VirtualCape(g_module);
        if (!cape) {
            return E_OUTOFMEMORY;
        }
        const HRESULT result = cape->QueryInterface(iid, object);
        cape->Release();
        return result;
    }

    // Locks share one counter with the living capes, so DllCanUnloadNow has a single number to
    // look at.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock) {
            ++g_serverUsers;
        } else {
            --g_serverUsers;
        }
        return S_OK;
    }
};

ClassFactory g_factory;

// GetModuleFileNameW returns the full buffer size when it had to cut the path, so only a smaller
// length is complete. The buffer doubles until then, 260 to 520 to 1040 characters. A failed call
// returns 0 and gives an empty path.
std::wstring ModulePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(g_module, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::wstring ClassKey() {
    // A GUID in braces takes 38 characters and its NUL, so 40 is enough.
    wchar_t classId[40];
    StringFromGUID2(CLSID_Quorvane, classId, 40);
    return std::wstring(L"CLSID\\") + classId;
}

// The registry counts bytes and wants the NUL included: "Apartment" is 9 characters, stored as 20
// bytes. A null name sets the key's default value.
LSTATUS SetText(HKEY key, const wchar_t* name, const std::wstring& value) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// The server that the class is registered to now, or nothing.
std::wstring RegisteredServer() {
    const std::wstring key = ClassKey() + L"\\InprocServer32";
    wchar_t path[MAX_PATH * 2] = {};
    // Keeps the last character out of the call's reach, so the zeroed buffer stays terminated.
    DWORD size = sizeof path - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, path,
                     &size) != ERROR_SUCCESS) {
        return {};
    }
    return path;
}

}  // namespace
}  // namespace virtual_cape

using namespace virtual_cape;

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID classId, REFIID iid, LPVOID* object) {
    if (!object) {
        return E_POINTER;
    }
    *object = nullptr;
    if (!IsEqualCLSID(classId, CLSID_Quorvane)) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return g_factory.QueryInterface(iid, object);
}

STDAPI DllCanUnloadNow() {
    return g_serverUsers == 0 ? S_OK : S_FALSE;
}

// Under HKEY_CLASSES_ROOT, not per user: Wine does not look at per-user classes.
STDAPI DllRegisterServer() {
    HKEY server = nullptr;
    const std::wstring key = ClassKey();
    // Creates the class key on the way to its subkey; the description is written to the class key
    // last.
    LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, (key + L"\\InprocServer32").c_str(), 0,
                                     nullptr, 0, KEY_WRITE, nullptr, &server, nullptr);
    if (status == ERROR_SUCCESS) {
        status = SetText(server, nullptr, ModulePath());
        if (status == ERROR_SUCCESS) {
            // COM then keeps calls on the thread of the apartment that holds the cape, which its
            // window depends on.
            status = SetText(server, L"ThreadingModel", L"Apartment");
        }
        RegCloseKey(server);
    }
    if (status == ERROR_SUCCESS) {
        status = RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, REG_SZ,
                                 L"Quorvane virtual cape", sizeof L"Quorvane virtual cape");
    }
    return status == ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
}

// Removes the class only while it names this DLL: a real SDK registered since stays.
STDAPI DllUnregisterServer() {
    const std::wstring registered = RegisteredServer();
    // Paths are compared without regard to case. Nothing registered, or another server, counts as
    // success with nothing to do.
    if (registered.empty() || lstrcmpiW(registered.c_str(), ModulePath().c_str()) != 0) {
        return S_OK;
    }
    const LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, ClassKey().c_str());
    // A key that is already gone is as good as one deleted here.
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? S_OK : SELFREG_E_CLASS;
}
