# What `cmake --install` lays out besides the programs and the man page (src/app), and the
# Debian package (cpack): the menu entry, the icons, the AppStream file, the file managers'
# service menus, the licence and the README.
include(GNUInstallDirs)

# The media types the program reads: the menu entry's MimeType and the service menus' list.
# A test holds this list to the readers' own (SupportedMimeTypes).
set(BRENVIK_MIME_TYPES image/jpeg image/bmp image/x-bmp image/tiff image/png image/webp
    image/heic image/heif image/avif)
list(JOIN BRENVIK_MIME_TYPES ";" BRENVIK_MIME_LIST)
set(BRENVIK_MIME_LIST "${BRENVIK_MIME_LIST};")
# The file managers' "Resize with Brenvik" is offered on folders too (their pictures are
# resized); the menu entry is not, so that Brenvik never becomes a way to open a folder.
set(BRENVIK_ACTION_MIME_LIST "${BRENVIK_MIME_LIST}inode/directory;")
set(BRENVIK_RELEASE_DATE "2026-12-16")

set(desktop_in ${PROJECT_SOURCE_DIR}/resources/desktop)
set(desktop_out ${PROJECT_BINARY_DIR}/desktop)
# Each file is filled in here (untranslated/), then given the translations of po/ by msgfmt
# (Name[de]=..., <summary xml:lang="de">...): the menu entry, the service menus and the
# AppStream file in every language of po/LINGUAS.
set(translated_desktop_files "")
foreach(pair
        "io.github.brenvik.Brenvik.desktop.in:${BRENVIK_APP_ID}.desktop:--desktop"
        "io.github.brenvik.Brenvik.metainfo.xml.in:${BRENVIK_APP_ID}.metainfo.xml:--xml"
        "brenvik-resize.servicemenu.desktop.in:servicemenu/brenvik-resize.desktop:--desktop"
        "brenvik-resize.nemo_action.in:brenvik-resize.nemo_action:--desktop")
    string(REPLACE ":" ";" parts "${pair}")
    list(GET parts 0 source)
    list(GET parts 1 target)
    list(GET parts 2 kind)
    configure_file(${desktop_in}/${source} ${desktop_out}/untranslated/${target} @ONLY)
    set(catalogs "")
    foreach(language ${BRENVIK_LANGUAGES})
        list(APPEND catalogs ${PROJECT_SOURCE_DIR}/po/${language}.po)
    endforeach()
    get_filename_component(target_folder ${desktop_out}/${target} DIRECTORY)
    add_custom_command(OUTPUT ${desktop_out}/${target}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${target_folder}
        COMMAND ${BRENVIK_MSGFMT} ${kind} --template=${desktop_out}/untranslated/${target}
                -d ${PROJECT_SOURCE_DIR}/po --output-file=${desktop_out}/${target}
        DEPENDS ${desktop_out}/untranslated/${target} ${catalogs} ${PROJECT_SOURCE_DIR}/po/LINGUAS
        COMMENT "Translating ${target}" VERBATIM)
    list(APPEND translated_desktop_files ${desktop_out}/${target})
endforeach()
add_custom_target(desktop_files ALL DEPENDS ${translated_desktop_files})
add_dependencies(brenvik desktop_files)

install(FILES ${desktop_out}/${BRENVIK_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${desktop_out}/${BRENVIK_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${desktop_out}/servicemenu/brenvik-resize.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/kio/servicemenus)
install(FILES ${desktop_out}/brenvik-resize.nemo_action
        DESTINATION ${CMAKE_INSTALL_DATADIR}/nemo/actions)

set(icons ${PROJECT_SOURCE_DIR}/resources/icons)
foreach(size 16 22 24 32 48 64 128 256)
    install(FILES ${icons}/${BRENVIK_APP_ID}-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${BRENVIK_APP_ID}.png)
endforeach()
install(FILES ${icons}/${BRENVIK_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The documents, and the Debian package's copyright and changelog (which Debian wants in the
# same folder).
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/brenvik)

# ---- The Debian package ---------------------------------------------------------------
# The changelog is compressed when the build is configured (again whenever it changes), so
# that it is there after any build.
set(packaging ${PROJECT_SOURCE_DIR}/resources/packaging)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${packaging}/changelog)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/packaging)
execute_process(COMMAND gzip -9nc ${packaging}/changelog
                OUTPUT_FILE ${PROJECT_BINARY_DIR}/packaging/changelog.gz
                RESULT_VARIABLE changelog_result)
if(NOT changelog_result EQUAL 0)
    message(FATAL_ERROR "cannot compress ${packaging}/changelog")
endif()
install(FILES ${packaging}/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/brenvik)

# File managers offer "Open with Brenvik" once the desktop's cache of which applications open
# which types knows the entry. An install into its final place refreshes it; an install
# into a staging folder (DESTDIR, as the Debian package is made) does not: the package's
# trigger does it where the package is installed. A missing tool is no error.
install(CODE "
    set(applications \"${CMAKE_INSTALL_DATADIR}/applications\")
    cmake_path(ABSOLUTE_PATH applications BASE_DIRECTORY \"\${CMAKE_INSTALL_PREFIX}\")
    find_program(UPDATE_DESKTOP_DATABASE update-desktop-database)
    if(\"\$ENV{DESTDIR}\" STREQUAL \"\" AND UPDATE_DESKTOP_DATABASE)
        message(STATUS \"Updating the desktop database of \${applications}\")
        execute_process(COMMAND \${UPDATE_DESKTOP_DATABASE} -q \${applications})
    endif()
")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brenvik)
set(CPACK_PACKAGE_VERSION ${BRENVIK_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "Brenvik developers <brenvik@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch image resizer for the desktop")
# The extended description, after the summary; cpack indents its lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Brenvik resizes many pictures at once: set the size, the output format (JPEG\nat a chosen quality, or BMP) and where results go, then drop JPEG, BMP,\nTIFF, PNG, WebP, HEIC or AVIF files on its window or icon. Each picture is\nturned upright and resampled with an exact Lanczos3 filter, and written as a\nnew file named after its source with the size appended, its colour profile\nkept; the source is never changed. A command line with options, file lists\nand presets serves scripts and whole collections.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/brenvik/brenvik")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beside the libraries found by dpkg-shlibdeps: the toolkit's plugins, loaded at run time and
# linked by no binary. qt6-wayland holds Wayland's platform plugin, with which the window
# opens natively in a Wayland session (X11's comes with libqt6gui6).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-wayland")
# Qt's own dialogs (the folder chooser, the boxes' buttons) in the program's language.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_STRIP_FILES ON)
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE deb_arch
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
set(CPACK_DEBIAN_FILE_NAME "brenvik_${BRENVIK_VERSION}_${deb_arch}.deb")
include(CPack)
