# Start-up and shutdown of the real lumetray program, run as child processes.
if(TARGET lumetray)
  lume_test(NAME app_startup_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/startup_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tray_process.cpp
    LIBS lumeapp Threads::Threads
    TIMEOUT 300)
  add_dependencies(app_startup_test lumetray)
  target_compile_definitions(app_startup_test PRIVATE LUMETRAY_EXE="$<TARGET_FILE:lumetray>")
  target_include_directories(app_startup_test PRIVATE ${PROJECT_SOURCE_DIR})
endif()
