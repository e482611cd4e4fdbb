/*
 * Gives the tests their scratch folders, file and stream round trips, generated inputs, numeric
 * checks and a way to run a program through the shell. Alignments and trees are built as plain
 * text, and the random ones depend on nothing but their arguments, so a test can rely on getting
 * the same data again. RunProgram writes its input with WriteFile into the folder it runs in,
 * which therefore has to exist beforehand.
 */
#include "testutil.h"

#include <gtest/gtest.h>

#include <cctype>
#include <charconv>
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
        // create_directory returns false when the folder already exists, so a name in use is drawn
        // again rather than shared.
        if (std::filesystem::create_directory(path_)) break;
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload reports failure without throwing, which a destructor must not do.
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
    // A file that cannot be opened reads as an empty string, with no error raised.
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

bool HasNanOrInf(const std::string& text) {
    for (const char* word : {"nan", "inf"})
        for (size_t at = 0; (at = text.find(word, at)) != std::string::npos; at++) {
            // Letters on either side rule a match out: "information" holds inf but does not count,
            // while "-nan" does.
            bool before = at > 0 && isalpha(static_cast<unsigned char>(text[at - 1]));
            bool after = at + 3 < text.size() && isalpha(static_cast<unsigned char>(text[at + 3]));
            if (!before && !after) return true;
        }
    return false;
}

FILE* TextFile(const std::string& text) {
    FILE* f = tmpfile();
    fwrite(text.data(), 1, text.size(), f);
    rewind(f);
    return f;
}

std::string Contents(FILE* f) {
    rewind(f);
    std::string text;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    fclose(f);
    return text;
}

std::string Printed(const std::function<void(FILE*)>& print) {
    char* buf = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buf, &size);
    print(f);
    // Closing flushes the stream and brings buf and size up to date, so both are read only
    // afterwards. The buffer is then the caller's to free.
    fclose(f);
    std::string s(buf, size);
    free(buf);
    return s;
}

namespace {

template <class Gen> std::string RandomAlignmentFrom(int ns, int ls, Gen& rng, Bases bases) {
    std::string text = std::to_string(ns) + " " + std::to_string(ls) + "\n";
    for (int i = 1; i <= ns; i++) {
        text.append("s").append(std::to_string(i)).append("  ");
        for (int h = 0; h < ls; h++) switch (bases) {
            case Bases::Uniform: text += "TCAG"[rng() % 4]; break;
            case Bases::SomeN: text += rng() % 23 == 0 ? 'N' : "TCAG"[rng() % 4]; break;
            // The second draw happens only when the first gives 5, 6 or 7, so T comes up with
            // probability 5/8 + 3/8 * 1/4 = 23/32.
            case Bases::TRich: text += "TCAG"[rng() % 8 < 5 ? 0 : rng() % 4]; break;
            }
        text += "\n";
    }
    return text;
}

std::string Shortest(double x) {
    char buf[32];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, x).ptr);
}

} // namespace

std::string RandomAlignment(int ns, int ls, unsigned seed, Bases bases, Generator gen) {
    if (gen == Generator::Lcg) {
        Lcg rng(seed);
        return RandomAlignmentFrom(ns, ls, rng, bases);
    }
    std::mt19937 rng(seed);
    return RandomAlignmentFrom(ns, ls, rng, bases);
}

std::string CaterpillarClade(int n, double tip, double inner, int first, const std::string& prefix) {
    auto length = [](double x) {
        std::string s;
        if (x >= 0) s.append(":").append(Shortest(x));
        return s;
    };
    const std::string t = length(tip), in = length(inner);
    auto tipText = [&](int i) { return prefix + std::to_string(i) + t; };
    std::string s = "(";
    s.append(tipText(first)).append(",").append(tipText(first + 1)).append(")");
    // Each step wraps what is there. With tips of 0.1 and inner branches of 0.2, (s1:0.1,s2:0.1)
    // becomes ((s1:0.1,s2:0.1):0.2,s3:0.1). The outermost clade carries no length, so a caller can
    // attach its own.
    for (int i = first + 2; i < first + n; i++) {
        s.insert(0, 1, '(');
        s.append(in).append(",").append(tipText(i)).append(")");
    }
    return s;
}

std::string Caterpillar(int n, double t) {
    return CaterpillarClade(n, t, t) + ";";
}

void ExpectAllNear(const double* got, const double* want, int n, double tol, const std::string& what) {
    for (int i = 0; i < n; i++) EXPECT_NEAR(got[i], want[i], tol) << what << " [" << i << "]";
}

void ExpectStochastic(const double* P, int n, double tol, const std::string& what) {
    for (int i = 0; i < n; i++) {
        double s = 0;
        for (int j = 0; j < n; j++) {
            EXPECT_GE(P[i * n + j], 0) << what;
            s += P[i * n + j];
        }
        EXPECT_NEAR(s, 1, tol) << what << " row " << i;
    }
}

RunResult RunProgram(const std::string& dir, const std::string& exe, const std::string& args,
                     const std::string& stdinText) {
    std::string input = dir + "/.stdin";
    WriteFile(input, stdinText);
    // args stays unquoted so that the shell splits it into separate arguments.
    std::string cmd = "cd '" + dir + "' && '" + exe + "' " + args + " < .stdin 2>&1";
    // The status stays -1 when popen fails or the shell does not exit normally.
    RunResult r{-1, ""};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    // The output is read to its end first, so the program is not cut off while still writing.
    int st = pclose(p);
    if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
    std::filesystem::remove(input);
    return r;
}

} // namespace testutil
