# The simulator socket's wire protocol: frame reader and message decoder.
ostrel_fuzz_target(socket_decode SOURCES ${CMAKE_CURRENT_LIST_DIR}/socket_decode.cpp
                   LIBS ostrel_drv)
# The simulator's server: its handling of whatever a driver sends after greeting.
if(TARGET ostrel_sim_cli)
    ostrel_fuzz_target(socket_server SOURCES ${CMAKE_CURRENT_LIST_DIR}/socket_server.cpp
                       LIBS ostrel_sim_cli)
endif()
