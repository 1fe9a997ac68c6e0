# The Octave modules pelkomex.mex, pelkodata.mex and ravelin.mex, built with
# mkoctfile into ${CMAKE_BINARY_DIR}/mex, and the Octave test run over them.
#
# Each module compiles its units (src/sources.mk) itself rather than linking
# the static library: that one may carry sanitizer instrumentation, which
# an Octave process cannot load.

find_program(MKOCTFILE_EXECUTABLE mkoctfile)
find_program(OCTAVE_CLI_EXECUTABLE octave-cli)
find_program(TIMEOUT_EXECUTABLE timeout)

if(NOT MKOCTFILE_EXECUTABLE)
  message(STATUS "mkoctfile not found: the Octave modules are not built")
  return()
endif()

set(PELKO_MEX_DIR ${CMAKE_BINARY_DIR}/mex)
set(PELKO_MEX_FLAGS -Wall -Wextra -Wpedantic -std=c++17)
# mkoctfile takes its optimisation flags from CXXFLAGS; the solver's hot loops
# need the same flags as the static library to vectorise (see PELKO_CORE_FLAGS).
list(JOIN PELKO_CORE_FLAGS " " _pelko_core_flags)
set(PELKO_MEX_CXXFLAGS "CXXFLAGS=-O3 -fstack-protector-strong ${_pelko_core_flags}")
file(MAKE_DIRECTORY ${PELKO_MEX_DIR})
# pelkodata's 'blas' block products call sgemm_ of the BLAS Octave links.
execute_process(COMMAND ${MKOCTFILE_EXECUTABLE} -p BLAS_LIBS
                OUTPUT_VARIABLE _pelko_blas_libs OUTPUT_STRIP_TRAILING_WHITESPACE)
separate_arguments(PELKO_MEX_BLAS_LIBS UNIX_COMMAND "${_pelko_blas_libs}")

set(PELKO_SRC_DIR ${CMAKE_CURRENT_SOURCE_DIR}/src)
file(GLOB _pelko_headers ${PELKO_SRC_DIR}/*.h ${PELKO_SRC_DIR}/front/*.h ${PELKO_SRC_DIR}/pelko/*.h)

# Each module from its units in src/sources.mk.
foreach(module IN LISTS PELKO_MODULES)
  add_custom_command(
    OUTPUT ${PELKO_MEX_DIR}/${module}.mex
    COMMAND ${CMAKE_COMMAND} -E env ${PELKO_MEX_CXXFLAGS}
            ${MKOCTFILE_EXECUTABLE} --mex ${PELKO_MEX_FLAGS}
            -I${PELKO_SRC_DIR}/pelko -I${PELKO_SRC_DIR}
            -o ${PELKO_MEX_DIR}/${module}.mex ${PELKO_${module}_SOURCES} ${PELKO_MEX_BLAS_LIBS}
    DEPENDS ${PELKO_${module}_SOURCES} ${_pelko_headers}
    WORKING_DIRECTORY ${PELKO_MEX_DIR}
    COMMENT "Building Octave module ${module}.mex"
    VERBATIM)
endforeach()

# Ctrl-C during a ravelin call of several seconds, in a real Octave.
if(OCTAVE_CLI_EXECUTABLE AND TIMEOUT_EXECUTABLE)
  enable_testing()
  add_test(NAME ravelin_interrupt
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/ravelin_interrupt.sh
            ${PELKO_MEX_DIR} ${OCTAVE_CLI_EXECUTABLE})
  set_tests_properties(ravelin_interrupt PROPERTIES TIMEOUT 180)
endif()

# Ctrl-C during a pelkoread call that reads without end, in a real Octave.
if(OCTAVE_CLI_EXECUTABLE AND TIMEOUT_EXECUTABLE)
  add_test(NAME pelkoread_interrupt
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/pelkoread_interrupt.sh
            ${PELKO_MEX_DIR} ${OCTAVE_CLI_EXECUTABLE})
  set_tests_properties(pelkoread_interrupt PROPERTIES TIMEOUT 180)
endif()

# The help texts sit next to the modules, where `help` looks for them and
# where the module takes precedence over the comment-only .m file.
foreach(module IN LISTS PELKO_MODULES)
  add_custom_command(
    OUTPUT ${PELKO_MEX_DIR}/${module}.m
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/inst/${module}.m
            ${PELKO_MEX_DIR}/${module}.m
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/inst/${module}.m
    VERBATIM)
  add_custom_target(${module}_mex ALL
    DEPENDS ${PELKO_MEX_DIR}/${module}.mex ${PELKO_MEX_DIR}/${module}.m)
endforeach()

# An Octave stuck inside a module ignores SIGTERM, hence KILL.
if(OCTAVE_CLI_EXECUTABLE AND TIMEOUT_EXECUTABLE)
  enable_testing()
  add_test(NAME octave_modules
    COMMAND ${TIMEOUT_EXECUTABLE} -s KILL 600
            ${OCTAVE_CLI_EXECUTABLE} --no-gui --norc --quiet
            ${CMAKE_CURRENT_SOURCE_DIR}/tests/run_octave_tests.m ${PELKO_MEX_DIR}
    WORKING_DIRECTORY ${PELKO_MEX_DIR})
  set_tests_properties(octave_modules PROPERTIES TIMEOUT 660)
  # Ctrl-C during a long solve at verbosity 0, in a real interactive Octave.
  add_test(NAME octave_interrupt
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/interrupt_octave.sh
            ${OCTAVE_CLI_EXECUTABLE} ${PELKO_MEX_DIR})
  set_tests_properties(octave_interrupt PROPERTIES TIMEOUT 360)
  add_test(NAME octave_interrupt_pelkodata
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/interrupt_octave.sh
            ${OCTAVE_CLI_EXECUTABLE} ${PELKO_MEX_DIR} pelkodata)
  set_tests_properties(octave_interrupt_pelkodata PROPERTIES TIMEOUT 360)
  add_test(NAME octave_interrupt_pelkodata_many
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/interrupt_octave.sh
            ${OCTAVE_CLI_EXECUTABLE} ${PELKO_MEX_DIR} pelkodata_many)
  set_tests_properties(octave_interrupt_pelkodata_many PROPERTIES TIMEOUT 360)
  # Ctrl-C in pelko_crossval with worker processes: they must be ended too.
  add_test(NAME octave_interrupt_crossval_parallel
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/interrupt_octave.sh
            ${OCTAVE_CLI_EXECUTABLE} ${PELKO_MEX_DIR} crossval_parallel)
  set_tests_properties(octave_interrupt_crossval_parallel PROPERTIES TIMEOUT 360)
endif()
