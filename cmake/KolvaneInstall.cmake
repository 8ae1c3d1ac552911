# cmake --install: the programs, a man page for each made from its --help, and bash
# completion for kolvane-match.
include(GNUInstallDirs)

set(_kolvane_programs kolvane-match chess)
if(TARGET kolvane)
  list(APPEND _kolvane_programs kolvane)
endif()
install(TARGETS ${_kolvane_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/scripts/completion/kolvane-match.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME kolvane-match)

find_program(HELP2MAN help2man)
if(NOT HELP2MAN)
  message(STATUS "help2man not found: no man pages (bash scripts/deps.sh installs it)")
  return()
endif()
set(_kolvane_man_kolvane-match "matches, tournaments, SPRT and engine checks for Junqi engines")
set(_kolvane_man_chess "sample engine for the Kolvane referee")
set(_kolvane_man_kolvane "referee and playing board for military chess (Junqi)")
set(_kolvane_pages)
foreach(program IN LISTS _kolvane_programs)
  set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
  add_custom_command(
    OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${HELP2MAN} --no-info --no-discard-stderr --version-string=${PROJECT_VERSION}
            "--name=${_kolvane_man_${program}}" --output=${page} $<TARGET_FILE:${program}>
    DEPENDS ${program}
    COMMENT "Man page of ${program}"
    VERBATIM)
  list(APPEND _kolvane_pages ${page})
endforeach()
add_custom_target(man ALL DEPENDS ${_kolvane_pages})
install(FILES ${_kolvane_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
