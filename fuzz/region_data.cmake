# libFuzzer target for the window-outline (region data) reader, included from
# fuzz/CMakeLists.txt (clang). The reader is plain C++, so no Qt is needed:
#   ninja fuzz_region_data && build-fuzz/fuzz/fuzz_region_data -max_len=4096
add_executable(fuzz_region_data ${CMAKE_CURRENT_LIST_DIR}/region_data_fuzz/region_data_fuzz.cpp
                                ${PROJECT_SOURCE_DIR}/src/ui/region_data.cpp)
target_include_directories(fuzz_region_data PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_compile_options(fuzz_region_data PRIVATE -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer)
target_link_options(fuzz_region_data PRIVATE -fsanitize=fuzzer,address,undefined)
