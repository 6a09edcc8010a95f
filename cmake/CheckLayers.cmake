# Fails when a source includes a header of a layer above its own. Run as
#   cmake -DSOURCE_DIR=<repo> -DSTAMP=<file> -P cmake/CheckLayers.cmake
# The layers, from the bottom:
#   platform/                         the interfaces; of platform/ui/ they see only the plain
#                                     value types of AttributedString.h (what a status item shows)
#   platform/ui/                      the screen helpers, a library of their own above platform/
#   sampling/ settings/ actions/ metrics/
#                                     the model: readings, choices, actions, export; it sees the
#                                     interfaces and itself, never a view or a screen helper
#                                     (metrics/, plain C++ export of the readings, sees only
#                                     platform/'s plain helpers and itself)
#   history/                          the readings' history: it sees the interfaces, the readings
#                                     (sampling/) and itself
#   cards/ onboarding/ settingswindow/ historywindow/
#                                     the views: they draw with the screen helpers and read the
#                                     model, never the reverse; the history window also reads
#                                     history/ (the kept history's read interface)
#   platform/linux/                   the Linux implementations of the interfaces
#   app/present/                      the presenters: pure functions of a reading (title, panel
#                                     words, terminal line, JSON); no widget, no Linux
#   app/                              the controller: the cycle, the dashboard's actions, settings
#   app/shell/                        the desktop shell: strip, panel item, dashboard window,
#                                     placement; it draws what the presenters give, never the
#                                     controller's state
#   app/export/                       the Prometheus export, fed by the controller's cycle
#   app/run/                          the run modes and the entry: wires everything together
set(base "platform/,platform/ui/")
set(model "platform/,sampling/,settings/,actions/,metrics/")
set(views "${base},sampling/,settings/,actions/,metrics/,history/,cards/,onboarding/,settingswindow/,historywindow/")
set(rules
  "platform/linux/|${base},platform/linux/"
  "platform/ui/|${base}"
  "platform/|platform/,platform/ui/AttributedString.h"
  "sampling/|${model}"
  "settings/|${model}"
  "actions/|${model}"
  "metrics/|platform/,metrics/"
  "history/|platform/,sampling/,history/"
  "cards/|${views}"
  "onboarding/|${views}"
  "settingswindow/|${views}"
  "historywindow/|${views},history/"
  "app/present/|platform/,platform/ui/,sampling/,settings/,metrics/,app/present/"
  "app/|${views},history/,app/present/,app/"
  "app/shell/|${views},platform/linux/,app/present/,app/shell/"
  "app/export/|${views},app/present/,app/,app/export/"
  "app/run/|${views},history/,platform/linux/,app/present/,app/,app/shell/,app/export/,app/run/")

# The folder of an included path, as the rules name it ("platform/ui/X.h" -> "platform/ui/").
function(layer_folder path out)
  string(REGEX MATCH "^(platform/(ui|linux)|app/(present|shell|export|run))/" sub "${path}")
  if(sub)
    set(${out} "${sub}" PARENT_SCOPE)
    return()
  endif()
  string(REGEX MATCH "^[^/]+/" top "${path}")
  set(${out} "${top}" PARENT_SCOPE)
endfunction()

set(violations "")
foreach(rule IN LISTS rules)
  string(REPLACE "|" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(GET parts 1 allowedText)
  string(REPLACE "," ";" allowed "${allowedText}")
  file(GLOB files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}*.h" "${SOURCE_DIR}/${folder}*.cpp")
  foreach(f IN LISTS files)
    file(STRINGS "${SOURCE_DIR}/${f}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*" "\\1" inc "${line}")
      if(NOT inc MATCHES "/")
        continue()  # generated headers (moc, ui) sit beside the source
      endif()
      layer_folder("${inc}" incFolder)
      list(FIND allowed "${incFolder}" found)
      if(found EQUAL -1)
        list(FIND allowed "${inc}" found)  # a single header named in the rule
      endif()
      if(found EQUAL -1)
        string(APPEND violations "  ${f} includes ${inc}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "Includes that reach a layer above their own:\n${violations}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
