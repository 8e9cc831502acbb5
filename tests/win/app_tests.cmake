# qvDevLink.exe end to end: a driver starts it, plays the simulator and reads the windows.
tremblet_virtual_cape_fixture()
tremblet_program_driver(app_e2e_test app_e2e_test.cpp SimulatorPeer.cpp)

# A program settings file that may not be written: "ConfIni" is refused.
tremblet_locked_files(app)

file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/artifacts)
add_test(NAME app_e2e_test
         COMMAND ${TREMBLET_TIMED} $<TARGET_FILE:app_e2e_test> $<TARGET_FILE:qvDevLink> $<TARGET_FILE:virtual_cape>
                 ${CMAKE_BINARY_DIR}/artifacts)
set_tests_properties(app_e2e_test PROPERTIES
    RESOURCE_LOCK wine TIMEOUT 600
    FIXTURES_REQUIRED "virtual_cape_registered;app_locked"
    ENVIRONMENT "${app_locked_env}")

# qvDevLink.exe in a folder whose name the ANSI code page cannot hold, as pilots unzip it.
tremblet_program_driver(pilot_folder_test pilot_folder_test.cpp SimulatorPeer.cpp)
add_test(NAME pilot_folder_test
         COMMAND ${TREMBLET_TIMED} $<TARGET_FILE:pilot_folder_test> $<TARGET_FILE:qvDevLink>)
set_tests_properties(pilot_folder_test PROPERTIES
    RESOURCE_LOCK wine TIMEOUT 300
    FIXTURES_REQUIRED virtual_cape_registered)
# The same under code page 932, where the second byte of "ソ" is that of "\". Wine takes its
# ANSI code page from the Unix locale, and needs that locale on the machine to name files in
# UTF-8: it is made into the build tree (localedef, from the locales package).
set(cp932_locales ${CMAKE_BINARY_DIR}/locales)
add_test(NAME cp932_locale COMMAND sh -c
         "mkdir -p '${cp932_locales}' && localedef -i ja_JP -f UTF-8 '${cp932_locales}/ja_JP.UTF-8'")
set_tests_properties(cp932_locale PROPERTIES FIXTURES_SETUP cp932_locale)
add_test(NAME pilot_folder_test_cp932
         COMMAND ${TREMBLET_TIMED} $<TARGET_FILE:pilot_folder_test> $<TARGET_FILE:qvDevLink>)
set_tests_properties(pilot_folder_test_cp932 PROPERTIES
    RESOURCE_LOCK wine TIMEOUT 300
    FIXTURES_REQUIRED "virtual_cape_registered;cp932_locale"
    ENVIRONMENT "LOCPATH=${cp932_locales};LANG=ja_JP.UTF-8;LC_ALL=ja_JP.UTF-8;TREMBLET_CODE_PAGE=932")

# Resource-only DLLs with the version blocks the title must cope with.
foreach(variant english_single russian_empty no_translation none)
    set(sources version/fixture.c)
    if(NOT variant STREQUAL "none")
        list(APPEND sources version/${variant}.rc)
    endif()
    add_library(version_${variant} SHARED ${sources})
    set_target_properties(version_${variant} PROPERTIES PREFIX "")
endforeach()
add_executable(version_info_test version_info_test.cpp)
target_link_libraries(version_info_test PRIVATE gtest platform)
add_dependencies(version_info_test version_english_single version_russian_empty
                 version_no_translation version_none)
add_test(NAME version_info_test
         COMMAND version_info_test $<TARGET_FILE_DIR:version_none> $<TARGET_FILE:qvDevLink>)
set_tests_properties(version_info_test PROPERTIES RESOURCE_LOCK wine)

# qvDevLink.exe against devlink-sim answering late: freshness of the values on the cape.
tremblet_program_driver(freshness_test freshness_test.cpp SimulatorPeer.cpp)
add_test(NAME freshness_test
         COMMAND ${TREMBLET_TIMED} $<TARGET_FILE:freshness_test> $<TARGET_FILE:qvDevLink> $<TARGET_FILE:devlink-sim>)
set_tests_properties(freshness_test PROPERTIES
    RESOURCE_LOCK wine TIMEOUT 600
    FIXTURES_REQUIRED virtual_cape_registered)

# qvDevLink.exe against devlink-sim pausing the game: the cape still while the clock stands.
tremblet_program_driver(game_pause_test game_pause_test.cpp)
add_test(NAME game_pause_test
         COMMAND ${TREMBLET_TIMED} $<TARGET_FILE:game_pause_test> $<TARGET_FILE:qvDevLink> $<TARGET_FILE:devlink-sim>)
set_tests_properties(game_pause_test PROPERTIES
    RESOURCE_LOCK wine TIMEOUT 300
    FIXTURES_REQUIRED virtual_cape_registered)

# The README's demo, headless, on the builds, display and prefix of this test run: it checks
# itself (cape driven, the guns' effect played and stopped, a level shown, exit code 0). It runs
# on past the 12 s to the gear going down after the flight's gun bursts.
get_filename_component(build_root ${CMAKE_BINARY_DIR} DIRECTORY)
add_test(NAME demo_headless
         COMMAND ${PROJECT_SOURCE_DIR}/tools/retry-once ${PROJECT_SOURCE_DIR}/tremblet demo
                 --in-test-run 12)
set_tests_properties(demo_headless PROPERTIES
    RESOURCE_LOCK wine TIMEOUT 300
    FIXTURES_REQUIRED virtual_cape_registered
    ENVIRONMENT "TREMBLET_BUILD=${build_root};TREMBLET_DEMO_PORT=21277")

# The shake's gain, and "Test the cape" chosen from the window menu.
tremblet_program_driver(shake_gain_test shake_gain_test.cpp SimulatorPeer.cpp)
add_test(NAME shake_gain_test
         COMMAND ${TREMBLET_TIMED} $<TARGET_FILE:shake_gain_test> $<TARGET_FILE:qvDevLink> $<TARGET_FILE:virtual_cape>)
set_tests_properties(shake_gain_test PROPERTIES
    RESOURCE_LOCK wine TIMEOUT 300
    FIXTURES_REQUIRED virtual_cape_registered)

# The engines' rumble and the gear's travel against a scripted simulator.
tremblet_program_driver(engine_gear_test engine_gear_test.cpp SimulatorPeer.cpp)
add_test(NAME engine_gear_test
         COMMAND ${TREMBLET_TIMED} $<TARGET_FILE:engine_gear_test> $<TARGET_FILE:qvDevLink>)
set_tests_properties(engine_gear_test PROPERTIES
    RESOURCE_LOCK wine TIMEOUT 300
    FIXTURES_REQUIRED virtual_cape_registered)
