// The bytes of files the tests make and read back, and the number lines
// level files are made of.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <map>
#include <set>
#include <string>

namespace tilepad::testing {

// The whole file; empty when it cannot be read.
std::string FileBytes(const std::filesystem::path& path);

// Makes (or replaces) the file with exactly these bytes.
void PutBytes(const std::filesystem::path& path, const std::string& bytes);

// The names (not paths) of the entries in dir.
std::set<std::string> DirectoryEntries(const std::filesystem::path& dir = ".");

// text, times over.
std::string Repeat(const std::string& text, int times);

// A number as a level file line holds it: " 16 \r\n", "-5 \r\n".
std::string NumberLine(int value);
std::string NumberLines(std::initializer_list<int> values);

// A ground file: every column's line 4080 (no ground) unless given as raw
// line bytes.
std::string GroundFile(const std::map<int, std::string>& lines = {});

}  // namespace tilepad::testing
