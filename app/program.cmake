if(WIN32)
    add_executable(qvDevLink WIN32 qvDevLink.cpp ${PROJECT_SOURCE_DIR}/resources/qvDevLink.rc)
    target_link_libraries(qvDevLink PRIVATE ui app_settings)
endif()
