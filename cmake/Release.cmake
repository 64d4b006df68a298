# SPDX-License-Identifier: MIT
# Reads NEWS.md, where every release is written down once: checks that its
# newest release is the project's version, and sets
#   CARDNAME_RELEASE_DATE  the newest release's date, YYYY-MM-DD
#   CARDNAME_CHANGELOG     the whole history as a Debian changelog
# Headings read "## VERSION (YYYY-MM-DD)"; changes are "- " items whose
# further lines are indented by two blanks.

# RFC 5322 form of a YYYY-MM-DD date, at midnight UTC, as Debian's changelog
# wants it.
function(cardname_mail_date iso_date out)
  string(REGEX MATCH "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$" matched "${iso_date}")
  if(NOT matched)
    message(FATAL_ERROR "NEWS.md: '${iso_date}' is not a date of the form YYYY-MM-DD")
  endif()
  math(EXPR year "${CMAKE_MATCH_1}")
  math(EXPR month "${CMAKE_MATCH_2}")
  math(EXPR day "${CMAKE_MATCH_3}")
  # The day of the week by Sakamoto's method, 0 for Sunday.
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${month} - 1")
  list(GET offsets ${index} offset)
  set(y ${year})
  if(month LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
  set(weekdays Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET weekdays ${weekday} weekday_name)
  list(GET months ${index} month_name)
  set(${out} "${weekday_name}, ${CMAKE_MATCH_3} ${month_name} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

function(cardname_read_news news maintainer)
  file(STRINGS "${news}" lines ENCODING UTF-8)
  set(changelog "")
  set(entry_end "")
  set(release_date "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^## ([^ ]+) \\(([^)]+)\\)$")
      set(version "${CMAKE_MATCH_1}")
      set(date "${CMAKE_MATCH_2}")
      cardname_mail_date("${date}" mail_date)
      if(release_date STREQUAL "")
        if(NOT version STREQUAL PROJECT_VERSION)
          message(FATAL_ERROR
            "NEWS.md: the newest release is ${version}, but the project's version is "
            "${PROJECT_VERSION}; add a heading for it")
        endif()
        set(release_date "${date}")
      endif()
      string(APPEND changelog "${entry_end}${PROJECT_NAME} (${version}) unstable; urgency=medium\n\n")
      set(entry_end "\n -- ${maintainer}  ${mail_date}\n\n")
    elseif(entry_end STREQUAL "")
      # The introduction before the first release.
    elseif(line MATCHES "^- (.*)$")
      string(APPEND changelog "  * ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^  (.*)$")
      string(APPEND changelog "    ${CMAKE_MATCH_1}\n")
    endif()
  endforeach()
  if(release_date STREQUAL "")
    message(FATAL_ERROR "NEWS.md: no release heading of the form '## VERSION (YYYY-MM-DD)'")
  endif()
  string(REGEX REPLACE "\n\n$" "\n" changelog "${changelog}${entry_end}")
  set(CARDNAME_RELEASE_DATE "${release_date}" PARENT_SCOPE)
  set(CARDNAME_CHANGELOG "${changelog}" PARENT_SCOPE)
endfunction()
