# The settings files against real files under Wine.
#
# Refused writes: the settings file and a conf.ini that may not be written.
tremblet_locked_files(settings)

tremblet_wine_test(settings_ini_test settings_ini_test.cpp)
target_link_libraries(settings_ini_test PRIVATE platform)

tremblet_wine_test(settings_startup_test settings_startup_test.cpp)
target_link_libraries(settings_startup_test PRIVATE app_settings)

tremblet_wine_test(pilot_settings_file_test pilot_settings_file_test.cpp)
target_link_libraries(pilot_settings_file_test PRIVATE app_settings)

set_tests_properties(settings_ini_test settings_startup_test pilot_settings_file_test PROPERTIES
    FIXTURES_REQUIRED settings_locked
    ENVIRONMENT "${settings_locked_env}")

# A drive of a few kilobytes, for a rewrite that fills it up half-way.
set(small_drive ${CMAKE_CURRENT_BINARY_DIR}/small_drive)
add_test(NAME settings_mount_small_drive
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/small_drive.sh mount ${small_drive})
add_test(NAME settings_unmount_small_drive
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/small_drive.sh unmount ${small_drive})
set_tests_properties(settings_mount_small_drive PROPERTIES FIXTURES_SETUP small_drive)
set_tests_properties(settings_unmount_small_drive PROPERTIES FIXTURES_CLEANUP small_drive)
string(REPLACE "/" "\\" small_drive_windows "Z:${small_drive}")
set_property(TEST settings_ini_test APPEND PROPERTY FIXTURES_REQUIRED small_drive)
set_property(TEST settings_ini_test APPEND PROPERTY ENVIRONMENT
             "TREMBLET_SMALL_DRIVE=${small_drive_windows}")
