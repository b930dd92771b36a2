# The players' library's sources, for every build of it: the desktop build
# (player/CMakeLists.txt) and the browser build (web/CMakeLists.txt) include
# this file. What a front end with a player in front of it does around the
# machine's frames (input, reset key, rewind, fast-forward, pacing, demo
# recording) lives here, outside the machine library.
file(GLOB QUILLON_PLAYER_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
