if(WIN32)
    # What the main window takes of the program: the start-up sequence, and the claim to be
    # the one program running with the later start's delivery.
    add_library(app_program STATIC StartupSequence.cpp ProgramInstance.cpp)
    target_link_libraries(app_program PUBLIC app_settings cape link user32)
    add_executable(qvDevLink WIN32 qvDevLink.cpp
                         ${PROJECT_SOURCE_DIR}/resources/qvDevLink.rc)
    target_link_libraries(qvDevLink PRIVATE ui app_program)
    # windres reads these by name: a change to either rebuilds the resources.
    set_source_files_properties(${PROJECT_SOURCE_DIR}/resources/qvDevLink.rc PROPERTIES
        OBJECT_DEPENDS "${PROJECT_SOURCE_DIR}/resources/qvDevLink.manifest;${PROJECT_SOURCE_DIR}/resources/MAINICON.ico")
endif()
