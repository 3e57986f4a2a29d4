# vz_threaded_test(TARGET): the program of a test labelled threads or tsan, which the
# ThreadSanitizer build runs; the target vz_threaded_tests builds every such program and no other.
function(vz_threaded_test target)
  if(NOT TARGET vz_threaded_tests)
    add_custom_target(vz_threaded_tests)
  endif()
  add_dependencies(vz_threaded_tests ${target})
endfunction()

# vz_add_gtest(NAME SOURCES src... LIBS lib... [LABELS label] [ENV var=value] [EXCLUDE pattern])
# One test executable; every TEST inside it becomes its own CTest test, run headless, except those
# matching EXCLUDE (a gtest filter pattern: tests another registration runs, such as on Xvfb).
# VZ_TEST_DATA is the committed fixture folder tests/data (tests/TestData.h).
function(vz_add_gtest name)
  cmake_parse_arguments(ARG "" "EXCLUDE" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  if(NOT TARGET vz_testmain)
    add_library(vz_testmain STATIC ${PROJECT_SOURCE_DIR}/tests/TestMain.cpp ${PROJECT_SOURCE_DIR}/tests/TestData.cpp)
    target_link_libraries(vz_testmain PUBLIC GTest::gtest GTest::gmock)
    # The test tools' headers (the temporary folders) for every program built on this main.
    target_include_directories(vz_testmain PUBLIC ${PROJECT_SOURCE_DIR}/tests)
    # The one object that holds the absolute paths of the trees.
    set_source_files_properties(${PROJECT_SOURCE_DIR}/tests/TestData.cpp PROPERTIES
                                COMPILE_DEFINITIONS "VZ_SOURCE_TREE=\"${PROJECT_SOURCE_DIR}\";VZ_BUILD_TREE=\"${PROJECT_BINARY_DIR}\"")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vz_testmain Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE -include ${PROJECT_SOURCE_DIR}/tests/TestData.h)
  # The SDL drivers default to dummy in the test main; ENV adds one more variable if needed.
  set(props "")
  if(ARG_LABELS)
    list(APPEND props LABELS ${ARG_LABELS})
  endif()
  if(ARG_LABELS MATCHES "(^|;)(threads|tsan)(;|$)")
    vz_threaded_test(${name})
  endif()
  if(ARG_ENV)
    list(APPEND props ENVIRONMENT ${ARG_ENV})
  endif()
  # NO_PRETTY_VALUES: a parameter is named by its index, not by its bytes, so lines stay readable.
  set(filter "")
  if(ARG_EXCLUDE)
    set(filter TEST_FILTER "-${ARG_EXCLUDE}")
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ${props}
    ${filter}
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60)
endfunction()

# vz_add_xvfb_test(NAME COMMAND cmd...): a test on a real X server of its own (labelled xvfb,
# skipped where Xvfb is not installed). Each run starts its own server on a display the server
# picks (tests/xvfb/run-on-xvfb.sh), so runs started together never share one. Windows present
# through SDL's software renderer and its plain X11 framebuffer: the GL drivers that SDL's
# framebuffer acceleration would load leave dynamic-TLS entries the leak checker trips over.
# The time limit only catches a hang: a run shares the machine with the whole test suite, and a
# playthrough that takes a minute on a quiet machine takes several on two loaded cores.
function(vz_add_xvfb_test name)
  cmake_parse_arguments(ARG "" "" "COMMAND;ENV" ${ARGN})
  find_program(VZ_XVFB Xvfb)
  if(VZ_XVFB)
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/tests/xvfb/run-on-xvfb.sh env SDL_VIDEODRIVER=x11 ${ARG_COMMAND})
  else()
    add_test(NAME ${name} COMMAND sh -c "echo Xvfb not found; exit 77")
  endif()
  set(env SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0
      LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/xvfb/XvfbLeaks.supp ${ARG_ENV})
  set_tests_properties(${name} PROPERTIES LABELS xvfb SKIP_RETURN_CODE 77 TIMEOUT 900 ENVIRONMENT "${env}")
endfunction()

# vz_test_paths(TARGET NAME=PATH...): NAME, in the test's sources, is the path PATH (a file or folder
# of the source or the build tree, or $<TARGET_FILE:...>), as a std::string the test main makes from
# the path relative to its tree: the test's object holds no absolute path, and a compiler cache keyed
# on relative paths serves every copy of the tree.
function(vz_test_paths target)
  foreach(pair ${ARGN})
    string(FIND "${pair}" "=" eq)
    string(SUBSTRING "${pair}" 0 ${eq} name)
    math(EXPR from "${eq} + 1")
    string(SUBSTRING "${pair}" ${from} -1 path)
    if(path MATCHES "^\\$<")
      set(rel "$<PATH:RELATIVE_PATH,${path},${PROJECT_BINARY_DIR}>")
      set(tree Build)
    else()
      cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${path}" NORMALIZE in_build)
      cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${path}" NORMALIZE in_source)
      if(in_build)
        file(RELATIVE_PATH rel "${PROJECT_BINARY_DIR}" "${path}")
        set(tree Build)
      elseif(in_source)
        file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${path}")
        set(tree Source)
      else()
        message(FATAL_ERROR "vz_test_paths: ${path} lies in neither tree")
      endif()
    endif()
    target_compile_definitions(${target} PRIVATE "${name}=::vztest::In${tree}Tree(\"${rel}\")")
  endforeach()
endfunction()

# vz_add_bench(NAME SOURCES src... LIBS lib...)
function(vz_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
endfunction()

# vz_add_fuzzer(NAME SOURCES src... LIBS lib... CORPUS dir)
# With VZ_FUZZ (clang): a libFuzzer binary NAME. Always, when tests are built: NAME_replay,
# which runs every file of the committed corpus through the target as an ordinary test.
function(vz_add_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(VZ_FUZZ)
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  elseif(VZ_BUILD_TESTS)
    add_executable(${name}_replay ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/ReplayMain.cpp)
    target_link_libraries(${name}_replay PRIVATE ${ARG_LIBS})
    add_test(NAME ${name}_corpus COMMAND ${name}_replay ${ARG_CORPUS})
    set_tests_properties(${name}_corpus PROPERTIES LABELS fuzz-replay
      ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy")
  endif()
endfunction()
