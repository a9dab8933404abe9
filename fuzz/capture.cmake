# libFuzzer targets for the capture file readers (Y4M video, WAVE sound),
# included from fuzz/CMakeLists.txt (clang). Build with
#   ninja fuzz_y4m_reader fuzz_wav_reader
# and run with fuzz/capture_fuzz/run.sh BUILD/fuzz [SECONDS].
# The readers are compiled into each target so that they carry coverage
# instrumentation whatever the flags of the ordinary capture library.
foreach(reader y4m wav)
  add_executable(fuzz_${reader}_reader ${CMAKE_CURRENT_LIST_DIR}/capture_fuzz/${reader}_reader_fuzz.cpp
                                       ${PROJECT_SOURCE_DIR}/src/capture/${reader}_reader.cpp)
  target_include_directories(fuzz_${reader}_reader PRIVATE ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_LIST_DIR})
  target_compile_options(fuzz_${reader}_reader PRIVATE -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer)
  target_link_options(fuzz_${reader}_reader PRIVATE -fsanitize=fuzzer,address,undefined)
endforeach()
