# The Windows programs load OPENGL32.dll and GLU32.dll from the system folder only. Imported the
# usual way, the loader would look for them in the program's folder first, where anyone who may
# write there could put a DLL of that name. Delay-loaded instead, they are loaded at the first
# call into them, through the program's own hook (app/win32/system_libraries.cpp), by their full
# path in the system folder. The delay-load import libraries are made here, at configure time,
# from every function the toolchain's own import libraries name, and stand in for them as
# OpenGL::GL and OpenGL::GLU (FindOpenGL takes the cached names as given).
function(tess_delay_load_library variable library dll)
  find_library(TESS_${library}_IMPORT_LIBRARY ${library} REQUIRED)
  execute_process(COMMAND ${CMAKE_NM} -g --defined-only ${TESS_${library}_IMPORT_LIBRARY}
                  OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "__imp_[A-Za-z0-9_]+" imports "${symbols}")
  list(TRANSFORM imports REPLACE "^__imp_" "")
  list(REMOVE_DUPLICATES imports)
  list(SORT imports)
  list(JOIN imports "\n" exports)
  set(folder ${PROJECT_BINARY_DIR}/delay-load)
  file(WRITE ${folder}/${library}.def "LIBRARY ${dll}\nEXPORTS\n${exports}\n")
  # Named from within the folder: dlltool names its objects after the library's path, which
  # would otherwise put the build folder into them.
  execute_process(COMMAND ${CMAKE_DLLTOOL} --input-def ${library}.def --dllname ${dll}
                          --output-delaylib lib${library}-delay.a
                  WORKING_DIRECTORY ${folder} COMMAND_ERROR_IS_FATAL ANY)
  set(${variable} ${folder}/lib${library}-delay.a CACHE FILEPATH "${dll}, delay-loaded from the system folder" FORCE)
endfunction()

tess_delay_load_library(OPENGL_gl_LIBRARY opengl32 OPENGL32.dll)
tess_delay_load_library(OPENGL_glu_LIBRARY glu32 GLU32.dll)
