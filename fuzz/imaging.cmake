# libFuzzer target for the still-image JPEG reader, included from
# fuzz/CMakeLists.txt (clang). Build with "ninja fuzz_jpeg_reader"; run with
#   fuzz/imaging_fuzz/run.sh BUILD/fuzz/fuzz_jpeg_reader [SECONDS]
# The imaging sources are compiled into the target itself so that our code
# carries coverage instrumentation whatever the flags of the ordinary libraries.
find_package(JPEG REQUIRED)
file(GLOB imaging_fuzz_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/imaging/*.cpp)
add_executable(fuzz_jpeg_reader ${CMAKE_CURRENT_LIST_DIR}/imaging_fuzz/jpeg_reader_fuzz.cpp ${imaging_fuzz_sources})
target_include_directories(fuzz_jpeg_reader PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(fuzz_jpeg_reader PRIVATE JPEG::JPEG)
target_compile_options(fuzz_jpeg_reader PRIVATE -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer)
target_link_options(fuzz_jpeg_reader PRIVATE -fsanitize=fuzzer,address,undefined)
