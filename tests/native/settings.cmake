# The settings path rules and the pilot's settings model, natively.
if(TREMBLET_TESTS)
    add_executable(settings_tests settings_paths_test.cpp settings_encoding_test.cpp
                                  setting_keys_test.cpp pilot_settings_model_test.cpp)
    target_link_libraries(settings_tests PRIVATE app_core GTest::gtest_main)
    gtest_discover_tests(settings_tests DISCOVERY_TIMEOUT 30)
endif()
