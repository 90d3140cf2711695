# lld links when it is installed: linking a test binary with its debug information takes about
# a sixth of the CPU time of the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" ORVEL_HAVE_LLD)
if(ORVEL_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
endif()

# Unity builds: the time of a compile here goes to reading the same Qt, QCoro and project headers
# and instantiating the same templates in every file, so several files of one target are compiled
# as one. File-local names must therefore be unique within a target.
option(ORVEL_UNITY_BUILD "Compile several source files of a target as one" ON)
if(ORVEL_UNITY_BUILD)
    set(CMAKE_UNITY_BUILD ON)
    set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
endif()

# A library file that imports a QML plugin (Q_IMPORT_QML_PLUGIN) must stay an object of its own:
# inside a unity object it would be linked into every program that uses any file of its batch,
# and demand the plugin there too.
function(_orvel_collect_targets dir out)
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        _orvel_collect_targets("${sub}" sub_targets)
        list(APPEND targets ${sub_targets})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(orvel_keep_plugin_imports_apart)
    if(NOT ORVEL_UNITY_BUILD)
        return()
    endif()
    _orvel_collect_targets("${CMAKE_SOURCE_DIR}" targets)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type STREQUAL "STATIC_LIBRARY")
            continue()
        endif()
        get_target_property(source_dir ${target} SOURCE_DIR)
        get_target_property(sources ${target} SOURCES)
        foreach(source IN LISTS sources)
            if(NOT source MATCHES "\\.cpp$")
                continue()
            endif()
            if(NOT IS_ABSOLUTE "${source}")
                set(source "${source_dir}/${source}")
            endif()
            if(NOT EXISTS "${source}")
                continue()
            endif()
            file(STRINGS "${source}" imports REGEX "^Q_IMPORT_QML_PLUGIN")
            if(imports)
                set_source_files_properties("${source}" TARGET_DIRECTORY ${target}
                    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
            endif()
        endforeach()
    endforeach()
endfunction()
