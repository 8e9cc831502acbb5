# qvDevLink.exe end to end under a hostile simulator, with each cape call failing in turn,
# and with settings files it may not write or that are very large.
tremblet_virtual_cape_fixture()
tremblet_program_driver(reliability_test reliability_test.cpp SimulatorPeer.cpp)

# A conf.ini without a host that may not be written.
tremblet_locked_files(reliability)

add_test(NAME reliability_test
         COMMAND ${TREMBLET_TIMED} $<TARGET_FILE:reliability_test> $<TARGET_FILE:qvDevLink>)
set_tests_properties(reliability_test PROPERTIES
    RESOURCE_LOCK wine TIMEOUT 600
    FIXTURES_REQUIRED "virtual_cape_registered;reliability_locked"
    ENVIRONMENT "${reliability_locked_env}")

# qvDevLink.exe with a cape unplugged mid-flight, plugged in after the start, or refusing
# every play: the virtual cape's VIRTUAL_CAPE_UNPLUG, VIRTUAL_CAPE_ABSENT_MS and failures.
tremblet_program_driver(cape_return_test cape_return_test.cpp SimulatorPeer.cpp)
add_test(NAME cape_return_test
         COMMAND ${TREMBLET_TIMED} $<TARGET_FILE:cape_return_test> $<TARGET_FILE:qvDevLink>)
set_tests_properties(cape_return_test PROPERTIES
    RESOURCE_LOCK wine TIMEOUT 600
    FIXTURES_REQUIRED virtual_cape_registered)
