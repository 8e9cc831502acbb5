# The settings dialog of qvDevLink.exe end to end, a refused write among its cases (the locked
# folder of the app tests: its qvDevLink.ini may not be written).
tremblet_program_driver(settings_dialog_test settings_dialog_test.cpp SimulatorPeer.cpp)
target_link_libraries(settings_dialog_test PRIVATE comctl32)
add_test(NAME settings_dialog_test
         COMMAND ${TREMBLET_TIMED} $<TARGET_FILE:settings_dialog_test> $<TARGET_FILE:qvDevLink>)
set_tests_properties(settings_dialog_test PROPERTIES
    RESOURCE_LOCK wine TIMEOUT 600
    FIXTURES_REQUIRED "virtual_cape_registered;app_locked"
    ENVIRONMENT "${app_locked_env}")
