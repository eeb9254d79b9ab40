// A deliverable is made only of its modules; this file gives CMake a source to start from.
