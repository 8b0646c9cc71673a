# What a release carries beside the code: each DLL's version resource, made from the project's
# version, and the parts of dist/ that every target shares.

# The resource is compiled on its own, not as a source language of the DLL: the DLL's compiler
# options mean nothing to the resource compiler.
set(QUILLET_VERSION_RC ${CMAKE_BINARY_DIR}/version.rc)
configure_file(${CMAKE_SOURCE_DIR}/src/dll/version.rc.in ${QUILLET_VERSION_RC} @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/version_rc.o
  COMMAND ${CMAKE_RC_COMPILER} -O coff -i ${QUILLET_VERSION_RC} -o ${CMAKE_BINARY_DIR}/version_rc.o
  DEPENDS ${QUILLET_VERSION_RC}
  COMMENT "Compiling the version resource")
target_sources(Quillet PRIVATE ${CMAKE_BINARY_DIR}/version_rc.o)

# The include file, the user reference (the README without its developer parts), the changelog and
# the licence, and the examples.
add_custom_target(dist_shared
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUILLET_DIST}/Include ${QUILLET_DIST}/Docs/Quillet
          ${QUILLET_DIST}/Examples/Quillet
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/include/Quillet.nsh ${QUILLET_DIST}/Include/Quillet.nsh
  COMMAND python3 ${CMAKE_SOURCE_DIR}/scripts/user_reference.py ${CMAKE_SOURCE_DIR}/README.md
          ${QUILLET_DIST}/Docs/Quillet/Quillet.md
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/CHANGELOG.md ${QUILLET_DIST}/Docs/Quillet/CHANGELOG.md
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/LICENSE ${QUILLET_DIST}/Docs/Quillet/LICENSE.txt
  # The reference's pictures, where its relative links find them.
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/docs ${QUILLET_DIST}/Docs/Quillet/docs
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/examples ${QUILLET_DIST}/Examples/Quillet
  COMMENT "Laying out the shared parts of dist/")
add_dependencies(dist dist_shared)

# Every example builds from the laid-out package for this build's target.
add_test(NAME examples_build
  COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/compile_examples.py --dist ${QUILLET_DIST} --target ${QUILLET_TARGET}
          --work ${CMAKE_BINARY_DIR}/examples)
