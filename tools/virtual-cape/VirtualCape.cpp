#include "VirtualCape.h"

#include <utility>

#include "tools/common/Microseconds.h"

namespace virtual_cape {

// Counts living capes and LockServer locks together; the DLL may be unloaded at zero. Atomic,
// since capes may live on different threads.
std::atomic<long> g_serverUsers{0};

namespace {

// A BSTR's text up to its first NUL, and its recorded length.
std::wstring_view TextOf(BSTR text) {
    // A null BSTR is an ordinary way to pass an empty string.
    return text ? std::wstring_view(text) : std::wstring_view();
}

long long NowMs() {
    return tremblet::Microseconds() / 1000;
}

// What a missing device's calls return: ERROR_DEVICE_NOT_CONNECTED as an HRESULT.
constexpr HRESULT kDeviceNotConnected = static_cast<HRESULT>(0x8007048F);
// What a strict SDK's qvOpen returns while it still counts the cape open:
// ERROR_ALREADY_INITIALIZED as an HRESULT.
constexpr HRESULT kAlreadyOpen = static_cast<HRESULT>(0x800704DF);

}  // namespace

// The trace and the first handle are taken from behaviour_, so it must stay declared before them
// in the class.
VirtualCape::VirtualCape(HINSTANCE module)
    : behaviour_(Behaviour::FromEnvironment()),
      trace_(behaviour_.tracePath, behaviour_.traceTime),
      nextEffect_(behaviour_.firstEffect) {
    ++g_serverUsers;
    if (behaviour_.window) {
        // The window keeps a reference to state_ and reads it whenever it paints.
        window_ = std::make_unique<StateWindow>(module, state_);
        ShowState();
    }
}

VirtualCape::~VirtualCape() {
    --g_serverUsers;
}

HRESULT STDMETHODCALLTYPE VirtualCape::QueryInterface(REFIID iid, void** object) {
    if (!object) {
        return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IQuorvane)) {
        *object = static_cast<IQuorvane*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE VirtualCape::AddRef() {
    return ++references_;
}

ULONG STDMETHODCALLTYPE VirtualCape::Release() {
    // The count is copied because the object, and references_ with it, may be gone by the return.
    const ULONG left = --references_;
    if (left == 0) {
        // Written before the delete, while the trace still exists.
        trace_.Line("Release 0");
        delete this;
    }
    return left;
}

// Called first in each qv method, so that calls refused later or given a null pointer are traced
// too. Playing effect 3 with a repeat count of 1 gives the line "qvPlayEffect 3 1".
bool VirtualCape::Fails(std::string_view method, std::initializer_list<int64_t> arguments,
                        std::wstring_view text, bool withText) {
    std::string line(method);
    for (const int64_t argument : arguments) {
        line += ' ' + std::to_string(argument);
    }
    // A flag of its own, not a test for empty text: an empty path still leaves its separating
    // space in the line.
    if (withText) {
        line += ' ' + ToUtf8(text);
    }
    trace_.Line(line);
    // The name must match the configured one exactly, so the strings passed in are part of the
    // behaviour's format.
    return behaviour_.failing.count(std::string(method)) != 0;
}

std::optional<HRESULT> VirtualCape::Unlisted(int position) {
    if (!behaviour_.refuseUnlisted) {
        return std::nullopt;
    }
    trace_.Line("Unlisted " + std::to_string(position));
    return E_NOTIMPL;
}

// Handles the thread's messages for pumpMs before the call returns, so the program may call into
// this cape again from here. Callers therefore finish their changes to the state first. Zero or
// less returns at once.
HRESULT VirtualCape::PumpAndReturn(HRESULT result) {
    const long long pumpMs = behaviour_.pumpMs;
    if (pumpMs <= 0) {
        return result;
    }
    // A message handled here may give up the caller's last reference.
    AddRef();
    const long long end = tremblet::Microseconds() + pumpMs * 1000;
    for (;;) {
        MSG message;
        // The queue is emptied before each wait, because the wait wakes for new input and not for
        // messages already looked at.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                // As every modal loop does: the caller's own loop must see it and end.
                PostQuitMessage(static_cast<int>(message.wParam));
                Release();
                return result;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        const long long left = end - tremblet::Microseconds();
        if (left <= 0) {
            break;
        }
        // Rounded up to whole milliseconds: with 400 microseconds left it waits 1 ms, where 0
        // would make the loop spin.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>((left + 999) / 1000),
                                  QS_ALLINPUT);
    }
    // This may destroy the cape; after it only the local result is read.
    Release();
    return result;
}

bool VirtualCape::Unplugged() {
    const long long now = NowMs();
    bool unplugged = firstOpenMs_ >= 0 && now < firstOpenMs_ + behaviour_.absentMs;
    if (const auto& unplug = behaviour_.unplug; unplug && foundMs_ >= 0) {
        const long long from = foundMs_ + unplug->atMs;
        unplugged =
            unplugged || (now >= from && (unplug->forMs == 0 || now < from + unplug->forMs));
    }
    if (unplugged != unplugged_) {
        unplugged_ = unplugged;
        if (unplugged) {
            state_.StopAll(now);
            state_.SetConnection(CapeState::Connection::kUnplugged, kCapeControllerNotConnected);
            if (behaviour_.reopenAfterUnplug && foundMs_ >= 0) {
                needsOpen_ = true;
                openRefused_ = behaviour_.closeBeforeOpen && opened_;
                for (const auto& [handle, effect] : state_.Effects()) {
                    stale_.insert(handle);
                }
            }
        } else if (!needsOpen_ && foundMs_ >= 0) {
            // Plugged in again: the same effects answer, stopped.
            state_.SetConnection(CapeState::Connection::kOpen, 0);
        }
        ShowState();
    }
    return unplugged;
}

std::optional<HRESULT> VirtualCape::Refusal(std::optional<int32_t> effect) {
    if (Unplugged() || needsOpen_) {
        return kDeviceNotConnected;
    }
    if (effect && stale_.count(*effect) != 0) {
        return E_HANDLE;
    }
    if (effect && behaviour_.refuseUnknownHandle && given_.count(*effect) == 0) {
        return E_HANDLE;
    }
    return std::nullopt;
}

void VirtualCape::ShowState() {
    if (window_) {
        window_->Update();
    }
}

HRESULT STDMETHODCALLTYPE VirtualCape::qvGetVersion(uint32_t* version) {
    if (Fails("qvGetVersion")) {
        return E_FAIL;
    }
    if (!version) {
        return E_POINTER;
    }
    // With no version configured the call succeeds and leaves the caller's value as it was.
    if (behaviour_.version) {
        *version = *behaviour_.version;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE VirtualCape::qvGetDeviceCount(int32_t* count) {
    if (const auto refused = Unlisted(2)) {
        return *refused;
    }
    if (Fails("qvGetDeviceCount")) {
        return E_FAIL;
    }
    if (!count) {
        return E_POINTER;
    }
    *count = 1;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE VirtualCape::qvGetDeviceInfo(int32_t index, int32_t* info) {
    if (const auto refused = Unlisted(3)) {
        return *refused;
    }
    if (Fails("qvGetDeviceInfo", {index})) {
        return E_FAIL;
    }
    if (!info) {
        return E_POINTER;
    }
    *info = 0;
    return index == 0 ? S_OK : E_INVALIDARG;
}

HRESULT STDMETHODCALLTYPE VirtualCape::qvOpen(int32_t* status) {
    const HRESULT result = Fails("qvOpen") ? E_FAIL : behaviour_.openResult;
    if (!status) {
        return E_POINTER;
    }
    const long long now = NowMs();
    if (firstOpenMs_ < 0) {
        firstOpenMs_ = now;
    }
    if (Unplugged()) {
        status_ = kCapeControllerNotConnected;
        *status = status_;
        return openRefused_ ? kAlreadyOpen : result;
    }
    if (openRefused_) {
        // Still open in its own count: the old effects are not given up until qvClose.
        *status = 0;
        return kAlreadyOpen;
    }
    // The status is written whatever the result: callers read it in any case.
    status_ = behaviour_.status;
    *status = status_;
    if (SUCCEEDED(result) && status_ == 0) {
        if (foundMs_ < 0) {
            foundMs_ = now;
        }
        opened_ = true;
        // Opened again after an unplug: the old effects are gone, their handles refused.
        if (std::exchange(needsOpen_, false)) {
            for (const int32_t handle : stale_) {
                state_.Delete(handle);
            }
        }
    }
    state_.SetConnection(SUCCEEDED(result) && status_ == 0 ? CapeState::Connection::kOpen
                                                           : CapeState::Connection::kOpenFailed,
                         status_);
    ShowState();
    return result;
}

HRESULT STDMETHODCALLTYPE VirtualCape::qvReset() {
    if (const auto refused = Unlisted(5)) {
        return *refused;
    }
    if (Fails("qvReset")) {
        return E_FAIL;
    }
    state_.StopAll(NowMs());
    ShowState();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE VirtualCape::qvGetStatus(int32_t* status) {
    if (const auto refused = Unlisted(6)) {
        return *refused;
    }
    if (Fails("qvGetStatus")) {
        return E_FAIL;
    }
    if (!status) {
        return E_POINTER;
    }
    *status = status_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE VirtualCape::qvCreateEffect(int32_t* effect) {
    if (Fails("qvCreateEffect")) {
        return E_FAIL;
    }
    if (!effect) {
        return E_POINTER;
    }
    if (const auto refused = Refusal(std::nullopt)) {
        return *refused;
    }
    *effect = nextEffect_++;
    given_.insert(*effect);
    EffectOf(*effect);
    ShowState();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE VirtualCape::qvDeleteEffect(int32_t effect) {
    if (const auto refused = Unlisted(8)) {
        return *refused;
    }
    if (Fails("qvDeleteEffect", {effect})) {
        return E_FAIL;
    }
    state_.Delete(effect);
    ShowState();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE VirtualCape::qvGetEffectCount(int32_t* count) {
    if (const auto refused = Unlisted(9)) {
        return *refused;
    }
    if (Fails("qvGetEffectCount")) {
        return E_FAIL;
    }
    if (!count) {
        return E_POINTER;
    }
    *count = static_cast<int32_t>(state_.Effects().size());
    return S_OK;
}

// The repeat count goes to the trace only; the effect plays until something stops it. Failures and
// refusals pump messages as well, so each way out takes the configured time.
HRESULT STDMETHODCALLTYPE VirtualCape::qvPlayEffect(int32_t effect, int32_t repeatCount) {
    if (Fails("qvPlayEffect", {effect, repeatCount})) {
        return PumpAndReturn(E_FAIL);
    }
    if (const auto refused = Refusal(effect)) {
        return PumpAndReturn(*refused);
    }
    state_.SetPlaying(effect, true, NowMs());
    ShowState();
    return PumpAndReturn(S_OK);
}

HRESULT STDMETHODCALLTYPE VirtualCape::qvStopEffect(int32_t effect) {
    if (Fails("qvStopEffect", {effect})) {
        return PumpAndReturn(E_FAIL);
    }
    if (const auto refused = Refusal(effect)) {
        return PumpAndReturn(*refused);
    }
    if (behaviour_.refuseIdleStop) {
        const auto& effects = state_.Effects();
        if (const auto found = effects.find(effect);
            found == effects.end() || !found->second.playing) {
            return PumpAndReturn(E_FAIL);
        }
    }
    state_.SetPlaying(effect, false, NowMs());
    ShowState();
    return PumpAndReturn(S_OK);
}

HRESULT STDMETHODCALLTYPE VirtualCape::qvPauseEffect(int32_t effect) {
    if (const auto refused = Unlisted(12)) {
        return *refused;
    }
    if (Fails("qvPauseEffect", {effect})) {
        return E_FAIL;
    }
    state_.SetPlaying(effect, false, NowMs());
    ShowState();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE VirtualCape::qvResumeEffect(int32_t effect) {
    if (const auto refused = Unlisted(13)) {
        return *refused;
    }
    if (Fails("qvResumeEffect", {effect})) {
        return E_FAIL;
    }
    state_.SetPlaying(effect, true, NowMs());
    ShowState();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE VirtualCape::qvGetEffectState(int32_t effect, int32_t* state) {
    if (const auto refused = Unlisted(14)) {
        return *refused;
    }
    if (Fails("qvGetEffectState", {effect})) {
        return E_FAIL;
    }
    if (!state) {
        return E_POINTER;
    }
    *state = EffectOf(effect).playing ? 1 : 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE VirtualCape::qvSetEffectDuration(int32_t effect, int32_t ms) {
    if (const auto refused = Unlisted(15)) {
        return *refused;
    }
    if (Fails("qvSetEffectDuration", {effect, ms})) {
        return E_FAIL;
    }
    EffectOf(effect).durationMs = ms;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE VirtualCape::qvGetEffectDuration(int32_t effect, int32_t* ms) {
    if (const auto refused = Unlisted(16)) {
        return *refused;
    }
    if (Fails("qvGetEffectDuration", {effect})) {
        return E_FAIL;
    }
    if (!ms) {
        return E_POINTER;
    }
    *ms = EffectOf(effect).durationMs;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE VirtualCape::qvSetMasterGain(int32_t gain) {
    if (const auto refused = Unlisted(17)) {
        return *refused;
    }
    if (Fails("qvSetMasterGain", {gain})) {
        return E_FAIL;
    }
    masterGain_ = gain;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE VirtualCape::qvGetMasterGain(int32_t* gain) {
    if (const auto refused = Unlisted(18)) {
        return *refused;
    }
    if (Fails("qvGetMasterGain")) {
        return E_FAIL;
    }
    if (!gain) {
        return E_POINTER;
    }
    *gain = masterGain_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE VirtualCape::qvClose() {
    if (Fails("qvClose")) {
        return E_FAIL;
    }
    // An SDK slow to let the device go.
    if (behaviour_.closeMs > 0) {
        Sleep(static_cast<DWORD>(behaviour_.closeMs));
    }
    opened_ = false;
    openRefused_ = false;
    state_.SetConnection(CapeState::Connection::kClosed, status_);
    state_.StopAll(NowMs());
    ShowState();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE VirtualCape::qvLoadEffectFromFile(int32_t effect, BSTR path,
                                                            int32_t* result) {
    // The recorded length shows whether the caller counted the path's NUL in it.
    if (Fails("qvLoadEffectFromFile", {effect, SysStringLen(path)}, TextOf(path), true)) {
        return E_FAIL;
    }
    if (!result) {
        return E_POINTER;
    }
    if (const auto refused = Refusal(effect)) {
        return *refused;
    }
    // Only the name is noted, up to its first NUL: the file is not opened, so a missing one loads
    // too.
    EffectOf(effect).file = TextOf(path);
    *result = 1;
    ShowState();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE VirtualCape::qvSaveEffectToFile(int32_t effect, BSTR path) {
    if (const auto refused = Unlisted(21)) {
        return *refused;
    }
    if (Fails("qvSaveEffectToFile", {effect, SysStringLen(path)}, TextOf(path), true)) {
        return E_FAIL;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE VirtualCape::qvSetEffectFrequency(int32_t effect, int32_t hertz) {
    if (const auto refused = Unlisted(22)) {
        return *refused;
    }
    if (Fails("qvSetEffectFrequency", {effect, hertz})) {
        return E_FAIL;
    }
    EffectOf(effect).frequency = hertz;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE VirtualCape::qvGetEffectFrequency(int32_t effect, int32_t* hertz) {
    if (const auto refused = Unlisted(23)) {
        return *refused;
    }
    if (Fails("qvGetEffectFrequency", {effect})) {
        return E_FAIL;
    }
    if (!hertz) {
        return E_POINTER;
    }
    *hertz = EffectOf(effect).frequency;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE VirtualCape::qvSetZoneMask(int32_t effect, int32_t mask) {
    if (const auto refused = Unlisted(24)) {
        return *refused;
    }
    if (Fails("qvSetZoneMask", {effect, mask})) {
        return E_FAIL;
    }
    EffectOf(effect).zoneMask = mask;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE VirtualCape::qvGetZoneMask(int32_t effect, int32_t* mask) {
    if (const auto refused = Unlisted(25)) {
        return *refused;
    }
    if (Fails("qvGetZoneMask", {effect})) {
        return E_FAIL;
    }
    if (!mask) {
        return E_POINTER;
    }
    *mask = EffectOf(effect).zoneMask;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE VirtualCape::qvSetEffectDirection(int32_t effect, int32_t degrees) {
    if (const auto refused = Unlisted(26)) {
        return *refused;
    }
    if (Fails("qvSetEffectDirection", {effect, degrees})) {
        return E_FAIL;
    }
    EffectOf(effect).direction = degrees;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE VirtualCape::qvGetEffectDirection(int32_t effect, int32_t* degrees) {
    if (const auto refused = Unlisted(27)) {
        return *refused;
    }
    if (Fails("qvGetEffectDirection", {effect})) {
        return E_FAIL;
    }
    if (!degrees) {
        return E_POINTER;
    }
    *degrees = EffectOf(effect).direction;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE VirtualCape::qvGetEffectLevel(int32_t effect, int32_t* level) {
    if (const auto refused = Unlisted(28)) {
        return *refused;
    }
    if (Fails("qvGetEffectLevel", {effect})) {
        return E_FAIL;
    }
    if (!level) {
        return E_POINTER;
    }
    *level = EffectOf(effect).level;
    return S_OK;
}

// The time is taken after the checks, right where the change is recorded, and the pumping comes
// after that, so messages handled meanwhile see the new level.
HRESULT STDMETHODCALLTYPE VirtualCape::qvSetEffectLevel(int32_t effect, int32_t level) {
    if (Fails("qvSetEffectLevel", {effect, level})) {
        return PumpAndReturn(E_FAIL);
    }
    if (const auto refused = Refusal(effect)) {
        return PumpAndReturn(*refused);
    }
    // A level sets a loaded effect going: no separate start call follows loading.
    state_.SetLevel(effect, level, NowMs());
    ShowState();
    return PumpAndReturn(S_OK);
}

}  // namespace virtual_cape
