if(TREMBLET_TESTS)
    # The stand-in's logic, the shared clock, and the program itself run on loopback (its
    # ports and replies).
    add_executable(devlink_sim_test devlink_sim_test.cpp devlink_sim_aircraft_test.cpp clock_test.cpp
        devlink_sim_run_test.cpp)
    target_link_libraries(devlink_sim_test PRIVATE devlink_sim_core GTest::gtest_main)
    target_include_directories(devlink_sim_test PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(devlink_sim_test PRIVATE
        DEVLINK_SIM_PATH="$<TARGET_FILE:devlink-sim>")
    add_dependencies(devlink_sim_test devlink-sim)
    gtest_discover_tests(devlink_sim_test DISCOVERY_TIMEOUT 30)
endif()
