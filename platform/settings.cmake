# INI files over the profile functions and the file-open dialog.
target_sources(platform PRIVATE IniFile.cpp OpenDialog.cpp)
target_link_libraries(platform PUBLIC comdlg32)
