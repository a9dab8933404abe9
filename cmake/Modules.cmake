# One static library per source folder: every .cpp directly in the folder.
# Files ending in _avx2.cpp are built with AVX2 enabled; the code that calls
# them checks the CPU first.
function(vigilorix_module name dir)
  cmake_parse_arguments(M "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${M_DEPS} Threads::Threads PRIVATE ${M_PRIVATE_DEPS})
    # Under ThreadSanitizer the codecs stay uninstrumented: they run on one
    # thread at a time under the recording session's lock, and instrumented
    # they are slow enough to time the recording tests out. The code where
    # threads meet (session, queues, multiplexer, capture) stays instrumented.
    if(VIGILORIX_TSAN AND name MATCHES "^vigilorix_codec_")
      get_target_property(options ${name} COMPILE_OPTIONS)
      list(REMOVE_ITEM options -fsanitize=thread)
      set_target_properties(${name} PROPERTIES COMPILE_OPTIONS "${options}")
    endif()
    foreach(src IN LISTS sources)
      if(src MATCHES "_avx2\\.cpp$")
        set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-mavx2;-mfma")
      endif()
    endforeach()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${M_DEPS} ${M_PRIVATE_DEPS} Threads::Threads)
  endif()
endfunction()

# One GoogleTest binary per test folder, registered with CTest.
function(vigilorix_tests name dir)
  cmake_parse_arguments(T "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${T_DEPS} vigilorix_test_support GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    VIGILORIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VIGILORIX_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 LABELS ${name})
endfunction()
