# Status service tests of the top folder: decoding and the shell helpers.
lume_test(NAME status_decoding_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/decoding_test.cpp
  LIBS lumestatus TIMEOUT 60)
lume_test(NAME status_shell_utils_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_utils_test.cpp
  LIBS lumestatus TIMEOUT 120)
lume_test(NAME status_lumetray_printers_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lumetray_printers_test.cpp
  LIBS lumestatus lume_service_support TIMEOUT 180)
