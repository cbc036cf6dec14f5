# The Debian packages (cpack -G DEB in the build folder): whatever the
# install rules install, below /usr, one package per install component:
#   tunara         the program, its interface files (found beside it, at
#                  bin/../share/tunara/web-ui), the manual page, the
#                  completions (the rules without a component)
#   libtunara<N>   the shared library for other programs (component library)
#   libtunara-dev  its headers, CMake package and pkg-config file (dev)
# The program links the library statically, so it needs neither of the
# other two; a program built against the library needs only the library.

include(GNUInstallDirs)

set(TUNARA_PACKAGE_CONTACT "tunara developers <maintainers@tunara.example.org>")

# Debian's places for the manual page and the completions, where man and the
# three shells look without being told.
install(FILES ${TUNARA_REFERENCE_DIR}/tunara.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${TUNARA_REFERENCE_DIR}/tunara.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tunara)
install(FILES ${TUNARA_REFERENCE_DIR}/_tunara DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${TUNARA_REFERENCE_DIR}/tunara.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)

# A package without a Debian revision is a native one, which carries its
# changelog as changelog.gz. The date follows SOURCE_DATE_EPOCH when set, so
# that a release build can be repeated byte for byte.
string(TIMESTAMP TUNARA_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${TUNARA_GZIP} -9n -f -k ${PROJECT_BINARY_DIR}/packaging/changelog
  DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog VERBATIM)
add_custom_target(tunara_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
set(TUNARA_LIBRARY_PACKAGE libtunara${PROJECT_VERSION_MAJOR})
# Each package carries the copyright and the changelog in a folder of its own.
set(TUNARA_PACKAGE_COMPONENTS Unspecified library dev)
set(TUNARA_PACKAGE_NAMES tunara ${TUNARA_LIBRARY_PACKAGE} libtunara-dev)
foreach(component package IN ZIP_LISTS TUNARA_PACKAGE_COMPONENTS TUNARA_PACKAGE_NAMES)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tunara)
set(CPACK_PACKAGE_VENDOR "tunara developers")
set(CPACK_PACKAGE_CONTACT "${TUNARA_PACKAGE_CONTACT}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tunara.example.org")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The libraries the program and the library link come from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${TUNARA_PACKAGE_COMPONENTS})
set(TUNARA_WHAT_IT_DOES
    "It reads each song's metadata from the Spotify Web API, finds the best\n"
    "matching recording on YouTube Music, YouTube, Piped, SoundCloud or\n"
    "Bandcamp, downloads it with yt-dlp, converts it with ffmpeg and tags the\n"
    "file with metadata, cover art and lyrics.")
string(JOIN "" TUNARA_WHAT_IT_DOES ${TUNARA_WHAT_IT_DOES})

set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME tunara)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_UNSPECIFIED_DESCRIPTION
    "download music with Spotify metadata\n"
    "tunara downloads the songs of Spotify links (tracks, albums, playlists,\n"
    "artists), of plain searches or of your own Spotify library.\n"
    "${TUNARA_WHAT_IT_DOES}\n"
    "It also keeps folders in sync with playlists, retags files already on\n"
    "disk and serves a web interface.")
# Conversion always runs ffmpeg; yt-dlp is only recommended, because the
# live sites often need a newer one than the distribution's, installed by
# hand and named by TUNARA_YT_DLP.
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_DEPENDS "ffmpeg")
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_RECOMMENDS "yt-dlp, ca-certificates")

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${TUNARA_LIBRARY_PACKAGE})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION
    "music downloader library with Spotify metadata\n"
    "The tunara library lets programs search for songs, find their download\n"
    "links and download them as the tunara program does.\n"
    "${TUNARA_WHAT_IT_DOES}")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_RECOMMENDS "ffmpeg, yt-dlp, ca-certificates")
# What programs built against the library depend on (shlibs), and the
# trigger that has the system's library cache updated after (un)installing
# (CPack's own maintainer scripts call ldconfig as well, which lintian
# notes with a warning).
set(TUNARA_LIBRARY_CONTROL ${PROJECT_BINARY_DIR}/packaging/library)
file(WRITE ${TUNARA_LIBRARY_CONTROL}/shlibs
     "libtunara ${PROJECT_VERSION_MAJOR} ${TUNARA_LIBRARY_PACKAGE} (>= ${PROJECT_VERSION})\n")
file(WRITE ${TUNARA_LIBRARY_CONTROL}/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
    ${TUNARA_LIBRARY_CONTROL}/shlibs ${TUNARA_LIBRARY_CONTROL}/triggers)

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libtunara-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_DESCRIPTION
    "music downloader library with Spotify metadata (development files)\n"
    "The headers of the tunara library, its CMake package (find_package(tunara),\n"
    "target tunara::tunara) and its pkg-config file, for building programs\n"
    "against the library.")
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${TUNARA_LIBRARY_PACKAGE} (= ${PROJECT_VERSION})")
string(JOIN "" CPACK_DEBIAN_UNSPECIFIED_DESCRIPTION ${CPACK_DEBIAN_UNSPECIFIED_DESCRIPTION})
string(JOIN "" CPACK_DEBIAN_LIBRARY_DESCRIPTION ${CPACK_DEBIAN_LIBRARY_DESCRIPTION})
string(JOIN "" CPACK_DEBIAN_DEV_DESCRIPTION ${CPACK_DEBIAN_DEV_DESCRIPTION})
include(CPack)
