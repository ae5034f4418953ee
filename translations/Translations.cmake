# The translations of the programs' texts: translations/kolmarasetting_<lang>.ts,
# compiled to .qm with Qt's lrelease (Debian: qt6-l10n-tools) and embedded
# under :/i18n/. Qt's own CMake helpers for this come with a heavier package;
# two tools are all the build needs.
set(KOLMARA_TRANSLATIONS en)
# This folder, also for projects of their own that build pages/ (fuzz/).
set(KOLMARA_TRANSLATIONS_DIR "${CMAKE_CURRENT_LIST_DIR}")

find_program(KOLMARA_LRELEASE NAMES lrelease lrelease-qt6
  HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}" /usr/lib/qt6/bin REQUIRED)
find_program(KOLMARA_LUPDATE NAMES lupdate lupdate-qt6
  HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}" /usr/lib/qt6/bin REQUIRED)

# kolmara_embed_translations(TARGET): every translation, compiled, as a resource of TARGET.
function(kolmara_embed_translations target)
  set(qm_files)
  foreach(lang ${KOLMARA_TRANSLATIONS})
    set(ts "${KOLMARA_TRANSLATIONS_DIR}/kolmarasetting_${lang}.ts")
    set(qm "${CMAKE_CURRENT_BINARY_DIR}/i18n/kolmarasetting_${lang}.qm")
    add_custom_command(OUTPUT "${qm}"
      COMMAND "${KOLMARA_LRELEASE}" -silent "${ts}" -qm "${qm}"
      DEPENDS "${ts}"
      COMMENT "Compiling the ${lang} translation"
      VERBATIM)
    list(APPEND qm_files "${qm}")
  endforeach()
  set_source_files_properties(${qm_files} PROPERTIES GENERATED TRUE)
  qt_add_resources(${target} kolmara_translations
    PREFIX /i18n
    BASE "${CMAKE_CURRENT_BINARY_DIR}/i18n"
    FILES ${qm_files})
endfunction()
