# The Debian package, built by `cpack` from the installation (scripts/package).
# Library dependencies come from dpkg-shlibdeps; only what is loaded at run time
# without being linked is named here: Qt's SQLite driver and platform plugins, Qt's
# French texts, and adduser for the maintainer scripts.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "tresoline")
set(CPACK_PACKAGE_VENDOR "Tresoline")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Equipe Tresoline <support@tresoline.fr>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "connecteur bancaire Bridge pour la comptabilité")
# The summary is the first line; CPack indents this text as the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tresoline relie une entreprise ou un cabinet comptable à ses banques par
l'agrégateur Bridge : il récupère les comptes et les opérations autorisés par
les titulaires, les garde dans une base SQLite locale sans doublon, et les
exporte en relevés CSV ou OFX et en écritures comptables de cartes.

Programme de bureau multi-utilisateur en français, et modes en ligne de
commande (synchronisation, export) pour cron ou systemd. Les membres du
groupe tresoline partagent la base de /var/lib/tresoline.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION "misc")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TRESOLINE_DEFAULT_WEBSITE_URL}")
set(CPACK_DEBIAN_PACKAGE_RELEASE "${TRESOLINE_DEBIAN_RELEASE}")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, libqt6sql6-sqlite, libqt6sql6-psql, qt6-qpa-plugins, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${CMAKE_SOURCE_DIR}/packaging/debian/postinst" "${CMAKE_SOURCE_DIR}/packaging/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_INSTALL_PREFIX "/usr")
# The installation computes the shared data folder from the real prefix, not from
# CPack's staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}")
include(CPack)
