# cmake -DFROM=<data folder> -DTO=<program folder> -DWORDLIST=<built word list> -DSTAMP=<file> -P CopyData.cmake
# Copies data/ (its repository files such as .gitattributes left behind) and the word list as
# SPL/zorv.eng beside a program; a file already the same is not written again.
file(GLOB_RECURSE files RELATIVE ${FROM} ${FROM}/*)
list(FILTER files EXCLUDE REGEX "(^|/)\\.")
foreach(f IN LISTS files)
  get_filename_component(d ${TO}/${f} DIRECTORY)
  file(MAKE_DIRECTORY ${d})
  file(COPY_FILE ${FROM}/${f} ${TO}/${f} ONLY_IF_DIFFERENT)
endforeach()
file(MAKE_DIRECTORY ${TO}/SPL)
file(COPY_FILE ${WORDLIST} ${TO}/SPL/zorv.eng ONLY_IF_DIFFERENT)
file(TOUCH ${STAMP})
