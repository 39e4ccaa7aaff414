# The layering inside the tunnel package. Its includes are rooted at
# clients/linux/internal ("tunnel/killswitch/killswitch.h") and run down
# only. A folder holds one job: a header, the sources that define what it
# declares, and their tests. The loose files of tunnel/ stand where their
# includes put them: those named below have a rank of their own, and the
# rest are the floor, which everything above may include. Lowest first:
#   the floor (the runtime directory, the trusted programs, name
#   resolution, the machine's interface addresses, the public status file,
#   the control plane's addresses, the interface index, keys, padding, the
#   configuration text)
#   -> runtime_state/ (the record of the running connection), pathwatch/
#      (the path-change watcher)
#   -> connect_lock
#   -> killswitch/ (with its LAN block and the nft helpers)
#   -> split/, stealth/, dnsblock (each of them uses the nft helpers or the
#      endpoint parsing of the kill switch)
#   -> manager/ (which holds the split rule aside around a bring-up)
#   -> wgquick_leftovers
#   -> orphans (the clean-up at start, which reaches all of them).
# A file includes its own place (its folder, or the floor for a floor file)
# and the places below it; places of one rank include none of each other.
# No two rooms (a file's stem with its folder: its header and its source)
# include each other, directly or round a ring, which the order alone
# cannot see inside one place. An include of the package's own files that
# is not rooted (a file's folder is searched first for a quoted name) would
# escape both rules, so there is none. Tests, benchmarks and test helpers
# are outside these rules.
#   cmake -DDIR=<internal/tunnel> -P includes.cmake
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../../../cmake/include_order.cmake)

# The places above the floor, lowest first: a folder, or a loose file's
# stem; places of one rank share an entry.
set(ranks "runtime_state|pathwatch" "connect_lock" "killswitch" "split|stealth|dnsblock" "manager"
          "wgquick_leftovers" "orphans")
set(loose_rank 0)
include_order_check(tunnel tunnel)
