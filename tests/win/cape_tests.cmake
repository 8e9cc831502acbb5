# The cape connection through real COM creation of the virtual cape, and the platform pieces
# it stands on: the COM helpers and the boxes.

tremblet_virtual_cape_fixture()

tremblet_wine_test(cape_connection_test cape_connection_test.cpp)
target_link_libraries(cape_connection_test PRIVATE cape)
# A Russian locale makes the ANSI code page 1251, so the effect file's path is Cyrillic.
set_tests_properties(cape_connection_test PROPERTIES
    FIXTURES_REQUIRED virtual_cape_registered
    ENVIRONMENT "LANG=ru_RU.UTF-8;LC_ALL=ru_RU.UTF-8")

tremblet_wine_test(cape_virtual_test cape_virtual_test.cpp)
target_link_libraries(cape_virtual_test PRIVATE cape virtual_cape_state)
set_tests_properties(cape_virtual_test PROPERTIES
    FIXTURES_REQUIRED virtual_cape_registered
    ENVIRONMENT "VIRTUAL_CAPE_DLL=Z:$<TARGET_FILE:virtual_cape>")

tremblet_wine_test(cape_platform_test cape_com_test.cpp cape_dialogs_test.cpp)
target_link_libraries(cape_platform_test PRIVATE platform)
