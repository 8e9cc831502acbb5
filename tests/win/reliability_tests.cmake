# qvDevLink.exe end to end under a hostile simulator, with each cape call failing in turn,
# and with settings files it may not write or that are very large.
add_executable(reliability_test reliability_test.cpp ProgramDriver.cpp ProgramFixture.cpp
                                HostilePeer.cpp)
target_link_libraries(reliability_test PRIVATE gtest platform ws2_32)
target_include_directories(reliability_test PRIVATE ${PROJECT_SOURCE_DIR})

# A conf.ini that even Wine running as root cannot write, made natively around the run.
set(reliability_locked_dir ${CMAKE_CURRENT_BINARY_DIR}/reliability_locked)
set(reliability_locker ${CMAKE_CURRENT_SOURCE_DIR}/reliability_locked.sh)
add_test(NAME reliability_lock_conf
         COMMAND sh ${reliability_locker} lock ${reliability_locked_dir})
add_test(NAME reliability_unlock_conf
         COMMAND sh ${reliability_locker} unlock ${reliability_locked_dir})
set_tests_properties(reliability_lock_conf PROPERTIES FIXTURES_SETUP reliability_locked)
set_tests_properties(reliability_unlock_conf PROPERTIES FIXTURES_CLEANUP reliability_locked)
string(REPLACE "/" "\\" reliability_locked_dir_windows "Z:${reliability_locked_dir}")

add_test(NAME reliability_test COMMAND reliability_test $<TARGET_FILE:qvDevLink>)
set_tests_properties(reliability_test PROPERTIES
    RESOURCE_LOCK wine TIMEOUT 600
    FIXTURES_REQUIRED "virtual_cape_registered;reliability_locked"
    ENVIRONMENT "TREMBLET_LOCKED_DIR=${reliability_locked_dir_windows}")
