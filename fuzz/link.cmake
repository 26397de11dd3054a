# The link's readers of outside data: hex text, projector answers, and INI files.
ostrel_fuzz_target(link_hex_text SOURCES ${CMAKE_CURRENT_LIST_DIR}/link_hex_text.cpp
                   LIBS ostrel_link)
ostrel_fuzz_target(link_answer SOURCES ${CMAKE_CURRENT_LIST_DIR}/link_answer.cpp
                   LIBS ostrel_link)
ostrel_fuzz_target(vcl_ini SOURCES ${CMAKE_CURRENT_LIST_DIR}/link_ini.cpp LIBS ostrel_vcl_core)
# The INI writer: a key set into any text, in memory and through the file.
ostrel_fuzz_target(vcl_ini_writer SOURCES ${CMAKE_CURRENT_LIST_DIR}/vcl_ini_writer.cpp
                   LIBS ostrel_vcl_core)
# The process log's appender: a section and its status added to any log.
if(TARGET ostrel_log)
    ostrel_fuzz_target(log_appender SOURCES ${CMAKE_CURRENT_LIST_DIR}/log_appender.cpp
                       LIBS ostrel_log)
endif()
