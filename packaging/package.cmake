# `make package`: a Debian package of what `cmake --install` puts in place, its library
# dependencies worked out by dpkg-shlibdeps from the linked libraries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tweenix)
set(CPACK_PACKAGE_VENDOR "Orrelwick")
set(CPACK_PACKAGE_CONTACT "The Tweenix developers <${TWEENIX_MAIL_ADDRESS}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "morph one picture into another")
set(CPACK_PACKAGE_HOMEPAGE_URL "${TWEENIX_WEB_ADDRESS}")
set(CPACK_RESOURCE_FILE_LICENSE "${CMAKE_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The plug-in is loaded at run time by the programs, never linked against.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_BINARY_DIR}/plugins")
# Qt draws no window without its platform plug-ins, which no linked library pulls in.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# opencv-data: the face cascades with which Suggest points finds pairs between two faces.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, xdg-utils, fonts-dejavu-core, opencv-data")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "sane-utils")
# The summary above becomes the first line; the formatter indents these lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tweenix turns one picture into another. Open two pictures, place pairs of
matching marker points on them, and Tweenix builds a triangle mesh valid in
both pictures and renders the in-between frames: each picture warped triangle
by triangle, then mixed. The frames can be played, stepped through and saved
as a video (AVI, MP4, Matroska, WebM), an animated GIF or numbered pictures.

The package holds the program, the batch tool tweenix-cli, a Netpbm picture
plug-in, the German language file, the manual and the sample project.")
include(CPack)
