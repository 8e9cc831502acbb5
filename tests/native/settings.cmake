# The settings path rules, the pilot's settings model and the log lines, natively.
if(TREMBLET_TESTS)
    add_executable(settings_tests settings_paths_test.cpp settings_encoding_test.cpp
                                  setting_keys_test.cpp pilot_settings_model_test.cpp
                                  log_lines_test.cpp)
    target_link_libraries(settings_tests PRIVATE app_core cape_core GTest::gtest_main)
    gtest_discover_tests(settings_tests DISCOVERY_TIMEOUT 30)
endif()
