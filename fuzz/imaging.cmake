# libFuzzer target for the still-image JPEG reader. Included from
# fuzz/CMakeLists.txt (clang). The imaging sources are compiled into the
# target itself so that our code carries coverage instrumentation whatever
# the flags of the ordinary libraries.
file(GLOB imaging_fuzz_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/imaging/*.cpp)
add_executable(imaging_jpeg_fuzz ${CMAKE_CURRENT_LIST_DIR}/imaging_fuzz/jpeg_reader_fuzz.cpp ${imaging_fuzz_sources})
target_include_directories(imaging_jpeg_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(imaging_jpeg_fuzz PRIVATE JPEG::JPEG)
target_compile_options(imaging_jpeg_fuzz PRIVATE -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer)
target_link_options(imaging_jpeg_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
