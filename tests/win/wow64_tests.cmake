# The 32-bit build is the one pilots install. Its programs run in a WoW64 prefix of their own,
# every 32-bit process inside QEMU's user-mode emulator (tools/wine-run --32), which costs
# about 8 times the CPU and paces the polls at about 55 ms. So these tests check behaviour,
# not timing: the slots and calling convention of the cape interface, the x87 arithmetic of
# the level, and the release program end to end with the 32-bit virtual cape. They share the
# "wine" lock with the 64-bit tests, and their names end in _32 to keep them apart in the one
# CTest run.

# What this machine lacks to run 32-bit programs, said exactly. Every test here needs it, so
# a machine that refuses the emulator fails them all with its reason.
add_test(NAME wow64_ready_32 COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/wow64_check.sh)
set_tests_properties(wow64_ready_32 PROPERTIES FIXTURES_SETUP wow64)

# TIMED: an end-to-end test, repeated once when it fails (see TREMBLET_TIMED).
function(tremblet_wow64_test name)
    if(ARGV1 STREQUAL "TIMED")
        list(REMOVE_AT ARGN 0)
        add_test(NAME ${name}_32 COMMAND ${TREMBLET_TIMED} $<TARGET_FILE:${name}> ${ARGN})
    else()
        add_test(NAME ${name}_32 COMMAND ${name} ${ARGN})
    endif()
    set_tests_properties(${name}_32 PROPERTIES RESOURCE_LOCK wine TIMEOUT 300
                                               FIXTURES_REQUIRED wow64)
endfunction()

add_executable(cape_contract_test cape_contract_test.cpp)
target_link_libraries(cape_contract_test PRIVATE cape gtest_main)
tremblet_wow64_test(cape_contract_test)

add_executable(shake_level_test ${PROJECT_SOURCE_DIR}/tests/native/shake_level_test.cpp)
target_link_libraries(shake_level_test PRIVATE link gtest_main)
tremblet_wow64_test(shake_level_test)

# The 32-bit virtual cape in the 32-bit view of the registry.
add_test(NAME wow64_register_virtual_cape_32
         COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} regsvr32 /s Z:$<TARGET_FILE:virtual_cape>)
add_test(NAME wow64_unregister_virtual_cape_32
         COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} regsvr32 /u /s Z:$<TARGET_FILE:virtual_cape>)
set_tests_properties(wow64_register_virtual_cape_32 PROPERTIES
    FIXTURES_SETUP virtual_cape_registered_32 FIXTURES_REQUIRED wow64 RESOURCE_LOCK wine)
set_tests_properties(wow64_unregister_virtual_cape_32 PROPERTIES
    FIXTURES_CLEANUP virtual_cape_registered_32 FIXTURES_REQUIRED wow64 RESOURCE_LOCK wine)

# The release program itself (what the zip holds), driven by the same end-to-end tests as
# the 64-bit build's, built 32-bit: a normal start and the tick-by-tick walk, the guns in online
# play, a failed open, the cape class unregistered, a failed close, a second start, keys it does
# not know, the end of the session and a
# WM_QUIT from elsewhere, and the hostile simulator. Each ends with the cape closed, and all but the ended session with a clean
# exit and the cape's last reference released.
tremblet_program_driver(app_e2e_test app_e2e_test.cpp SimulatorPeer.cpp)
tremblet_wow64_test(app_e2e_test TIMED $<TARGET_FILE:qvDevLink> $<TARGET_FILE:virtual_cape>
    --gtest_filter=AppTest.NormalStartFollowsTheSimulatorTickByTick:AppTest.OnlineTheGunsFollowTheTriggers:AppTest.AFailedOpen*:AppTest.AnUnregisteredCape*:AppTest.AFailedClose*:AppTest.ASecondStart*:AppTest.UnknownKeys*:Loop/EndingTest.*)

tremblet_program_driver(reliability_test reliability_test.cpp SimulatorPeer.cpp)
tremblet_wow64_test(reliability_test TIMED $<TARGET_FILE:qvDevLink>
    --gtest_filter=ReliabilityTest.EveryKindOfBadReply*:ReliabilityTest.StrangersFloods*)

# The release program unzipped into a folder named in Cyrillic, under a Western code page.
tremblet_program_driver(pilot_folder_test pilot_folder_test.cpp SimulatorPeer.cpp)
tremblet_wow64_test(pilot_folder_test TIMED $<TARGET_FILE:qvDevLink>)

# The settings dialog in the release program: a gain and a file applied, and a close with its
# file chooser open.
tremblet_program_driver(settings_dialog_test settings_dialog_test.cpp SimulatorPeer.cpp)
target_link_libraries(settings_dialog_test PRIVATE comctl32)
tremblet_wow64_test(settings_dialog_test TIMED $<TARGET_FILE:qvDevLink>
    --gtest_filter=SettingsDialogTest.AGainAndAFile*:SettingsDialogTest.ClosedWithItsChooserOpen)

set_tests_properties(app_e2e_test_32 reliability_test_32 pilot_folder_test_32
                     settings_dialog_test_32 PROPERTIES
    TIMEOUT 600 FIXTURES_REQUIRED "wow64;virtual_cape_registered_32")

# The release zip that the build leaves in dist/, and the very qvDevLink.exe it holds tried as
# its README.txt tells a pilot, release_pilot answering the file chooser through the window.
# It registers the zip's virtual cape in the same prefix, so it comes after the end-to-end
# tests.
tremblet_program_driver(release_pilot release_pilot.cpp)
add_test(NAME release_zip COMMAND sh ${PROJECT_SOURCE_DIR}/tests/release_check.sh
    ${PROJECT_SOURCE_DIR}/dist/tremblet-${PROJECT_VERSION}-windows.zip
    $<TARGET_FILE:release_pilot>)
set_tests_properties(release_zip PROPERTIES RESOURCE_LOCK wine TIMEOUT 300
    FIXTURES_REQUIRED wow64
    DEPENDS "app_e2e_test_32;reliability_test_32;pilot_folder_test_32;settings_dialog_test_32")
