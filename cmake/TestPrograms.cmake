# Registers a GoogleTest program with CTest, labelled unit (`ctest -L unit`, beside the e2e label).
# Natively every test case becomes a CTest test; in a cross build each program runs once as a whole
# through the emulator, since every start of Wine costs.
function(ts_add_gtest_program target)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${target} COMMAND ${target} --gtest_color=no)
    set_tests_properties(${target} PROPERTIES LABELS unit)
  else()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS unit)
  endif()
endfunction()
