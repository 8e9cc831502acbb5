# The settings files against real files under Wine.
#
# Refused writes: the settings file and a conf.ini that may not be written.
tremblet_locked_files(settings)

tremblet_wine_test(settings_ini_test settings_ini_test.cpp)
target_link_libraries(settings_ini_test PRIVATE platform)

tremblet_wine_test(settings_startup_test settings_startup_test.cpp)
target_link_libraries(settings_startup_test PRIVATE app_settings)

set_tests_properties(settings_ini_test settings_startup_test PROPERTIES
    FIXTURES_REQUIRED settings_locked
    ENVIRONMENT "${settings_locked_env}")
