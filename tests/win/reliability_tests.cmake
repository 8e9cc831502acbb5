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
