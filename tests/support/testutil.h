// Helpers shared by the tests: temporary folders, files and running the built program.
#pragma once

#include <filesystem>
#include <string>

namespace testutil {

// A fresh temporary folder, removed with everything in it when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

// A fresh temporary folder as the current one while the object lives, for routines that write files of fixed
// names.
class InTempDir {
  public:
    InTempDir() : old_(std::filesystem::current_path()) { std::filesystem::current_path(dir_.path()); }
    ~InTempDir() { std::filesystem::current_path(old_); }
    InTempDir(const InTempDir&) = delete;
    InTempDir& operator=(const InTempDir&) = delete;

  private:
    TempDir dir_;
    std::filesystem::path old_;
};

std::string ReadFile(const std::string& path);
// Whether text holds wanted, and how many times (overlapping matches count).
bool Holds(const std::string& text, const std::string& wanted);
int Count(const std::string& text, const std::string& wanted);
void WriteFile(const std::string& path, const std::string& text);
std::string Fixture(const std::string& name); // path of a file in tests/fixtures

struct RunResult {
    int status; // exit status as a shell sees it (255 for -1), or -1 when the program did not exit
    std::string out;
};

// Runs a program in the given folder with the given arguments, feeding stdinText to its standard input;
// standard output and standard error are collected together.
RunResult RunProgram(const std::string& dir, const std::string& exe, const std::string& args,
                     const std::string& stdinText = "");

} // namespace testutil
