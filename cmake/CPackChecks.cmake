# Read by cpack before it makes a package. Without dpkg-shlibdeps, or without
# file (through which cpack finds the programs to give it), CPack leaves the
# .deb's dependencies out with a mere note: a package that installs cleanly
# and then cannot run. Refuse instead.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(TOLVAMEX_DPKG_SHLIBDEPS dpkg-shlibdeps)
  find_program(TOLVAMEX_FILE file)
  if(NOT TOLVAMEX_DPKG_SHLIBDEPS OR NOT TOLVAMEX_FILE)
    message(FATAL_ERROR "the .deb needs dpkg-shlibdeps and file to declare its dependencies: "
                        "scripts/setup.sh package installs them (dpkg-dev, file)")
  endif()
endif()
