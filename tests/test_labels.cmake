# SPDX-License-Identifier: MIT
# Labels every GoogleTest test, read by ctest after the list of tests that
# gtest_discover_tests found. A test's kind is said where it is written, by
# its suite's name: every test carries the label behaviour, for what the
# program does, which CI also runs against the release's binaries, and the
# label of each kind below whose word is one of the words its suite's name
# is made of (TracedBatch, DocumentationAtATerminal), so that ctest -L and
# -LE choose tests by what they are and need:
#   Memory         tokens of 256 MiB each
#   Traced         system calls counted or made to fail under strace
#   Terminal       the program, or a shell, at a terminal
#   Documentation  the README, HACKING.md and the manual page
#   Model          inputs checked against an independent model
# Each test is handed its labels in CARDNAME_TEST_LABELS: one that traces
# or opens a terminal without the label fails, naming it, and so does one
# that carries the label and does neither (tests/test_labels.cpp).
foreach(test IN LISTS cardname_tests_TESTS)
  string(REGEX REPLACE "^([^/.]*/)?([^.]*)\\..*$" "\\2" suite "${test}")
  string(REGEX MATCHALL "[A-Z][a-z]*" words "${suite}")
  list(FILTER words INCLUDE REGEX "^(Memory|Traced|Terminal|Documentation|Model)$")
  set(labels behaviour ${words})
  string(TOLOWER "${labels}" labels)
  string(REPLACE ";" "," handed "${labels}")
  set_tests_properties("${test}" PROPERTIES LABELS "${labels}"
                       ENVIRONMENT "CARDNAME_TEST_LABELS=${handed}")
endforeach()
