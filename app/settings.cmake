# The settings files: portable path rules everywhere, the Win32 steps on Windows only.
add_library(app_core STATIC SettingsPaths.cpp SettingsEncoding.cpp SettingKeys.cpp
                            PilotSettingsModel.cpp)
target_include_directories(app_core PUBLIC ${PROJECT_SOURCE_DIR})
# The pilot's settings hold the poll loop's defaults.
target_link_libraries(app_core PUBLIC link)

if(WIN32)
    add_library(app_settings STATIC mrzUtils.cpp StartupSettings.cpp UnknownSettings.cpp
                                    ReadingEffectSettings.cpp PilotSettingsFile.cpp)
    target_link_libraries(app_settings PUBLIC app_core platform cape link)
endif()
