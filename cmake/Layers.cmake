# One static library per source layer. Sources are found by glob, so adding a
# file to a layer folder needs no CMake edit (re-run of the configure step is
# automatic through CONFIGURE_DEPENDS).

function(lumivane_layer name)
    cmake_parse_arguments(L "" "" "DEPS" ${ARGN})
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp
         ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.c)
    file(GLOB_RECURSE hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.h)
    if(NOT srcs)
        # A layer without sources yet is a header-only interface target.
        add_library(lumivane_${name} INTERFACE)
        target_include_directories(lumivane_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
        target_link_libraries(lumivane_${name} INTERFACE ${L_DEPS})
        return()
    endif()
    add_library(lumivane_${name} STATIC ${srcs} ${hdrs})
    target_include_directories(lumivane_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(lumivane_${name} PRIVATE ${LUMIVANE_WARNINGS})
    target_link_libraries(lumivane_${name} PUBLIC ${L_DEPS})
endfunction()

# A test suite per layer: every tests/<layer>/*.cpp file goes into one
# executable test_<layer>, linked against the layer, the shared test support
# code and GoogleTest. Its cases are labelled with the layer and run with
# SDL's dummy drivers, except the display tests: the cases of a GoogleTest
# suite whose name ends in "Display" (for example TEST(WindowDisplay, ...))
# are labelled "display" instead and run with SDL's X11 driver, in the
# display step of scripts/test (under xvfb-run).
function(lumivane_test_suite layer)
    cmake_parse_arguments(T "" "" "DEPS" ${ARGN})
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${layer}/*.cpp)
    if(NOT srcs)
        return()
    endif()
    add_executable(test_${layer} ${srcs})
    target_compile_options(test_${layer} PRIVATE ${LUMIVANE_WARNINGS})
    target_link_libraries(test_${layer} PRIVATE lumivane_test_support ${T_DEPS}
                          GTest::gmock GTest::gtest_main)
    # The labels and environments are set from a script of our own that CTest
    # reads after the discovered tests: gtest_discover_tests of CMake 3.25
    # flattens list-valued properties (only the first variable would be set).
    gtest_discover_tests(test_${layer}
        TEST_FILTER "-*Display.*"
        TEST_LIST lumivane_${layer}_tests
        DISCOVERY_TIMEOUT 60)
    gtest_discover_tests(test_${layer}
        TEST_FILTER "*Display.*"
        TEST_LIST lumivane_${layer}_display_tests
        DISCOVERY_TIMEOUT 60)
    set(props ${CMAKE_CURRENT_BINARY_DIR}/test_${layer}_properties.cmake)
    file(WRITE ${props}
        "if(lumivane_${layer}_tests)\n"
        "  set_tests_properties(\${lumivane_${layer}_tests} PROPERTIES LABELS ${layer}\n"
        "    ENVIRONMENT \"SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy\")\n"
        "endif()\n"
        "if(lumivane_${layer}_display_tests)\n"
        "  set_tests_properties(\${lumivane_${layer}_display_tests} PROPERTIES\n"
        "    LABELS display\n"
        "    ENVIRONMENT \"SDL_VIDEODRIVER=x11;SDL_AUDIODRIVER=dummy\")\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props})
endfunction()
