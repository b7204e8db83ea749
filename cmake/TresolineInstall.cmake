# What an installation holds (`cmake --install`, and the Debian package built from it):
# the two programs, the desktop entry and icon, the manual pages, the systemd examples,
# and the name of the shared data folder the installed programs use (DossierProgramme).
include(GNUInstallDirs)

set(TRESOLINE_SHARED_DATA_DIR "" CACHE PATH
    "Shared data folder of an installed program; empty: <localstatedir>/lib/tresoline of the install prefix")

install(TARGETS tresoline tresoline-init RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

# Debian revision of the package, also in the installed changelog.
set(TRESOLINE_DEBIAN_RELEASE "1")
set(tresoline_packaging "${CMAKE_SOURCE_DIR}/packaging")
set(tresoline_install_work "${CMAKE_BINARY_DIR}/install-files")

# Computed when installing, so `cmake --install --prefix DIR` gets DIR's own folder:
# /var/lib/tresoline for /usr, DIR/var/lib/tresoline for any other prefix.
install(CODE "set(tresoline_partage \"${TRESOLINE_SHARED_DATA_DIR}\")
set(tresoline_work \"${tresoline_install_work}\")
set(tresoline_man \"${tresoline_packaging}/man\")
set(tresoline_changelog \"${tresoline_packaging}/debian/changelog\")
set(tresoline_version \"${PROJECT_VERSION}-${TRESOLINE_DEBIAN_RELEASE}\")")
install(CODE [[
  if(tresoline_partage STREQUAL "")
    if(CMAKE_INSTALL_PREFIX STREQUAL "/usr" OR CMAKE_INSTALL_PREFIX STREQUAL "/")
      set(tresoline_partage "/var/lib/tresoline")
    else()
      set(tresoline_partage "${CMAKE_INSTALL_PREFIX}/var/lib/tresoline")
    endif()
  endif()
  file(MAKE_DIRECTORY "${tresoline_work}")
  file(WRITE "${tresoline_work}/dossier-donnees" "${tresoline_partage}\n")
  # Manual pages and the changelog are installed compressed, reproducibly.
  foreach(page tresoline.1 tresoline-init.1)
    execute_process(COMMAND gzip -9n -c "${tresoline_man}/${page}"
                    OUTPUT_FILE "${tresoline_work}/${page}.gz" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  file(READ "${tresoline_changelog}" tresoline_texte)
  string(REPLACE "@VERSION@" "${tresoline_version}" tresoline_texte "${tresoline_texte}")
  file(WRITE "${tresoline_work}/changelog.Debian" "${tresoline_texte}")
  execute_process(COMMAND gzip -9nf "${tresoline_work}/changelog.Debian" COMMAND_ERROR_IS_FATAL ANY)
]])
install(FILES "${tresoline_install_work}/dossier-donnees" DESTINATION "${CMAKE_INSTALL_DATADIR}/tresoline")
install(FILES "${tresoline_install_work}/tresoline.1.gz" "${tresoline_install_work}/tresoline-init.1.gz"
        DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${tresoline_packaging}/tresoline.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${tresoline_packaging}/tresoline.svg"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
install(FILES "${tresoline_packaging}/debian/copyright" "${tresoline_install_work}/changelog.Debian.gz"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/tresoline")
install(FILES "${tresoline_packaging}/tresoline-synchro.service" "${tresoline_packaging}/tresoline-synchro.timer"
              "${tresoline_packaging}/tresoline.env.example"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/tresoline/examples")
install(FILES "${CMAKE_SOURCE_DIR}/docs/guide-utilisateur.md" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/tresoline")
install(DIRECTORY "${CMAKE_SOURCE_DIR}/docs/images" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/tresoline"
        FILES_MATCHING PATTERN "*.png")
install(FILES "${tresoline_packaging}/debian/lintian-overrides" DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides"
        RENAME tresoline)
