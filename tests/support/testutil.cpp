#include "testutil.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/wait.h>

namespace testutil {

TempDir::TempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        path_ = base / ("vorlik-test-" + std::to_string(rd()));
        if (std::filesystem::create_directory(path_)) break;
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

bool Holds(const std::string& text, const std::string& wanted) {
    return text.find(wanted) != std::string::npos;
}

int Count(const std::string& text, const std::string& wanted) {
    int n = 0;
    for (size_t at = text.find(wanted); at != std::string::npos; at = text.find(wanted, at + 1)) n++;
    return n;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string Fixture(const std::string& name) {
    return std::string(VORLIK_FIXTURES) + "/" + name;
}

RunResult RunProgram(const std::string& dir, const std::string& exe, const std::string& args,
                     const std::string& stdinText) {
    std::string input = dir + "/.stdin";
    WriteFile(input, stdinText);
    std::string cmd = "cd '" + dir + "' && '" + exe + "' " + args + " < .stdin 2>&1";
    RunResult r{-1, ""};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
    std::filesystem::remove(input);
    return r;
}

} // namespace testutil
