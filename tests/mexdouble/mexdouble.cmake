# GoogleTest programs that link one module against the MEX double instead
# of a host: pelko_gateway_test(<test name> <module>) builds
# tests/<test name>.cpp with the module's units outside the core library
# (its gateway and front end, from src/sources.mk), the double and its
# failing operator new.
set(PELKO_MEX_DOUBLE_DIR ${CMAKE_CURRENT_LIST_DIR})

function(pelko_gateway_test name module)
  set(units ${PELKO_${module}_SOURCES})
  list(FILTER units EXCLUDE REGEX "/src/pelko/")
  pelko_test(${name}
    ${units}
    ${PELKO_MEX_DOUBLE_DIR}/mex_double.cpp
    ${PELKO_MEX_DOUBLE_DIR}/failing_new.cpp)
  # The double's mex.h must win over any host header; the gateways find
  # their own headers next to them.
  target_include_directories(${name} BEFORE PRIVATE ${PELKO_MEX_DOUBLE_DIR}
                             ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${PELKO_CORE_FLAGS})
endfunction()
