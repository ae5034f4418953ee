# The Windows build: tests run under Wine through a wrapper that CTest uses
# as its emulator, and every program carries a version resource.
if(NOT WIN32)
  return()
endif()

# Where the DLLs the programs need lie on this machine: the Qt and libsodium
# prefix, and Debian's mingw-w64 runtime.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
  OUTPUT_VARIABLE KOLMARA_MINGW_STDCXX OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(KOLMARA_MINGW_RUNTIME_DIR "${KOLMARA_MINGW_STDCXX}" DIRECTORY)
find_file(KOLMARA_WINPTHREAD_DLL libwinpthread-1.dll PATHS /usr/x86_64-w64-mingw32/lib NO_DEFAULT_PATH)
get_filename_component(KOLMARA_WINPTHREAD_DIR "${KOLMARA_WINPTHREAD_DLL}" DIRECTORY)
get_filename_component(KOLMARA_QT_PREFIX "${Qt6_DIR}/../../.." ABSOLUTE)
set(KOLMARA_WINDOWS_DLL_DIRS ${KOLMARA_QT_PREFIX}/bin ${KOLMARA_MINGW_RUNTIME_DIR} ${KOLMARA_WINPTHREAD_DIR})

# Programs and DLLs go into one folder, where Windows looks for the DLLs.
set(CMAKE_INSTALL_BINDIR .)

if(CMAKE_CROSSCOMPILING)
  set(KOLMARA_WINEPREFIX ${PROJECT_BINARY_DIR}/wine)
  # Wine sees the Linux root as drive Z:.
  set(paths "")
  foreach(dir ${KOLMARA_WINDOWS_DLL_DIRS})
    string(REPLACE "/" "\\\\" win "Z:${dir}")
    list(APPEND paths "${win}")
  endforeach()
  list(JOIN paths ";" KOLMARA_WINEPATH)
  string(REPLACE "/" "\\\\" KOLMARA_WINE_PLUGINS "Z:${KOLMARA_QT_PREFIX}/plugins")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${PROJECT_BINARY_DIR}/wine-run @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_BINARY_DIR}/wine-run)
endif()
