# The layering of the command-line client. Its includes are rooted at
# clients/linux/cmd ("veltra-vpn/connect/road.h") and run down only:
#   the top (the program, the command table and its dispatch, the usage,
#   the small commands)
#   -> connect/, uninstall/ (each one command's job; neither includes the
#      other)
#   -> session/ (the supervised session)
#   -> status/
#   -> common/ (what the commands share: the fatal exit, the prompts, the
#      hand-off, the checks, the services).
# A file includes its own folder and the folders below it; the top includes
# anything, and nothing includes the top. No two rooms (a file's stem with
# its folder: its header and its source) include each other, directly or
# round a ring, which the order alone cannot see inside one folder. An
# include of the command's own files that is not rooted (a file's folder
# is searched first for a quoted name) would escape both rules, so there is
# none. Tests, benchmarks and test helpers are outside these rules.
#   cmake -DDIR=<cmd/veltra-vpn> -P includes.cmake
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../../../cmake/include_order.cmake)

# The folders below the top, lowest first; folders of one rank share an
# entry. The top's loose files include anything.
set(ranks "common" "status" "session" "connect|uninstall")
set(top 100)
set(loose_rank ${top})
include_order_check(veltra-vpn cmd/veltra-vpn)
