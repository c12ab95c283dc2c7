# Fails when a library includes a header of a library that is not below it,
# so the folders keep telling the truth about the dependency graph:
#   app -> {ui, cli} -> model -> {voice, providers} -> computer_use -> photoshop -> core -> platform
# (demo, which runs the simulator for the demo mode, sits beside photoshop).
# Run: cmake -DSOURCE_DIR=<checkout> -P check_layering.cmake
cmake_minimum_required(VERSION 3.22)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "give -DSOURCE_DIR=<checkout>")
endif()

# Each folder and the folders directly below it.
set(below_platform "")
set(below_core platform)
set(below_photoshop core)
set(below_demo core)
set(below_computer_use photoshop)
set(below_voice computer_use)
set(below_providers computer_use)
set(below_model voice providers demo)
set(below_ui model)
set(below_cli model)
set(below_app ui cli)
set(folders platform core photoshop demo computer_use voice providers model ui cli app)

# The transitive closure: everything a folder may include.
foreach(f ${folders})
  set(todo ${below_${f}})
  set(reach "")
  while(todo)
    list(POP_FRONT todo g)
    if(NOT g IN_LIST reach)
      list(APPEND reach ${g})
      list(APPEND todo ${below_${g}})
    endif()
  endwhile()
  set(reach_${f} ${reach})
endforeach()

# Which folder each header lives in.
file(GLOB_RECURSE headers RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*.h)
foreach(h ${headers})
  string(REGEX MATCH "^[^/]+" owner ${h})
  if(NOT owner IN_LIST folders)
    message(SEND_ERROR "src/${h}: folder \"${owner}\" is not in the dependency graph")
  endif()
  get_filename_component(name ${h} NAME)
  if(DEFINED home_${name})
    message(SEND_ERROR "two headers named ${name}: src/${h} and the one in ${home_${name}}")
  endif()
  set(home_${name} ${owner})
endforeach()

set(violations 0)
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp)
foreach(s ${sources})
  string(REGEX MATCH "^[^/]+" from ${s})
  file(STRINGS ${SOURCE_DIR}/src/${s} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^\"]+\"")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*" "\\1" inc "${line}")
    get_filename_component(name ${inc} NAME)
    if(NOT DEFINED home_${name})
      continue() # generated (moc, ui) or a system header in quotes
    endif()
    set(to ${home_${name}})
    if(to STREQUAL from OR to IN_LIST reach_${from})
      continue()
    endif()
    # STATUS, because error messages are wrapped and a reader greps for the line.
    message(STATUS "src/${s} includes ${inc} from ${to}, which is not below ${from}")
    math(EXPR violations "${violations} + 1")
  endforeach()
endforeach()

if(violations GREATER 0)
  message(FATAL_ERROR "${violations} include(s) run against the dependency graph")
endif()
message(STATUS "every include runs down the dependency graph")
