# The conformance folder, share/zorvane/conformance: codes.json written from
# the table of codes, the vector files and their README. The build tree holds
# the same layout as the install, so bindings test against either.
include(GNUInstallDirs)
set(ZORVANE_CONFORMANCE_SOURCE ${PROJECT_SOURCE_DIR}/tests/vectors/conformance)
set(ZORVANE_CONFORMANCE_DIR ${PROJECT_BINARY_DIR}/share/zorvane/conformance)
set(ZORVANE_CODE_TABLE ${PROJECT_SOURCE_DIR}/src/common/code.h)

file(GLOB ZORVANE_CONFORMANCE_FILES CONFIGURE_DEPENDS ${ZORVANE_CONFORMANCE_SOURCE}/*.json)
list(APPEND ZORVANE_CONFORMANCE_FILES ${ZORVANE_CONFORMANCE_SOURCE}/README.md)
set(ZORVANE_CONFORMANCE_OUTPUTS ${ZORVANE_CONFORMANCE_DIR}/codes.json)
foreach(file IN LISTS ZORVANE_CONFORMANCE_FILES)
  get_filename_component(name ${file} NAME)
  list(APPEND ZORVANE_CONFORMANCE_OUTPUTS ${ZORVANE_CONFORMANCE_DIR}/${name})
endforeach()

add_custom_command(OUTPUT ${ZORVANE_CONFORMANCE_OUTPUTS}
  COMMAND ${CMAKE_COMMAND} -DTABLE=${ZORVANE_CODE_TABLE} -DOUT=${ZORVANE_CONFORMANCE_DIR}/codes.json
          -P ${PROJECT_SOURCE_DIR}/cmake/ZorvaneCodes.cmake
  COMMAND ${CMAKE_COMMAND} -E copy ${ZORVANE_CONFORMANCE_FILES} ${ZORVANE_CONFORMANCE_DIR}
  DEPENDS ${ZORVANE_CODE_TABLE} ${PROJECT_SOURCE_DIR}/cmake/ZorvaneCodes.cmake ${ZORVANE_CONFORMANCE_FILES}
  COMMENT "Writing codes.json and the conformance vectors to share/zorvane/conformance"
  VERBATIM)
add_custom_target(zorvane_conformance ALL DEPENDS ${ZORVANE_CONFORMANCE_OUTPUTS})

install(DIRECTORY ${ZORVANE_CONFORMANCE_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/zorvane/conformance)
