# The Debian package, made by CPack's DEB generator (scripts/package):
# wav-zavarava-converter_<version>_<arch>.deb with everything that is
# installed, its dependencies found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wav-zavarava-converter)
set(CPACK_PACKAGE_VENDOR "WAV Zavarava Converter developers")
set(CPACK_PACKAGE_CONTACT "WAV Zavarava Converter developers <maintainers@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "convert WAV recordings into PWM images for serial flash chips")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Turns a short WAV recording into the 4 MiB image of a serial (SPI) flash\n"
  "chip, for a gadget that reads the chip out bit by bit and lets the bit\n"
  "stream drive its speaker: every 8-bit sample becomes a pulse-width-\n"
  "modulated pattern of 256 bits, stored six times.\n"
  ".\n"
  "The package holds the desktop program, a window with one Convert\n"
  "command, and wav2flash, which converts from the command line, reports\n"
  "what a WAV file holds, reads an image back into a WAV file and checks an\n"
  "image against its recording.\n"
  ".\n"
  "The window converts the file's bytes as they are, so it takes 8-bit\n"
  "unsigned mono PCM at the gadget's rate. Other recordings (16-bit, stereo,\n"
  "any rate, MP3, FLAC, Ogg, ...) are made ready first with\n"
  "wav2flash --prepare, or converted at once with wav2flash --fit.\n"
  ".\n"
  "wav2flash also writes the image to the chip on an SPI programmer\n"
  "(CH341A, serprog, a Raspberry Pi's SPI, FT2232 boards, all that\n"
  "flashrom drives), guarding what the chip held as it guards a file,\n"
  "reads the chip back and checks it, through wav2flash-chip, a program of\n"
  "its own linked with libflashrom.")
string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# flashrom's udev rules give the group plugdev the USB programmers, and its
# --wp-disable lifts a chip's write protection.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS flashrom)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# Folders in the package get the usual permissions whatever the umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/package")
include(CPack)
