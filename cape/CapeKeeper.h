// The cape as the effect calls find it: open, lost when the calls say it is gone (CapeLoss.h),
// or not there yet at start. The controller keeps saying what should play; the keeper passes
// that on while the cape is open, and otherwise drops it (stops apart, which still go out) and
// tries now and then to get the cape back: qvClose on a cape that was open, qvOpen, and every
// effect made and loaded afresh under the handles the controller already holds. Only the SDK's
// listed methods are called. Portable: the SDK is reached through CapeSdk, so the rules are
// tested without COM.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cape/CapeCalls.h"
#include "cape/CapeLoss.h"

namespace tremblet {

// The SDK calls the keeper makes, each returning its result code (an HRESULT: negative
// means failed).
class CapeSdk {
public:
    virtual ~CapeSdk() = default;
    virtual int32_t Open(int32_t& status) = 0;
    virtual int32_t Version(uint32_t& version) = 0;
    virtual int32_t CreateEffect(int32_t& effect) = 0;
    virtual int32_t LoadEffect(int32_t effect, const std::wstring& file) = 0;
    virtual int32_t PlayEffect(int32_t effect, int32_t repeatCount) = 0;
    virtual int32_t StopEffect(int32_t effect) = 0;
    virtual int32_t SetEffectLevel(int32_t effect, int32_t level) = 0;
    virtual int32_t Close() = 0;
};

// The first try comes a second after a loss; a cape lost again within kSettleTime of its
// return is tried twice as late each time, up to kLongestRetry.
inline constexpr std::chrono::milliseconds kFirstRetry{1000};
inline constexpr std::chrono::milliseconds kLongestRetry{30000};
inline constexpr std::chrono::milliseconds kSettleTime{5000};
// The log box gets at most this many lines about losses and returns a minute.
inline constexpr size_t kLogLinesPerMinute = 4;

// "0x8007048F": a result code as the log and the messages write it.
std::string ResultText(int32_t result);
// Versions below 100 are minor numbers of version 0: 7 is "0.7".
std::string VersionText(uint32_t version);
// An effect besides the shake, as the log names it: "Weapon 0" and the setting its file comes
// from, "Weapon0Eff". Such an effect stays off when its calls fail.
struct EffectName {
    std::string label;
    std::string setting;
};
EffectName WeaponEffectName(size_t weapon);
EffectName EngineEffectName();  // "Engine", "EngineEff"
EffectName GearEffectName();    // "Gear", "GearEff"
// The shake's, for a line on a file loaded while the program runs: "Shake", "ShakeEff".
EffectName ShakeEffectName();
// Such an effect's call that failed, for the log: the effect off and its setting first, then
// the call and its result, "Weapon 0 off (Weapon0Eff): qvCreateEffect 0x80004005".
std::string EffectCallFailedLine(const EffectName& name, std::string_view call, int32_t result);
std::string WeaponCallFailedLine(size_t weapon, std::string_view call, int32_t result);
// The shake's new file refused while the program runs; the shake plays on all the same:
// "Shake file refused (ShakeEff): qvLoadEffectFromFile 0x80004005".
std::string ShakeFileRefusedLine(std::string_view call, int32_t result);

class CapeKeeper final : public ShakeCape {
public:
    enum class State {
        kOpen,    // calls go through
        kLost,    // the calls say it is gone: calls but stops are dropped until a try brings
                  // the cape back
        kAbsent,  // qvOpen found no cape at start: calls are dropped until it does
    };
    using Log = std::function<void(std::string_view)>;

    CapeKeeper(CapeSdk& sdk, Log log, Clock clock)
        : sdk_(sdk), log_(std::move(log)), clock_(std::move(clock)) {}

    // An effect made at start, under its own handle; a shake effect whose file was refused is
    // played all the same, though its calls say nothing of the cape.
    void Track(int32_t handle, std::wstring file, std::optional<size_t> weapon = std::nullopt,
               bool loaded = true);
    // An effect besides the shake and the guns (the engines', the gear's), made at start.
    void Track(int32_t handle, std::wstring file, EffectName name);
    // qvOpen found no cape: the effects are made once it does (AwaitCape). Returns the handle
    // the controller calls the effect by meanwhile.
    int32_t AwaitEffect(std::wstring file, std::optional<size_t> weapon = std::nullopt);
    int32_t AwaitEffect(std::wstring file, EffectName name);
    void AwaitCape();

    // The settings changed while the program runs. A new effect: the handle the controller
    // calls it by, made (qvCreateEffect) by its first LoadFile. Not made until then. An effect
    // of that name turned off before (Retire) is given again, its handle reused.
    int32_t NewEffect(EffectName name);
    // The file for an effect the keeper knows (key: the controller's handle), kept for every
    // return from now on: loaded into its effect at once while the cape is open, the effect
    // made first when it has none; otherwise kept until the cape is back, when every effect
    // is made afresh. An effect retired is in use again. The failed call and its result, none
    // when the file is loaded or kept. A refused file is no loss of the cape: a shake effect
    // that did not load is played all the same, as at start; any other is the caller's to
    // retire.
    struct FileRefused {
        std::string_view call;  // "qvCreateEffect", "qvLoadEffectFromFile"
        int32_t result = 0;
    };
    std::optional<FileRefused> LoadFile(int32_t key, std::wstring file);
    // The effect is turned off: not made again at a return until a LoadFile. Its handle waits
    // for NewEffect of the same name.
    void Retire(int32_t key);
    // The file of an effect the keeper knows; none for another handle.
    std::optional<std::wstring> FileOf(int32_t key) const;

    // The effect calls: passed on while the cape is open, and a stop while it is lost (its
    // result not looked at); dropped otherwise. Their results decide a loss (kLossRule).
    void qvPlayEffect(int32_t effect, int32_t repeatCount) override;
    void qvStopEffect(int32_t effect) override;
    void qvSetEffectLevel(int32_t effect, int32_t level) override;

    // Called at every poll tick: when a try is due, tries to get the cape back. True when
    // the cape has just come back, with every effect made and loaded again but none playing:
    // the caller brings it to what the simulator says now.
    bool TryReturn();

    // The close at exit: nothing reaches the SDK after it, not even the next step of a return
    // that an SDK call handling window messages has let the close run inside. The result of
    // qvClose.
    int32_t Close();

    State GetState() const { return state_; }
    std::chrono::milliseconds RetryDelay() const { return retryDelay_; }

private:
    struct Slot {
        int32_t key;                    // the handle the controller calls it by
        std::optional<int32_t> handle;  // the cape's handle now; none: not made
        std::wstring file;
        std::optional<EffectName> name;  // none: the shake's
        bool loaded = true;
        bool playing = false;  // as the calls that went through left it
        bool inUse = true;     // false: turned off, made at no return
    };
    template <class Call>
    void Pass(EffectCall kind, std::string_view name, int32_t effect, Call call);
    void Lose(std::string_view call, int32_t result);
    int32_t AwaitSlot(std::wstring file, std::optional<EffectName> name);
    // Creates the slot's effect, then loads its file; the failed call, if one failed.
    std::optional<FileRefused> MakeEffect(Slot& slot);
    // Makes and loads every effect afresh; false when the shake's could not be made, or the
    // cape was closed meanwhile.
    bool MakeEffects();
    // The handles the cape gave are gone with its close.
    void ForgetEffects();
    void Write(const std::string& line);  // within kLogLinesPerMinute

    CapeSdk& sdk_;
    Log log_;
    Clock clock_;
    State state_ = State::kOpen;
    bool capeOpen_ = true;  // the SDK counts the cape open: a return closes it first
    bool closed_ = false;   // the close at exit has run
    LossWatch watch_;
    std::vector<Slot> slots_;
    TimePoint nextTry_{};
    TimePoint returnedAt_{};
    bool everReturned_ = false;
    std::chrono::milliseconds retryDelay_ = kFirstRetry;
    bool trying_ = false;
    bool versionShown_ = false;
    std::deque<TimePoint> written_;  // when the recent lines went to the log
};

}  // namespace tremblet
