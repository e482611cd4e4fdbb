// Helpers shared by the tests: temporary folders, files, random alignments, caterpillar trees, matrix
// comparisons and running the built program.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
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
// A temporary stream holding the text, at its start; the caller closes it.
FILE* TextFile(const std::string& text);
// All the stream holds, read from its start; the stream is closed.
std::string Contents(FILE* f);
// What a printer writes to the stream it is given.
std::string Printed(const std::function<void(FILE*)>& print);

// The linear congruential generator x <- 1103515245 x + 12345, giving bits 16 and up of each new x.
class Lcg {
  public:
    explicit Lcg(uint32_t seed) : x_(seed) {}
    uint32_t operator()() {
        x_ = x_ * 1103515245u + 12345u;
        return x_ >> 16;
    }

  private:
    uint32_t x_;
};

// How a random alignment draws each base: TCAG alike; about one base in 23 an N (unclean data), the rest
// alike; or T five times in eight, otherwise TCAG alike (many constant columns).
enum class Bases { Uniform, SomeN, TRich };
enum class Generator { Mt19937, Lcg };

// ns random sequences s1, s2, ... of ls bases, as a sequential PHYLIP text; the same arguments give the same
// text everywhere.
std::string RandomAlignment(int ns, int ls, unsigned seed, Bases bases, Generator gen = Generator::Mt19937);

// Tips <prefix><first> .. as a caterpillar ((((s1,s2),s3),s4)...) with tip branches of length tip and the
// inner ones of length inner, as a subtree; lengths are written in the fewest digits that read back the same,
// and a negative one is left out.
std::string CaterpillarClade(int n, double tip, double inner, int first = 1, const std::string& prefix = "s");
// The rooted caterpillar of tips s1 .. sn with every branch of length t, ended by ";".
std::string Caterpillar(int n, double t);

// Each of got[0..n) within tol of want[i]; what names the matrix in a failure.
void ExpectAllNear(const double* got, const double* want, int n, double tol, const std::string& what);
// The n x n matrix P has no negative entry and each row sums to 1 within tol.
void ExpectStochastic(const double* P, int n, double tol, const std::string& what);

// True when nan or inf stands in the text as a word of its own, as printf writes them.
bool HasNanOrInf(const std::string& text);

struct RunResult {
    int status; // exit status as a shell sees it (255 for -1), or -1 when the program did not exit
    std::string out;
};

// Runs a program in the given folder with the given arguments, feeding stdinText to its standard input;
// standard output and standard error are collected together.
RunResult RunProgram(const std::string& dir, const std::string& exe, const std::string& args,
                     const std::string& stdinText = "");

} // namespace testutil
