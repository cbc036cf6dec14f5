# The Debian package (cpack -G DEB in the build folder): whatever the
# install rules install, below /usr. The program finds its interface files
# beside it (bin/../share/tunara/web-ui) and ffmpeg and yt-dlp on the PATH.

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
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tunara)
set(CPACK_PACKAGE_VENDOR "tunara developers")
set(CPACK_PACKAGE_CONTACT "${TUNARA_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "download music with Spotify metadata")
set(CPACK_PACKAGE_DESCRIPTION
    "tunara downloads the songs of Spotify links (tracks, albums, playlists,\n"
    "artists), of plain searches or of your own Spotify library. It reads each\n"
    "song's metadata from the Spotify Web API, finds the best matching\n"
    "recording on YouTube Music, YouTube, Piped, SoundCloud or Bandcamp,\n"
    "downloads it with yt-dlp, converts it with ffmpeg and tags the file with\n"
    "metadata, cover art and lyrics. It also keeps folders in sync with\n"
    "playlists, retags files already on disk and serves a web interface.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tunara.example.org")
# The libraries the program links come from dpkg-shlibdeps. Conversion
# always runs ffmpeg; yt-dlp is only recommended, because the live sites
# often need a newer one than the distribution's, installed by hand and
# named by TUNARA_YT_DLP.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ffmpeg")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "yt-dlp, ca-certificates")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
