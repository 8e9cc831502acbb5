if(WIN32)
    add_executable(qvDevLink WIN32 qvDevLink.cpp ProgramInstance.cpp
                         ${PROJECT_SOURCE_DIR}/resources/qvDevLink.rc)
    target_link_libraries(qvDevLink PRIVATE ui app_settings)
    # windres reads these by name: a change to either rebuilds the resources.
    set_source_files_properties(${PROJECT_SOURCE_DIR}/resources/qvDevLink.rc PROPERTIES
        OBJECT_DEPENDS "${PROJECT_SOURCE_DIR}/resources/qvDevLink.manifest;${PROJECT_SOURCE_DIR}/resources/MAINICON.ico")
endif()
