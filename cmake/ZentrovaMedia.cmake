# zm_add_library(NAME FILES...): the static library zm_NAME of the calling folder
# src/NAME. Its users see that folder only, and only as "NAME/File.h": the include
# root it hands out is a folder of the build tree holding one link, NAME -> src/NAME,
# so a header of a library that is not linked is not found.
function(zm_add_library name)
  add_library(zm_${name} STATIC ${ARGN})
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${name} SYMBOLIC)
  target_include_directories(zm_${name} PUBLIC ${root})
endfunction()

# zm_qml_files(VAR FILES...): the QML files with their resource alias set to their
# bare name, so a module's files sit in its folder however the sources are laid out.
function(zm_qml_files var)
  foreach(file IN LISTS ARGN)
    get_filename_component(name ${file} NAME)
    set_source_files_properties(${file} PROPERTIES QT_RESOURCE_ALIAS ${name})
  endforeach()
  set(${var} ${ARGN} PARENT_SCOPE)
endfunction()

# zm_test(NAME LIBS...): the Qt Test executable NAME.cpp of the calling tests/<folder>
# as the CTest test <folder>.NAME. Its home is a folder of the build tree, so what
# a suite writes outside its own temporary homes never reaches the user's.
function(zm_test name)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(target ${folder}_${name})
  add_executable(${target} ${name}.cpp)
  target_link_libraries(${target} PRIVATE Qt6::Test zm_testsupport ${ARGN})
  # All suites in one folder, one below the program they may run.
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${folder}.${name} COMMAND ${target})
  set_tests_properties(${folder}.${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ZENTROVA_MEDIA_RESOURCES=${ZM_RESOURCES_DIR};ZM_SOURCE_DIR=${PROJECT_SOURCE_DIR};HOME=${CMAKE_BINARY_DIR}/test-homes/${folder}.${name};XDG_CONFIG_HOME=;XDG_CACHE_HOME=;XDG_STATE_HOME=;XDG_DATA_HOME="
    TIMEOUT 300)
endfunction()
