// Scratch folders and files as bytes, and the small file systems on which
// the tests provoke a full disk.
#pragma once
#include <string>

namespace qvltest {

// A fresh, empty folder for the running test (Windows path, ending in "\").
std::string ScratchDir();

std::string ReadBytes(const std::string& path); // "" when absent
void WriteBytes(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);

// A folder on a small file system of this test's own, or "" when none could be
// mounted (the test should skip). Fill it with FillDisk.
std::string SmallFileSystem(const char* name);

// Writes a filler file until the file system has no room left.
void FillDisk(const std::string& dir);

} // namespace qvltest
