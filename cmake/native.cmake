# Native build: portable logic against in-memory fakes, with GoogleTest unit tests.
option(QUILLET_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(QUILLET_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

if(QUILLET_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()
add_compile_options(-Wall -Wextra)

find_package(GTest REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)

file(GLOB QUILLET_FAKE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/fake/*.cpp)

add_library(quillet_report_format STATIC ${QUILLET_FORMAT_SOURCES} ${QUILLET_FORMAT_RECEIVER_SOURCES})
target_include_directories(quillet_report_format PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_compile_definitions(quillet_report_format PUBLIC ${QUILLET_SETTING_DEFINITIONS})
target_link_libraries(quillet_report_format PUBLIC ZLIB::ZLIB)

add_library(quillet_logic STATIC ${QUILLET_LOGIC_SOURCES} ${QUILLET_FAKE_SOURCES})
target_include_directories(quillet_logic PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_compile_definitions(quillet_logic PUBLIC ${QUILLET_SETTING_DEFINITIONS})
target_link_libraries(quillet_logic PUBLIC quillet_report_format ZLIB::ZLIB OpenSSL::Crypto)

# What tests, fuzz targets and benchmarks use to call exports as the host does.
file(GLOB QUILLET_TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
add_library(quillet_test_support STATIC ${QUILLET_TEST_SUPPORT_SOURCES})
target_include_directories(quillet_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(quillet_test_support PUBLIC quillet_logic)

enable_testing()
file(GLOB QUILLET_UNIT_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*.cpp)
add_executable(quillet_unit_tests ${QUILLET_UNIT_TESTS})
target_link_libraries(quillet_unit_tests PRIVATE quillet_test_support GTest::gtest GTest::gtest_main)
include(GoogleTest)
gtest_discover_tests(quillet_unit_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# Source rules and the README's export reference, checked by the test command, and the checks' own test.
add_test(NAME source_rules COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/check_sources.py ${CMAKE_SOURCE_DIR})
add_test(NAME readme_exports COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/check_readme.py ${CMAKE_SOURCE_DIR})
add_test(NAME checks_catch_faults COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/checks_test.py)
# The user reference the build ships comes out of the README without a fault.
add_test(NAME user_reference COMMAND python3 ${CMAKE_SOURCE_DIR}/scripts/user_reference.py ${CMAKE_SOURCE_DIR}/README.md
         ${CMAKE_BINARY_DIR}/user-reference/Quillet.md)

add_subdirectory(${CMAKE_SOURCE_DIR}/collector ${CMAKE_BINARY_DIR}/collector)

file(GLOB QUILLET_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*.cpp)
if(QUILLET_FUZZ)
  # Coverage feedback from the logic too, not only from the targets themselves.
  target_compile_options(quillet_logic PRIVATE -fsanitize=fuzzer-no-link)
  # clang's UBSan also flags one known-harmless spot inside RapidJSON; see the list.
  target_compile_options(quillet_logic PUBLIC
    -fsanitize-ignorelist=${CMAKE_SOURCE_DIR}/tests/fuzz/sanitizer_ignore.txt)
  foreach(src IN LISTS QUILLET_FUZZ_SOURCES)
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE quillet_test_support)
    # A collector_* target fuzzes the collector's own code.
    if(name MATCHES "^collector_")
      target_link_libraries(${name} PRIVATE quillet_collector_core)
    endif()
  endforeach()
  target_compile_options(quillet_report_format PRIVATE -fsanitize=fuzzer-no-link)
  target_compile_options(quillet_collector_core PRIVATE -fsanitize=fuzzer-no-link)
endif()

file(GLOB QUILLET_BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
foreach(src IN LISTS QUILLET_BENCH_SOURCES)
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE quillet_test_support)
  if(name MATCHES "^collector_")
    target_link_libraries(${name} PRIVATE quillet_collector_core)
  endif()
endforeach()
