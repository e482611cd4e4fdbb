/*
 * Ends the run on fatal errors, opens and closes files, times the run, and supplies small text,
 * vector and ranking helpers. File failures end in exit, so callers of OpenFileOrAsk get an open
 * stream and need no null check. StartTimer stores the start time that ElapsedTime later
 * subtracts, so it has to be called first. The vector routines work on caller-owned arrays and
 * allocate nothing.
 */
#include "utils.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

// Zero silences optional messages, such as PMatTN93's report of negative branch lengths.
int noisy = 0;

static long timerStart = 0;

// Leaves through exit, so buffered output in open streams is still flushed.
void ErrorExit(const char* message) {
    printf("\nError: %s.\n", message);
    exit(-1);
}

// A retyped name replaces the caller's string, so later messages and reopenings use the file
// really opened. Only modes containing 'r' get the second chance; a failed "w" or "a" ends the run
// at once.
FILE* OpenFileOrAsk(std::string& name, const char* mode) {
    if (name.empty()) ErrorExit("file name empty.");
    FILE* f = fopen(name.c_str(), mode);
    if (f) return f;
    printf("\nerror when opening file %s\n", name.c_str());
    if (!strchr(mode, 'r')) exit(-1);
    printf("tell me the full path-name of the file? ");
    fflush(stdout);
    char word[4096];
    // At end of input the retry opens the name as it stands.
    if (scanf("%4095s", word) == 1) name = word;
    f = fopen(name.c_str(), mode);
    if (f) return f;
    printf("Can't find the file.  I give up.\n");
    exit(-1);
}

// A null name is treated as empty and so ends the run. A name typed at the prompt stays in the
// local string and does not reach the caller.
FILE* OpenFileOrAsk(const char* name, const char* mode) {
    std::string s(name ? name : "");
    return OpenFileOrAsk(s, mode);
}

namespace {

[[noreturn]] void CouldNotWrite(const char* name, int error) {
    // A failure of an earlier flush leaves only the stream's error mark, not its reason.
    std::string message =
        std::string("could not write ") + name + ": " + (error ? strerror(error) : "write error");
    ErrorExit(message.c_str());
}

} // namespace

int FlushFileOrDie(FILE* f, const char* name) {
    if (!f) return 0;
    // Cleared first, so that a nonzero value afterwards belongs to this flush.
    errno = 0;
    if (fflush(f) != 0) CouldNotWrite(name, errno);
    if (ferror(f)) CouldNotWrite(name, 0);
    return 0;
}

int CloseFileOrDie(FILE* f, const char* name) {
    if (!f) return 0;
    // The flush comes first because ferror must be read while the stream is still open; fclose
    // alone could miss an earlier failed write.
    FlushFileOrDie(f, name);
    errno = 0;
    if (fclose(f) != 0) CouldNotWrite(name, errno);
    return 0;
}

long StartTimer() {
    timerStart = static_cast<long>(time(nullptr));
    return timerStart;
}

char* ElapsedTime(char* buffer) {
    return FormatDuration(buffer, static_cast<long>(time(nullptr)) - timerStart);
}

// Hours appear only when nonzero: 3725 seconds gives "1:02:05", 125 gives " 2:05".
char* FormatDuration(char* buffer, long t) {
    int h = static_cast<int>(t / 3600), m = static_cast<int>(t % 3600 / 60), s = static_cast<int>(t % 60);
    if (h)
        sprintf(buffer, "%d:%02d:%02d", h, m, s);
    else
        sprintf(buffer, "%2d:%02d", m, s);
    return buffer;
}

void WaitSeconds(int n) {
    time_t end = time(nullptr) + n;
    while (time(nullptr) < end) {}
}

// A file that can't be opened adds nothing and is no error.
int AppendFileTo(FILE* out, const char* name) {
    FILE* f = fopen(name, "r");
    if (!f) return 0;
    for (int ch; (ch = fgetc(f)) != EOF;) fputc(ch, out);
    fclose(f);
    return 0;
}

void PrintNumber(FILE* out, double x) {
    // Zero also falls under the lower limit and prints in e-format.
    if (std::fabs(x) < 1e-5 || std::fabs(x) > 1e6)
        fprintf(out, "  %11.4e", x);
    else
        fprintf(out, " %11.6f", x);
}

char* ChangeCase(char* text, int upper) {
    // The casts matter: toupper and tolower are undefined for negative char values other than EOF.
    for (char* p = text; *p; p++)
        *p = static_cast<char>(upper ? toupper(static_cast<unsigned char>(*p))
                                     : tolower(static_cast<unsigned char>(*p)));
    return text;
}

// Returns the number of fields found, which can exceed capacity; only the first capacity offsets
// are stored. For "ab  c" the offsets are 0 and 4 and the result is 2.
int LocateFields(const char* line, int* positions, int capacity) {
    // Lines of the control file and the sequence file rarely reach this; it bounds a runaway scan.
    constexpr int maxScan = 640000;
    int nfields = 0;
    bool inField = false;
    for (int i = 0; i < maxScan && line[i] && line[i] != '\n'; i++) {
        bool space = isspace(static_cast<unsigned char>(line[i]));
        if (!space && !inField) {
            if (nfields >= MAXNFIELDS) puts("raise MAXNFIELDS?");
            if (nfields < capacity) positions[nfields] = i;
            nfields++;
        }
        inField = !space;
    }
    return nfields;
}

int ZeroVec(double x[], int n) {
    for (int i = 0; i < n; i++) x[i] = 0;
    return 0;
}

double SumVec(const double x[], int n) {
    double t = 0;
    for (int i = 0; i < n; i++) t += x[i];
    return t;
}

int FillVec(double x[], double value, int n) {
    for (int i = 0; i < n; i++) x[i] = value;
    return 0;
}

int CopyVec(const double from[], double to[], int n) {
    for (int i = 0; i < n; i++) to[i] = from[i];
    return 0;
}

int ScaleVec(double a, double x[], int n) {
    for (int i = 0; i < n; i++) x[i] *= a;
    return 0;
}

int ScaleCopyVec(double a, const double x[], double y[], int n) {
    for (int i = 0; i < n; i++) y[i] = a * x[i];
    return 0;
}

// z may be the same array as x or y, since each element is read before it is overwritten.
int CombineVec(double a, const double x[], double b, const double y[], double z[], int n) {
    for (int i = 0; i < n; i++) z[i] = a * x[i] + b * y[i];
    return 0;
}

int IdentityMat(double x[], int n) {
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) x[i * n + j] = (i == j);
    return 0;
}

double VecDistance(const double x[], const double y[], int n) {
    double t = 0;
    for (int i = 0; i < n; i++) t += (x[i] - y[i]) * (x[i] - y[i]);
    return std::sqrt(t);
}

double DotProduct(const double x[], const double y[], int n) {
    double t = 0;
    for (int i = 0; i < n; i++) t += x[i] * y[i];
    return t;
}

double VecNorm(const double x[], int n) {
    return std::sqrt(DotProduct(x, x, n));
}

// Adds one vote to share, split equally among tied leaders, so the caller must initialise share.
// Scores 5, 7, 7 add 0.5 to entries 1 and 2.
int VoteLargest3(const int score[3], double share[3]) {
    int list[3] = {0}, k = 1;
    if (score[1] > score[0])
        list[0] = 1;
    else if (score[1] == score[0])
        list[k++] = 1;
    if (score[2] > score[list[0]]) {
        // A strictly larger third score discards any tie between the first two.
        list[0] = 2;
        k = 1;
    } else if (score[2] == score[list[0]])
        list[k++] = 2;
    for (int i = 0; i < k; i++) share[list[i]] += 1.0 / k;
    return 0;
}

// Selection by repeated scans, with mark flagging positions already taken. Strict comparisons keep
// ties in original order: 3, 1, 3 descending gives index 0, 2, 1.
int RankOrder(const double x[], int n, int index[], int descending, int mark[]) {
    for (int i = 0; i < n; i++) mark[i] = 0;
    for (int k = 0; k < n; k++) {
        int best = 0;
        while (mark[best]) best++;
        for (int i = best + 1; i < n; i++)
            if (!mark[i] && (descending ? x[i] > x[best] : x[i] < x[best])) best = i;
        index[k] = best;
        mark[best] = 1;
    }
    return 0;
}

bool ReadLine(FILE* f, std::string& line) {
    line.clear();
    int ch;
    while ((ch = fgetc(f)) != EOF && ch != '\n') line.push_back(static_cast<char>(ch));
    // A last line without a newline is still returned; an empty line gives true with an empty
    // string.
    if (ch == EOF && line.empty()) return false;
    // Drops the carriage return left by CR-LF line ends.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}
