# The scenario language's C++ side, generated from its one declaration (tests/testkit/steps.py) by
# tests/testkit/generate_steps.py into the build tree: brontiv_scenario_steps(TARGET...) lets each target
# include steps.h, which includes the generated steps_generated.h. Debian's python3 runs it (the
# generator needs nothing but the standard library).
find_program(BRONTIV_GENERATOR_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
set(BRONTIV_STEPS_DIR ${CMAKE_BINARY_DIR}/generated/scenario_steps)
add_custom_command(
  OUTPUT ${BRONTIV_STEPS_DIR}/steps_generated.h
  COMMAND ${BRONTIV_GENERATOR_PYTHON} -B -m testkit.generate_steps ${BRONTIV_STEPS_DIR}/steps_generated.h
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests
  DEPENDS ${CMAKE_SOURCE_DIR}/tests/testkit/steps.py ${CMAKE_SOURCE_DIR}/tests/testkit/generate_steps.py
  COMMENT "Generating the scenario steps from tests/testkit/steps.py")
add_custom_target(scenario_steps DEPENDS ${BRONTIV_STEPS_DIR}/steps_generated.h)

function(brontiv_scenario_steps)
  foreach(target ${ARGN})
    add_dependencies(${target} scenario_steps)
    target_include_directories(${target} PRIVATE ${BRONTIV_STEPS_DIR})
  endforeach()
endfunction()
