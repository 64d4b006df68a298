# SPDX-License-Identifier: MIT
# Reads NEWS.md, where every release is written down once. Headings read
# "## VERSION (YYYY-MM-DD)"; changes are "- " items whose further lines are
# indented by two blanks. Other headings, such as one for changes not yet
# released, are passed over.
#
# cardname_release_date(OUT) sets OUT to the date of the project's version,
# for the manual page. cardname_debian_changelog(MAINTAINER OUT), for the
# Debian package, checks that the newest release is the project's version
# and sets OUT to the whole history as a Debian changelog.

set(CARDNAME_NEWS "${PROJECT_SOURCE_DIR}/NEWS.md")
set(CARDNAME_RELEASE_HEADING "^## ([^ ]+) \\(([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\\)$")

function(cardname_release_date out)
  file(STRINGS "${CARDNAME_NEWS}" headings ENCODING UTF-8 REGEX "${CARDNAME_RELEASE_HEADING}")
  set(newest "")
  foreach(heading IN LISTS headings)
    string(REGEX MATCH "${CARDNAME_RELEASE_HEADING}" matched "${heading}")
    if(newest STREQUAL "")
      set(newest "${CMAKE_MATCH_2}")
    endif()
    if(CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
      set(${out} "${CMAKE_MATCH_2}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(NOTICE "NEWS.md: no release ${PROJECT_VERSION}; the manual page gets the date of the "
                 "newest release")
  set(${out} "${newest}" PARENT_SCOPE)
endfunction()

# RFC 5322 form of a YYYY-MM-DD date, as Debian's changelog wants it, at
# the given minute past midnight UTC.
function(cardname_mail_date iso_date minute out)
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
  set(${out} "${weekday_name}, ${CMAKE_MATCH_3} ${month_name} ${year} 00:${minute}:00 +0000" PARENT_SCOPE)
endfunction()

# Debian wants every changelog entry later than the one before it, and NEWS.md
# gives only days; releases made on one day are put a minute apart.
function(cardname_debian_changelog maintainer out)
  file(STRINGS "${CARDNAME_NEWS}" lines ENCODING UTF-8)
  set(dates "")
  foreach(line IN LISTS lines)
    if(line MATCHES "${CARDNAME_RELEASE_HEADING}")
      list(APPEND dates "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  set(changelog "")
  set(entry_end "")
  set(release_date "")
  foreach(line IN LISTS lines)
    if(line MATCHES "${CARDNAME_RELEASE_HEADING}")
      set(version "${CMAKE_MATCH_1}")
      set(date "${CMAKE_MATCH_2}")
      list(POP_FRONT dates)
      set(earlier_that_day 0)
      foreach(earlier IN LISTS dates)
        if(earlier STREQUAL date)
          math(EXPR earlier_that_day "${earlier_that_day} + 1")
        endif()
      endforeach()
      set(minute ${earlier_that_day})
      if(minute LESS 10)
        set(minute "0${minute}")
      endif()
      cardname_mail_date("${date}" ${minute} mail_date)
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
  set(${out} "${changelog}" PARENT_SCOPE)
endfunction()
