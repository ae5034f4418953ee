# Windows packaging: the three programs with a version resource and the
# program's icon, the DLLs they load and the Qt plugins beside them, an NSIS
# installer (Program Files, Start-menu shortcut, uninstaller) and a portable
# zip of the same files:
#   cpack -G "NSIS;ZIP"  ->  KolmaraSetting-VERSION-win64.exe and .zip
set(KOLMARA_WINDOWS_PACKAGE_NAME "KolmaraSetting-${PROJECT_VERSION}-win64")

# The icon resource: the window's own drawing at the sizes Windows asks for,
# drawn by the icon exporter (under Wine while cross-compiling).
set(ico "")
if(TARGET kolmara_icon_export)
  set(ico ${PROJECT_BINARY_DIR}/generated/KolmaraSetting.ico)
  add_custom_command(OUTPUT ${ico}
    COMMAND kolmara_icon_export ${ico} KolmaraSetting 16 24 32 48 64 256
    DEPENDS kolmara_icon_export VERBATIM)
  add_custom_target(kolmara_windows_icon DEPENDS ${ico})
endif()

# One version resource per program, from the project's one version.
function(kolmara_windows_resource target description)
  if(NOT TARGET ${target})
    return()
  endif()
  set(KOLMARA_RC_NAME ${target})
  set(KOLMARA_RC_DESCRIPTION "${description}")
  set(KOLMARA_RC_ICON "")
  if(ico)
    set(KOLMARA_RC_ICON "1 ICON \"${ico}\"")
  endif()
  set(rc ${PROJECT_BINARY_DIR}/generated/${target}.rc)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/windows/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  if(ico)
    set_source_files_properties(${rc} TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS ${ico})
    add_dependencies(${target} kolmara_windows_icon)
  endif()
endfunction()
enable_language(RC)
kolmara_windows_resource(KolmaraSetting "KolmaraSetting: configuration tool for the Kolmara QX")
kolmara_windows_resource(kolmarasetting-cli "kolmarasetting-cli: command-line client for the Kolmara QX")
kolmara_windows_resource(kolmara-qx-sim "kolmara-qx-sim: substitute Kolmara QX device")

# Everything in one folder: Windows looks for DLLs beside the program, and Qt
# for its plugins in the folders named after their kind.
install(TARGETS kolmara-qx-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET KolmaraSetting)
  install(TARGETS KolmaraSetting RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${KOLMARA_QT_PREFIX}/plugins/platforms/qwindows.dll DESTINATION platforms)
if(EXISTS ${KOLMARA_QT_PREFIX}/plugins/styles/qwindowsvistastyle.dll)
  install(FILES ${KOLMARA_QT_PREFIX}/plugins/styles/qwindowsvistastyle.dll DESTINATION styles)
endif()
# Runs last (this folder is added after the programs'): the DLLs the
# installed programs and plugins import, recursively.
find_program(KOLMARA_OBJDUMP NAMES x86_64-w64-mingw32-objdump REQUIRED)
install(CODE "execute_process(COMMAND \${CMAKE_COMMAND} -DOBJDUMP=${KOLMARA_OBJDUMP}
  \"-DDEST=\${CMAKE_INSTALL_PREFIX}\" \"-DSEARCH_DIRS=${KOLMARA_WINDOWS_DLL_DIRS}\"
  -P ${CMAKE_CURRENT_SOURCE_DIR}/windows/bundle_dlls.cmake COMMAND_ERROR_IS_FATAL ANY)")

add_custom_target(kolmara_installed)
add_dependencies(kolmara_installed kolmarasetting-cli kolmara-qx-sim)
if(TARGET KolmaraSetting)
  add_dependencies(kolmara_installed KolmaraSetting)
endif()

set(CPACK_GENERATOR "NSIS;ZIP")
set(CPACK_PACKAGE_NAME KolmaraSetting)
set(CPACK_PACKAGE_VENDOR "Kolmara")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configuration tool for the Kolmara QX network appliance")
set(CPACK_PACKAGE_FILE_NAME ${KOLMARA_WINDOWS_PACKAGE_NAME})
set(CPACK_PACKAGE_INSTALL_DIRECTORY KolmaraSetting)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY KolmaraSetting)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/windows/license.txt)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
# A 64-bit installer: makensis makes a 32-bit one by default, which a
# 64-bit-only Wine (and Windows without its 32-bit part) cannot start.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_PACKAGE_NAME "KolmaraSetting ${PROJECT_VERSION}")
set(CPACK_NSIS_DISPLAY_NAME "KolmaraSetting")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY ".")
set(CPACK_PACKAGE_EXECUTABLES "KolmaraSetting;KolmaraSetting")
set(CPACK_NSIS_INSTALLED_ICON_NAME "KolmaraSetting.exe")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
if(ico)
  set(CPACK_NSIS_MUI_ICON ${ico})
  set(CPACK_NSIS_MUI_UNIICON ${ico})
endif()
set(CPACK_STRIP_FILES ON)
include(CPack)
