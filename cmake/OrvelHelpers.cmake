set(ORVEL_TEST_OUTPUT_CAP 50000000 CACHE STRING "Bytes of output a test program may write")
# Time limits: a test row (one data row of a test function) that runs past its limit has hung
# and is stopped by the runner with the main thread's stack; a program's limit is only the
# backstop behind that. The sanitizers slow every program two to three times.
if(ORVEL_SANITIZE)
    set(ORVEL_TEST_ROW_LIMIT_S 300)
    set(ORVEL_TEST_PROGRAM_LIMIT_S 3000)
else()
    set(ORVEL_TEST_ROW_LIMIT_S 120)
    set(ORVEL_TEST_PROGRAM_LIMIT_S 1200)
endif()

# orvel_add_test_binary(<name> SOURCES ... LIBS ...)
# One executable that runs every test class compiled into it (see tests/support/test_main.cpp);
# registered as one CTest test, run offscreen.
function(orvel_add_test_binary name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE orvel_test_support ${ARG_LIBS})
    # Output is capped (a runaway loop must not fill ctest's memory or the disk): past the cap
    # the program is stopped by its next write and fails.
    add_test(NAME ${name} COMMAND bash -o pipefail -c
        "\"$0\" 2>&1 | head -c ${ORVEL_TEST_OUTPUT_CAP}; s=$?; [ $s -ne 141 ] || echo '[test] output over ${ORVEL_TEST_OUTPUT_CAP} bytes: stopped'; exit $s"
        $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;QT_LOGGING_TO_CONSOLE=1;QTEST_FUNCTION_TIMEOUT=${ORVEL_TEST_ROW_LIMIT_S}000;QTEST_DISABLE_STACK_DUMP=1;ORVEL_TEST_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts"
        TIMEOUT ${ORVEL_TEST_PROGRAM_LIMIT_S})
    if(ARG_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
    endif()
endfunction()

# orvel_qml_by_name(<qml files>...)
# A module's QML files kept in its presentation folders are placed at the module's root in the
# resources, so screen tables, loaders and other QML files reach each by its bare file name.
function(orvel_qml_by_name)
    foreach(file IN LISTS ARGN)
        get_filename_component(name ${file} NAME)
        set_source_files_properties(${file} PROPERTIES QT_RESOURCE_ALIAS ${name})
    endforeach()
endfunction()
