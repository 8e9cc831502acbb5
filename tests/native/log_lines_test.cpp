// The log box's lines that the program writes of its own: each says its point first and keeps
// it within what the box shows at the window's design width.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "app/SettingLines.h"
#include "cape/CapeKeeper.h"
#include "link/PauseDetector.h"

namespace tremblet {
namespace {

// About what the log box shows at the window's design width in its font (Tahoma, 11 px); the
// main window's test under Wine measures the same lines in pixels.
constexpr size_t kBoxCharacters = 60;

constexpr int32_t kFail = static_cast<int32_t>(0x80004005);

TEST(LogLines, SayTheirPointFirstWithinTheBoxsWidth) {
    const std::string path = "C:\\Games\\IL-2 Sturmovik\\Effects\\guns.qve";
    const struct {
        std::string line;
        std::string_view expected;
        std::string_view pastTheEdge;  // a path that may run on beyond the box
    } rows[] = {
        {FileNotFoundLine("Weapon 0", "Weapon0Eff", path),
         "Weapon 0 off (Weapon0Eff), file not found: C:\\Games\\IL-2 Sturmovik\\Effects\\guns.qve",
         path},
        {FileNotFoundLine("Engine", "EngineEff", path),
         "Engine off (EngineEff), file not found: C:\\Games\\IL-2 Sturmovik\\Effects\\guns.qve",
         path},
        {LeftInUtf8Line("held open by another program", path),
         "Settings file left in UTF-8 (held open by another program): "
         "C:\\Games\\IL-2 Sturmovik\\Effects\\guns.qve",
         path},
        {LeftInUtf8Line("read-only", "C:\\qvDevLink.ini"),
         "Settings file left in UTF-8 (read-only): C:\\qvDevLink.ini", ""},
        {NotAWholeNumberLine("EngineRpm", "fast", 500, 20000, 3000),
         "EngineRpm: 3000 used, \"fast\" is not a whole number 500-20000", ""},
        {NotAWholeNumberLine("Weapon1Level", "abc", 2, 100, 100),
         "Weapon1Level: 100 used, \"abc\" is not a whole number 2-100", ""},
        {NotAWholeNumberLine("PollInterval", "", 10, 50, 20),
         "PollInterval: 20 used, \"\" is not a whole number 10-50", ""},
        {NotAWholeNumberLine("ShakeGain", "150%", 10, 400, 100),
         "ShakeGain: 100 used, \"150%\" is not a whole number 10-400", ""},
        {EffectCallFailedLine(WeaponEffectName(0), "qvLoadEffectFromFile", kFail),
         "Weapon 0 off (Weapon0Eff): qvLoadEffectFromFile 0x80004005", ""},
        {WeaponCallFailedLine(1, "qvCreateEffect", kFail),
         "Weapon 1 off (Weapon1Eff): qvCreateEffect 0x80004005", ""},
        {EffectCallFailedLine({"Gear", "GearEff"}, "qvLoadEffectFromFile", -1),
         "Gear off (GearEff): qvLoadEffectFromFile 0xFFFFFFFF", ""},
        {std::string(kPauseUntellableLine),
         "StopWhenPaused: no pause can be told from the clock (key 20)", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(row.line, row.expected);
        ASSERT_TRUE(row.line.ends_with(row.pastTheEdge));
        EXPECT_LE(row.line.size() - row.pastTheEdge.size(), kBoxCharacters);
    }
}

}  // namespace
}  // namespace tremblet
