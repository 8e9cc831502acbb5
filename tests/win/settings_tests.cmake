# The settings files against real files under Wine.
#
# Refused writes need files that no write can change, even from Wine running as root. A
# native fixture makes them before the tests and removes them afterwards; the tests find
# them through TREMBLET_LOCKED_DIR, as a Windows path on Wine's drive Z:.
set(settings_locked_dir ${CMAKE_CURRENT_BINARY_DIR}/settings_locked)
set(settings_locker ${CMAKE_CURRENT_SOURCE_DIR}/settings_locked_files.sh)
add_test(NAME settings_lock_files COMMAND sh ${settings_locker} lock ${settings_locked_dir})
add_test(NAME settings_unlock_files COMMAND sh ${settings_locker} unlock ${settings_locked_dir})
set_tests_properties(settings_lock_files PROPERTIES FIXTURES_SETUP settings_locked)
set_tests_properties(settings_unlock_files PROPERTIES FIXTURES_CLEANUP settings_locked)
string(REPLACE "/" "\\" settings_locked_dir_windows "Z:${settings_locked_dir}")

tremblet_wine_test(settings_ini_test settings_ini_test.cpp)
target_link_libraries(settings_ini_test PRIVATE platform)

tremblet_wine_test(settings_startup_test settings_startup_test.cpp)
target_link_libraries(settings_startup_test PRIVATE app_settings)

set_tests_properties(settings_ini_test settings_startup_test PROPERTIES
    FIXTURES_REQUIRED settings_locked
    ENVIRONMENT "TREMBLET_LOCKED_DIR=${settings_locked_dir_windows}")
