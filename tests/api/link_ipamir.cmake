# Links an IPAMIR application as IPAMIR's own build does: the linker named
# in the solver folder's LINK, the application's objects, the folder's
# libipamir*.a, then the flags of its LIBS.
#   cmake -DFOLDER=DIR -DOBJECTS=A|B -DOUTPUT=FILE -P link_ipamir.cmake
file(READ ${FOLDER}/LINK linker)
string(STRIP "${linker}" linker)
separate_arguments(linker UNIX_COMMAND "${linker}")
file(READ ${FOLDER}/LIBS libs)
string(STRIP "${libs}" libs)
separate_arguments(libs UNIX_COMMAND "${libs}")
file(GLOB archive ${FOLDER}/libipamir*.a)
string(REPLACE "|" ";" objects "${OBJECTS}")
execute_process(COMMAND ${linker} ${objects} ${archive} ${libs} -o ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "linking ${OUTPUT} as an IPAMIR application failed: ${status}")
endif()
