# lld links when it is installed: linking a test binary with its debug information takes about
# a sixth of the CPU time of the default linker. (A shared precompiled header was measured and
# left out: the compile time here goes to code generation, not to reading headers.)
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" ORVEL_HAVE_LLD)
if(ORVEL_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
endif()
