# One helper per test kind, so every test binary is built, linked and
# registered the same way.
if(CMAKE_CROSSCOMPILING AND WIN32 AND EXISTS /usr/src/googletest/CMakeLists.txt)
  # No GoogleTest is built for mingw-w64: Debian's googletest sources are
  # built with the tree, static, so the test programs need no DLL of it.
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
endif()

# The environment every test starts from, then what ENV adds. Texts are
# converted with the program's default code page, not one a developer's shell
# happens to name; a test that needs another names it in ENV.
function(kolmara_test_environment out)
  set(env ${ARGN})
  if(NOT env MATCHES "(^|;)KOLMARA_ANSI_CODEPAGE=")
    list(PREPEND env "KOLMARA_ANSI_CODEPAGE=")
  endif()
  set(${out} "${env}" PARENT_SCOPE)
endfunction()

# kolmara_add_gtest(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [ENV VAR=value ...])
function(kolmara_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  kolmara_test_environment(env ${ARG_ENV})
  # Under Wine the longest of these takes half a minute; a program that has
  # not ended by 150 s has hung, and scripts/windows runs it once more.
  set(timeout 300)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    set(timeout 150)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout} ENVIRONMENT "${env}")
endfunction()

# kolmara_add_qttest(NAME SOURCES a.cpp LIBS lib1 [ENV VAR=value ...])
# Widget tests run on the offscreen platform with a throw-away settings home.
function(kolmara_add_qttest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test Qt6::Widgets)
  add_test(NAME ${name} COMMAND ${name})
  kolmara_test_environment(env QT_QPA_PLATFORM=offscreen ${ARG_ENV})
  # Under Wine every window costs about half a second to make, and the main
  # window's table of replies makes one per row.
  set(timeout 300)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    set(timeout 900)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout} ENVIRONMENT "${env}")
endfunction()
