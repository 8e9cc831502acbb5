# The boxes and the COM helpers.
target_sources(platform PRIVATE Dialogs.cpp ComLibrary.cpp)
target_link_libraries(platform PUBLIC user32 gdi32 ole32 oleaut32 uuid)
