# Writes the texts that go with a release, with CR LF line endings (Windows' Notepad before 2018
# shows LF-only text as one long line). Run by the build in script mode:
#
#   cmake -DOUTPUT=F -DINPUT=F -P release_text.cmake
#       a copy of INPUT
#   cmake -DOUTPUT=F -DINPUT=F "-DNOTICES=Name=/usr/share/doc/PKG/copyright|..." -P release_text.cmake
#       INPUT (what the notices are for), then each named copyright file whole, under its name
#
# The notices are read from the Debian packages at build time, never copied into our sources, so
# they are always those of the libraries actually linked.
cmake_minimum_required(VERSION 3.25)

# The entries are separated by | on the command line: a ; would split the argument in the build
# tool's command.
string(REPLACE "|" ";" notices "${NOTICES}")
file(READ "${INPUT}" text)
foreach(notice IN LISTS notices)
  string(FIND "${notice}" "=" at)
  string(SUBSTRING "${notice}" 0 ${at} name)
  math(EXPR from "${at} + 1")
  string(SUBSTRING "${notice}" ${from} -1 path)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "${path} is missing: the notice of ${name} cannot be included")
  endif()
  file(READ "${path}" body)
  string(LENGTH "${name}" width)
  string(REPEAT "=" ${width} rule)
  string(APPEND text "\n\n${name}\n${rule}\n\nFrom ${path}:\n\n${body}")
endforeach()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}.tmp" "${text}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
