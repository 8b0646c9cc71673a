# Cross build of Quillet.dll: small, static runtime, only Windows system DLLs imported.
find_program(QUILLET_OBJDUMP NAMES i686-w64-mingw32-objdump REQUIRED)

# RapidJSON is header-only; give the cross compiler a folder holding only it, never all of /usr/include.
set(QUILLET_CROSS_INCLUDE ${CMAKE_BINARY_DIR}/cross-include)
file(MAKE_DIRECTORY ${QUILLET_CROSS_INCLUDE})
if(EXISTS /usr/include/rapidjson AND NOT EXISTS ${QUILLET_CROSS_INCLUDE}/rapidjson)
  file(CREATE_LINK /usr/include/rapidjson ${QUILLET_CROSS_INCLUDE}/rapidjson SYMBOLIC)
endif()

file(GLOB QUILLET_WIN32_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/platform/win32/*.cpp
  ${CMAKE_SOURCE_DIR}/src/dll/*.cpp)

add_library(Quillet SHARED ${QUILLET_LOGIC_SOURCES} ${QUILLET_WIN32_SOURCES})
# Size: the DLL must stay within 256 KiB (tests/check_binary.py). Two things keep the static C++
# runtime small. The code is C++17 (the native build checks that), but the DLL is compiled as
# C++20: there libstdc++ declares no extern instantiation of std::string, so only the members we
# use are compiled in, instead of the runtime's whole prebuilt string (about 33 KB). And
# src/platform/win32/runtime.cpp stands in for the runtime's terminate handler, its std::__throw_*
# helpers and MinGW's printf, whose originals bring the name demangler, a second copy-on-write
# string and a floating-point formatter (about 110 KB together); see that file for what each does.
set_target_properties(Quillet PROPERTIES PREFIX "" OUTPUT_NAME Quillet CXX_STANDARD 20)
target_include_directories(Quillet PRIVATE ${CMAKE_SOURCE_DIR}/src)
# A system folder, as /usr/include is natively: its headers' own warnings are not ours.
target_include_directories(Quillet SYSTEM PRIVATE ${QUILLET_CROSS_INCLUDE})
target_compile_definitions(Quillet PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
  _WIN32_WINNT=0x0601 ${QUILLET_SETTING_DEFINITIONS})
target_compile_options(Quillet PRIVATE -Os -ffunction-sections -fdata-sections -Wall -Wextra)
target_link_options(Quillet PRIVATE -static -s -Wl,--gc-sections)
# zlib comes from libz-mingw-w64-dev as a static archive; it must follow the sources.
target_link_libraries(Quillet PRIVATE -l:libz.a winhttp iphlpapi advapi32 shell32 version user32 ole32 shlwapi)

# The distribution folder NSIS users unpack into their NSIS folder.
# A build folder of its own may lay out its own dist/ (-DQUILLET_DIST=...), so parallel builds
# and their end-to-end runs do not share one plug-in.
set(QUILLET_DIST ${CMAKE_SOURCE_DIR}/dist CACHE PATH "Where the distribution folder is laid out")
add_custom_target(dist ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUILLET_DIST}/Plugins/x86-unicode
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Quillet> ${QUILLET_DIST}/Plugins/x86-unicode/Quillet.dll
  DEPENDS Quillet
  COMMENT "Laying out dist/")

enable_testing()
add_test(NAME binary_imports_exports
  COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/check_binary.py ${QUILLET_OBJDUMP}
          ${QUILLET_DIST}/Plugins/x86-unicode/Quillet.dll ${CMAKE_SOURCE_DIR}/src/frame/exports.def
          ${PROJECT_VERSION})
# The version resource, the parts of dist/ that every target shares, and the examples' build.
include(cmake/release.cmake)

# Helper programs of the end-to-end cases, run under Wine by the case hooks (from e2e/tools).
foreach(tool trust_ca:crypt32 list_adapters:iphlpapi hold_mutex:kernel32 sleeper:kernel32 test_service:advapi32)
  string(REPLACE ":" ";" tool ${tool})
  list(GET tool 0 name)
  list(GET tool 1 lib)
  add_executable(${name} ${CMAKE_SOURCE_DIR}/tests/e2e/tools/${name}.c)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/e2e/tools)
  target_link_options(${name} PRIVATE -static -s)
  target_link_libraries(${name} PRIVATE ${lib})
endforeach()

# End-to-end: each case is a real installer built by makensis and run under Wine. Cases run side
# by side (ctest -j), each in a worker prefix of its own (tests/e2e/run.py); a hook's COST (about
# its seconds) lets ctest start the longest first.
set(QUILLET_E2E_WORK ${CMAKE_BINARY_DIR}/e2e)
set(QUILLET_E2E_RUN python3 ${CMAKE_SOURCE_DIR}/tests/e2e/run.py
    --plugins ${QUILLET_DIST}/Plugins/x86-unicode --work ${QUILLET_E2E_WORK})
add_test(NAME e2e_prefix COMMAND ${QUILLET_E2E_RUN} --prepare)
add_test(NAME e2e_stop COMMAND ${QUILLET_E2E_RUN} --stop)
set_tests_properties(e2e_prefix PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 300)
set_tests_properties(e2e_stop PROPERTIES FIXTURES_CLEANUP wine_prefix TIMEOUT 60)
file(GLOB QUILLET_E2E_CASES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/cases/*.nsi)
foreach(case IN LISTS QUILLET_E2E_CASES)
  get_filename_component(name ${case} NAME_WE)
  get_filename_component(dir ${case} DIRECTORY)
  set(cost 0)
  if(EXISTS ${dir}/${name}.py)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${dir}/${name}.py)
    file(STRINGS ${dir}/${name}.py cost_line REGEX "^COST = [0-9]+")
    if(cost_line)
      string(REGEX REPLACE "^COST = ([0-9]+).*" "\\1" cost "${cost_line}")
    endif()
  endif()
  add_test(NAME e2e_${name} COMMAND ${QUILLET_E2E_RUN} --case ${name})
  set_tests_properties(e2e_${name} PROPERTIES FIXTURES_REQUIRED wine_prefix COST ${cost} TIMEOUT 240)
endforeach()
