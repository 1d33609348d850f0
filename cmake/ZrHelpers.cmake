# zr_library(<name> [DEPS <targets...>] [SOURCES <files...>])
# A static library made of every .cpp in the calling folder (or the SOURCES given).
function(zr_library name)
    cmake_parse_arguments(A "" "" "DEPS;SOURCES" ${ARGN})
    if(A_SOURCES)
        set(srcs ${A_SOURCES})
    else()
        file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    endif()
    if(srcs)
        add_library(${name} STATIC ${srcs})
        target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
        target_link_libraries(${name} PUBLIC ${A_DEPS})
    else()
        # A folder with headers only (so far).
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${name} INTERFACE ${A_DEPS})
    endif()
endfunction()

# Every test runs through tests/support/isolated_test.cpp: a network and a process space of its own.
set(ZR_ISOLATED_TEST ${PROJECT_BINARY_DIR}/tests/support/isolated_test)

# zr_test(<name> [LIBS <targets...>] [SOURCES <files...>])
# A GoogleTest executable from every .cpp in the calling folder; each test case runs as its own CTest test.
function(zr_test name)
    # TIMEOUT: a test limit above the default (tests that run in real time); PROCESSORS: the
    # processes a test keeps busy at once (CTest then runs fewer other tests beside it); LOCK: a
    # resource its tests hold alone (CTest runs no two tests of one lock at once).
    cmake_parse_arguments(A "" "TIMEOUT;PROCESSORS;LOCK" "LIBS;SOURCES" ${ARGN})
    if(A_SOURCES)
        set(srcs ${A_SOURCES})
    else()
        file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    endif()
    add_executable(${name} ${srcs})
    target_link_libraries(${name} PRIVATE ${A_LIBS} zr_test_support GTest::gmock GTest::gtest_main)
    # Tests find the source tree through a compile definition and the assembled demo data through
    # the environment (ZR_TEST_DATA).
    target_compile_definitions(${name} PRIVATE ZR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    # Every test runs through isolated_test; in sanitizer builds then through
    # tools/sanitizers/run-with-options.sh, which sets the sanitizers' options and suppressions
    # (system libraries only).
    set(launcher ${ZR_ISOLATED_TEST})
    if(ZR_ASAN OR ZR_TSAN)
        list(APPEND launcher ${PROJECT_SOURCE_DIR}/tools/sanitizers/run-with-options.sh)
    endif()
    set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR ${launcher})
    add_dependencies(${name} isolated_test)
    # Modules loaded at run time stay loaded, so leak reports name their library (see the file).
    if(ZR_ASAN)
        target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tools/sanitizers/keep_modules.cpp)
    endif()
    # The sanitizers slow a program several times over (the thread sanitizer most): the longest
    # program tests, a whole race drawn frame by frame, need more than the plain build's limit.
    set(timeout)
    if(A_TIMEOUT)
        set(timeout TIMEOUT ${A_TIMEOUT})
    endif()
    if(ZR_ASAN OR ZR_TSAN)
        set(timeout TIMEOUT 1500)
    endif()
    set(processors)
    if(A_PROCESSORS)
        set(processors PROCESSORS ${A_PROCESSORS})
    endif()
    set(lock)
    if(A_LOCK)
        set(lock RESOURCE_LOCK ${A_LOCK})
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
        PROPERTIES ENVIRONMENT "ZR_TEST_DATA=${PROJECT_BINARY_DIR}/rundata" ${timeout}
                   ${processors} ${lock})
endfunction()

