// The target that makes the test sources' precompiled header (tests/CMakeLists.txt).
