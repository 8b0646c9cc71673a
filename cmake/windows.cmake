# Cross build of Quillet.dll: small, static runtime, only Windows system DLLs imported.

# The NSIS target this build's plug-in is for, named here once from the toolchain's processor and
# the ANSI switch (cmake/settings.cmake): the plug-in folder, the DLL checks, the examples and the
# e2e setups follow it.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  if(QUILLET_ANSI)
    message(FATAL_ERROR "NSIS has no 64-bit ANSI target: QUILLET_ANSI needs the i686 toolchain")
  endif()
  set(QUILLET_TARGET amd64-unicode)
elseif(QUILLET_ANSI)
  set(QUILLET_TARGET x86-ansi)
else()
  set(QUILLET_TARGET x86-unicode)
endif()
message(STATUS "Quillet plug-in target: ${QUILLET_TARGET}")
if(NOT CMAKE_OBJDUMP)
  message(FATAL_ERROR "the toolchain has no objdump, which the DLL checks read the DLL with")
endif()

# RapidJSON is header-only; give the cross compiler a folder holding only it, never all of /usr/include.
set(QUILLET_CROSS_INCLUDE ${CMAKE_BINARY_DIR}/cross-include)
file(MAKE_DIRECTORY ${QUILLET_CROSS_INCLUDE})
if(EXISTS /usr/include/rapidjson AND NOT EXISTS ${QUILLET_CROSS_INCLUDE}/rapidjson)
  file(CREATE_LINK /usr/include/rapidjson ${QUILLET_CROSS_INCLUDE}/rapidjson SYMBOLIC)
endif()

file(GLOB QUILLET_WIN32_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/platform/win32/*.cpp
  ${CMAKE_SOURCE_DIR}/src/dll/*.cpp)

add_library(Quillet SHARED ${QUILLET_LOGIC_SOURCES} ${QUILLET_FORMAT_SOURCES} ${QUILLET_WIN32_SOURCES})
# Size: the DLL must stay within 256 KiB (tests/check_binary.py). Two things keep the static C++
# runtime small. The code is C++17 (the native build checks that), but the DLL is compiled as
# C++20: there libstdc++ declares no extern instantiation of std::string, so only the members we
# use are compiled in, instead of the runtime's whole prebuilt string (about 33 KB). And
# src/platform/win32/runtime.cpp stands in for the runtime's terminate handler, its std::__throw_*
# helpers and MinGW's printf, whose originals bring the name demangler, a second copy-on-write
# string and a floating-point formatter (about 110 KB together); see that file for what each does.
# Our own code is optimised as one unit at link time (-flto), which folds identical functions and
# drops what is never called across files: about 25 KB on every target. It is one partition
# because this compiler fails (an internal error) when it splits the unit, and one is smallest
# anyway. No code asks for a type at run time, so no type information is emitted for our
# classes (-fno-rtti, about 2 KB); exceptions still carry theirs, so every catch works as before.
# -Oz picks the shorter encoding where -Os would pick the faster one (about 1 KB; the hot loops
# are WinHTTP's and zlib's, which are not compiled here). A constructor or destructor is emitted
# once per entry point the ABI names (-fno-declone-ctor-dtor): -Os would add one more body
# taking a hidden argument, with the entry points calling it, which only pays for virtual bases,
# and we have none (about 3 KB). A delete calls the plain operator delete, not the one told the
# size (-fno-sized-deallocation), which ends in the same free; so the deleting destructors of
# classes without members to destroy are one function, folded as identical (about 1 KB). Data
# that a DLL exports must be declared imported where it is used (the system headers do): the
# link refuses a reference that would need patching at load (--disable-auto-import), so
# runtime.cpp's empty pseudo-relocation pass is right.
set_target_properties(Quillet PROPERTIES PREFIX "" OUTPUT_NAME Quillet CXX_STANDARD 20)
target_include_directories(Quillet PRIVATE ${CMAKE_SOURCE_DIR}/src)
# A system folder, as /usr/include is natively: its headers' own warnings are not ours.
target_include_directories(Quillet SYSTEM PRIVATE ${QUILLET_CROSS_INCLUDE})
target_compile_definitions(Quillet PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
  _WIN32_WINNT=0x0601 ${QUILLET_SETTING_DEFINITIONS})
set(QUILLET_LTO -flto -flto-partition=one)
target_compile_options(Quillet PRIVATE -Oz ${QUILLET_LTO} -fno-rtti -fno-declone-ctor-dtor -fno-sized-deallocation
  -ffunction-sections -fdata-sections -Wall -Wextra)
target_link_options(Quillet PRIVATE -Oz ${QUILLET_LTO} -static -s -Wl,--gc-sections
  -Wl,--disable-auto-import)
# zlib comes from libz-mingw-w64-dev as a static archive; it must follow the sources. On 32 bits
# its objects carry unwind tables (about 3.5 KB in the DLL) that nothing reads: zlib is C, calls
# only the C allocator and never calls back into our code, so no exception unwinds through it.
# The DLL links a copy of the archive without them. (64-bit Windows unwinds by its own tables,
# which the system reads for every frame; those stay.)
find_library(QUILLET_ZLIB NAMES libz.a REQUIRED)
set(QUILLET_ZLIB_LINKED ${QUILLET_ZLIB})
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  set(QUILLET_ZLIB_LINKED ${CMAKE_BINARY_DIR}/libz-linked.a)
  add_custom_command(OUTPUT ${QUILLET_ZLIB_LINKED}
    COMMAND ${CMAKE_OBJCOPY} --remove-section=.eh_frame ${QUILLET_ZLIB} ${QUILLET_ZLIB_LINKED}
    DEPENDS ${QUILLET_ZLIB}
    COMMENT "zlib without its unwind tables")
  add_custom_target(zlib_linked DEPENDS ${QUILLET_ZLIB_LINKED})
  add_dependencies(Quillet zlib_linked)
endif()
target_link_libraries(Quillet PRIVATE ${QUILLET_ZLIB_LINKED} winhttp iphlpapi advapi32 bcrypt shell32 version user32 ole32 shlwapi)

# The distribution folder NSIS users unpack into their NSIS folder.
# A build folder of its own may lay out its own dist/ (-DQUILLET_DIST=...), so parallel builds
# and their end-to-end runs do not share one plug-in.
set(QUILLET_DIST ${CMAKE_SOURCE_DIR}/dist CACHE PATH "Where the distribution folder is laid out")
set(QUILLET_PLUGIN_DIR ${QUILLET_DIST}/Plugins/${QUILLET_TARGET})
add_custom_target(dist ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUILLET_PLUGIN_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Quillet> ${QUILLET_PLUGIN_DIR}/Quillet.dll
  DEPENDS Quillet
  COMMENT "Laying out dist/ for ${QUILLET_TARGET}")

enable_testing()
add_test(NAME binary_imports_exports
  COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/check_binary.py ${CMAKE_OBJDUMP}
          ${QUILLET_PLUGIN_DIR}/Quillet.dll ${CMAKE_SOURCE_DIR}/src/frame/exports.def
          ${PROJECT_VERSION})
# The version resource, the parts of dist/ that every target shares, and the examples' build.
include(cmake/release.cmake)

# Helper programs of the end-to-end cases, run under Wine by the case hooks (from e2e/tools).
foreach(tool trust_ca:crypt32 list_adapters:iphlpapi hold_mutex:kernel32 sleeper:kernel32 test_service:advapi32
        click_page:user32)
  string(REPLACE ":" ";" tool ${tool})
  list(GET tool 0 name)
  list(GET tool 1 lib)
  add_executable(${name} ${CMAKE_SOURCE_DIR}/tests/e2e/tools/${name}.c)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/e2e/tools)
  target_link_options(${name} PRIVATE -static -s)
  target_link_libraries(${name} PRIVATE ${lib})
endforeach()
# It takes window titles and texts as they are: UTF-16 arguments.
target_link_options(click_page PRIVATE -municode)
# The plug-in's digest code on both its routes, for the checksum case (tests/e2e/tools/digest_routes.cpp).
add_executable(digest_routes ${CMAKE_SOURCE_DIR}/tests/e2e/tools/digest_routes.cpp
  ${CMAKE_SOURCE_DIR}/src/integrity/stream_digest.cpp ${CMAKE_SOURCE_DIR}/src/integrity/sha_instructions.cpp
  ${CMAKE_SOURCE_DIR}/src/integrity/kept_context.cpp ${CMAKE_SOURCE_DIR}/src/integrity/digest.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/win32/hashing.cpp ${CMAKE_SOURCE_DIR}/src/platform/win32/sync.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/win32/mailbox.cpp)
set_target_properties(digest_routes PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/e2e/tools)
target_include_directories(digest_routes PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_definitions(digest_routes PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
target_compile_options(digest_routes PRIVATE -Os)
target_link_options(digest_routes PRIVATE -static -s)
target_link_libraries(digest_routes PRIVATE advapi32 bcrypt)

# End-to-end: each case is a real installer built by makensis and run under Wine, once in every
# setup of this build's plug-in (tests/e2e/run.py lists them: x86-unicode in a 32-bit prefix and
# under WoW64 in a 64-bit one, amd64-unicode, x86-ansi). Cases run side by side (ctest -j), each in
# a worker prefix of its own; a hook's COST (about its seconds) lets ctest start the longest first.
set(QUILLET_E2E_WORK ${CMAKE_BINARY_DIR}/e2e)
set(QUILLET_E2E_RUN python3 ${CMAKE_SOURCE_DIR}/tests/e2e/run.py --work ${QUILLET_E2E_WORK})
file(GLOB QUILLET_E2E_HOOKS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/cases/*)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUILLET_E2E_HOOKS}
  ${CMAKE_SOURCE_DIR}/tests/e2e/run.py)
execute_process(COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/e2e/run.py --list ${QUILLET_TARGET}
  OUTPUT_VARIABLE QUILLET_E2E_LIST RESULT_VARIABLE listed)
if(NOT listed EQUAL 0)
  message(FATAL_ERROR "tests/e2e/run.py could not list the end-to-end cases")
endif()
string(REPLACE "\n" ";" QUILLET_E2E_LIST "${QUILLET_E2E_LIST}")
set(QUILLET_E2E_ARCHS)
foreach(line IN LISTS QUILLET_E2E_LIST)
  if(line STREQUAL "")
    continue()
  endif()
  string(REPLACE "," ";" fields "${line}")
  list(GET fields 0 setup)
  list(GET fields 1 arch)
  list(GET fields 2 case)
  list(GET fields 3 cost)
  if(NOT arch IN_LIST QUILLET_E2E_ARCHS)
    list(APPEND QUILLET_E2E_ARCHS ${arch})
    add_test(NAME e2e_prefix_${arch} COMMAND ${QUILLET_E2E_RUN} --arch ${arch} --prepare)
    set_tests_properties(e2e_prefix_${arch} PROPERTIES FIXTURES_SETUP wine_${arch} TIMEOUT 300)
  endif()
  add_test(NAME e2e_${setup}_${case}
    COMMAND ${QUILLET_E2E_RUN} --plugins ${QUILLET_PLUGIN_DIR} --setup ${setup} --case ${case})
  set_tests_properties(e2e_${setup}_${case} PROPERTIES FIXTURES_REQUIRED wine_${arch} COST ${cost} TIMEOUT 240)
endforeach()
list(TRANSFORM QUILLET_E2E_ARCHS PREPEND wine_ OUTPUT_VARIABLE fixtures)
add_test(NAME e2e_stop COMMAND ${QUILLET_E2E_RUN} --stop)
set_tests_properties(e2e_stop PROPERTIES FIXTURES_CLEANUP "${fixtures}" TIMEOUT 60)
