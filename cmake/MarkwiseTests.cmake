# markwise_add_gtest(NAME SOURCES src... [LIBS lib...] [NETNS] [OWN_MAIN] [ENV VAR=VALUE...])
#
# OWN_MAIN: the sources bring their own main() (for example one that creates the QApplication).
#
# Builds one GoogleTest executable and registers it with CTest. NETNS runs it in a network namespace of
# its own with only loopback up, so that fixed printer ports collide with nothing on the machine and no
# packet can leave it.
function(markwise_add_gtest name)
  cmake_parse_arguments(T "NETNS;OWN_MAIN" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest)
  if(NOT T_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(T_NETNS)
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/tests/in-netns $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
  if(T_ENV)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENV}")
  endif()
endfunction()
