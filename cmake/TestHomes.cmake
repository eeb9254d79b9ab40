# Makes every test's folders afresh (cmake/Vor.cmake, vor_test_environment):
# ROOT is removed with what the last run left in it, then each folder LIST
# names gets its home, temporary and runtime folders (the runtime folder
# private, as a login's is); the other folders are made by the code that
# uses them, as on a fresh account.
file(REMOVE_RECURSE ${ROOT})
file(STRINGS ${LIST} homes)
set(folders "")
foreach(h IN LISTS homes)
  list(APPEND folders ${h}/home ${h}/tmp)
endforeach()
file(MAKE_DIRECTORY ${folders})
foreach(h IN LISTS homes)
  file(MAKE_DIRECTORY ${h}/run)
  file(CHMOD ${h}/run PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endforeach()
