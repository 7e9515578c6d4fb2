# The programs' install rules and the Debian package (cpack -G DEB).
install(TARGETS corvane-image corvane-compress RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(CPACK_PACKAGE_NAME corvane-image)
set(CPACK_PACKAGE_VENDOR Corvane)
set(CPACK_PACKAGE_CONTACT "Corvane <support@corvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "re-encode JPEG and BMP pictures in place as JPEG")
# Lines of at most 80 columns, as Debian's control files want them.
set(CPACK_PACKAGE_DESCRIPTION
    "Corvane-图片压缩工具 re-encodes batches of JPEG and BMP pictures in place as
JPEG, kept at their own size or stretched, optionally stamped with a line of
text and backed up first. It comes with corvane-compress, the same batch on
the command line.")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_HOMEPAGE_URL ${CORVANE_MAKER_URL})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# Library dependencies come from dpkg-shlibdeps. What is loaded at run time rather than linked
# is named here: the platform plugins (without them the window cannot open), the CJK fonts of the
# captions and of the text stamp (a Kai face; without it the stamp falls back to another CJK
# face), and Qt's own Chinese translation.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei, fonts-arphic-ukai, qt6-translations-l10n")
set(CPACK_STRIP_FILES ON)
include(CPack)
