/*
 * Summarises a text table of numbers, one observation per line, and supplies small statistics
 * helpers for arrays in memory. DescriptiveStatistics has ScanDataFile check the file and settle
 * its size, then rereads it from the start: once for means and extremes, once for covariances and
 * once per variable for percentiles and lag correlations, so that no more than one column is held
 * at a time. Scan and passes share ReadTableLine and must skip the same header, or the rows would
 * not match. The report is written only after the passes have succeeded; -9 in it marks a
 * correlation that does not exist.
 */
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "summaries.h"
#include "utils.h"

namespace {

constexpr size_t maxLineLength = 640000;

enum class LineKind { End, Blank, TooLong, TooMany, Numbers, Words };

// Where a reading of the table stands: the line last read, its fields and their values.
struct TableCursor {
    int line = 0;
    // Advanced by ReadObservation alone; ScanDataFile keeps its own count, so this stays 0 during
    // the scan.
    int rows = 0;
    bool headerSkipped = false;
    bool missingNewline = false;
    int nfields = 0;
    int badField = -1; // first field that is no number
    std::string text;
    // Sized with parentheses on purpose: braces would make a vector of one element holding
    // MAXNFIELDS.
    std::vector<int> positions = std::vector<int>(MAXNFIELDS);
    std::vector<double> values = std::vector<double>(MAXNFIELDS);
};

// Reads one line into c and classifies it. Blank lines count in c.line too, so messages give true
// positions in the file.
LineKind ReadTableLine(FILE* f, TableCursor& c) {
    if (!ReadLine(f, c.text)) return LineKind::End;
    c.line++;
    c.missingNewline = feof(f);
    if (c.text.size() > maxLineLength) return LineKind::TooLong;
    c.nfields = LocateFields(c.text.c_str(), c.positions.data(), MAXNFIELDS);
    if (c.nfields == 0) return LineKind::Blank;
    // Has to precede the loop below, since positions and values have room for MAXNFIELDS entries
    // only.
    if (c.nfields > MAXNFIELDS) return LineKind::TooMany;
    c.badField = -1;
    for (int i = 0; i < c.nfields; i++) {
        const char* start = c.text.c_str() + c.positions[i];
        char* end;
        c.values[i] = strtod(start, &end);
        // A field must be a number up to its end: for "1.5x" strtod stops at the x, which is no
        // space, so the line counts as words.
        if (end == start || (*end && !isspace(static_cast<unsigned char>(*end)))) {
            c.badField = i;
            return LineKind::Words;
        }
    }
    return LineKind::Numbers;
}

std::string FieldText(const TableCursor& c, int i) {
    size_t start = c.positions[i], end = start;
    while (end < c.text.size() && !isspace(static_cast<unsigned char>(c.text[end]))) end++;
    return c.text.substr(start, end - start);
}

// The next observation of a table of p fields that ScanDataFile has accepted, into x.
bool ReadObservation(FILE* f, TableCursor& c, int p, double x[]) {
    // Needs a cursor that started with the file at its beginning. Blank lines are passed over, and
    // one line of words before the first row is taken as the header, the same rule as in
    // ScanDataFile.
    for (;;) {
        LineKind kind = ReadTableLine(f, c);
        if (kind == LineKind::Blank) continue;
        if (kind == LineKind::Words && c.rows == 0 && !c.headerSkipped) {
            c.headerSkipped = true;
            continue;
        }
        if (kind == LineKind::Numbers && c.nfields == p) {
            for (int i = 0; i < p; i++) x[i] = c.values[i];
            c.rows++;
            return true;
        }
        // Only a file changed since the scan gets here.
        printf("\nline %d no longer holds %d numbers\n", c.line, p);
        return false;
    }
}

// The elements added are zero, which the sums in DescriptiveStatistics rely on. message is used as
// a printf format; count fills its %d if it has one.
template <class T> void ResizeOrStop(std::vector<T>& v, size_t n, const char* message, int count) {
    try {
        v.resize(n);
    } catch (const std::bad_alloc&) {
        printf(message, count);
        exit(-1);
    } catch (const std::length_error&) {
        printf(message, count);
        exit(-1);
    }
}

} // namespace

// Returns 0 with the table's size, or -1 with a record count of 0. The width is that of the first
// line of numbers; the header may have another.
int ScanDataFile(FILE* f, int* nrecords, int* nfields) {
    TableCursor c;
    int n = 0, p = 0, status = 0;
    for (LineKind kind; (kind = ReadTableLine(f, c)) != LineKind::End;) {
        if (n == 0 && c.missingNewline) printf(" line too short or too long?");
        if (kind == LineKind::Blank) continue;
        if (kind == LineKind::TooLong) {
            printf("\nline %d is longer than %zu characters\n", c.line, maxLineLength);
            status = -1;
            break;
        }
        // Tested before the kinds below, so after the first observation a line of another width
        // just ends the table, even if it holds words. With three variables, "end of the run"
        // closes the table, while "1 2 x" has the right width and fails the scan.
        if (n > 0 && c.nfields != p) {
            printf("\nline %d has %d fields, not %d: the table ends before it\n", c.line, c.nfields, p);
            break;
        }
        if (kind == LineKind::TooMany) {
            printf("\nline %d has %d fields; at most %d variables can be read\n", c.line, c.nfields, MAXNFIELDS);
            status = -1;
            break;
        }
        if (kind == LineKind::Words) {
            if (n == 0 && !c.headerSkipped) {
                c.headerSkipped = true;
                continue;
            }
            printf("\nline %d, field %d: \"%s\" is not a number\n", c.line, c.badField + 1,
                   FieldText(c, c.badField).c_str());
            status = -1;
            break;
        }
        if (n == 0) p = c.nfields;
        n++;
    }
    *nrecords = status ? 0 : n;
    *nfields = p;
    // Done on failure as well, so the caller gets the file back at its start either way.
    rewind(f);
    return status;
}

// Returns 0 when the report is written, 1 for fewer than three observations, and -1 when the scan
// fails or a later pass no longer finds the rows it counted.
int DescriptiveStatistics(FILE* fout, const char* filename, int a, int nlag) {
    (void)a;
    std::string name(filename ? filename : "");
    FILE* fin = OpenFileOrAsk(name, "r");
    StartTimer();
    char timeText[32];
    printf("\nscanning the file %s once..", name.c_str());
    int n, p;
    if (ScanDataFile(fin, &n, &p)) {
        fclose(fin);
        return -1;
    }
    printf("\nAha, i've seen %d observations, each with %d variables\n", n, p);
    if (n <= 2) {
        fclose(fin);
        return 1;
    }
    // A negative lag count would turn into a huge size_t in the allocation of serial.
    if (nlag < 0) nlag = 0;
    // As a size_t it keeps products such as p2 * p2 and the matrix indices out of int arithmetic.
    const size_t p2 = size_t(p);
    std::vector<double> record, mean, median, minx, maxx, lower, upper, Tint, V, serial;
    for (auto* v : {&record, &mean, &median, &minx, &maxx, &lower, &upper, &Tint})
        ResizeOrStop(*v, p2, "did not get enough space.", 0);
    ResizeOrStop(V, p2 * p2, "did not get enough space.", 0);
    ResizeOrStop(serial, p2 * size_t(nlag), "did not get enough space.", 0);

    // One pass over the table from its start, handing every observation (in record) to use; a file changed
    // since the scan ends the run of passes.
    bool read = true;
    auto pass = [&](auto use) {
        rewind(fin);
        // A fresh cursor for each pass, so that the header is skipped again.
        TableCursor c;
        for (int t = 0; t < n && read; t++) {
            read = ReadObservation(fin, c, p, record.data());
            if (read) use(t);
        }
    };

    printf("\n(1) collecting min, max, and mean");
    pass([&](int t) {
        for (int j = 0; j < p; j++) {
            double v = record[j];
            if (t == 0)
                minx[j] = maxx[j] = v;
            else if (v < minx[j])
                minx[j] = v;
            else if (v > maxx[j])
                maxx[j] = v;
            // Dividing before adding keeps the running sum on the scale of the data.
            mean[j] += v / n;
        }
    });
    // The sum of value / n drifts off a constant by rounding; exact means keep its deviations exactly 0.
    for (int j = 0; j < p; j++)
        if (minx[j] == maxx[j]) mean[j] = minx[j];

    printf(" %10s\n(2) variance-covariance matrix", ElapsedTime(timeText));
    // Needs the finished means, hence a second pass. The divisor is n, not the n - 1 of
    // MeanAndVariance: 1, 2, 3 give 2/3 here and 1 there.
    pass([&](int) {
        for (int i = 0; i < p; i++)
            for (int j = 0; j <= i; j++) V[i * p2 + j] += (record[i] - mean[i]) * (record[j] - mean[j]) / n;
    });
    for (int i = 0; i < p; i++)
        for (int j = 0; j < i; j++) V[j * p2 + i] = V[i * p2 + j];

    printf("%10s\n(3) median, percentiles & serial correlation", ElapsedTime(timeText));
    std::vector<double> sample;
    ResizeOrStop(sample, size_t(n), "not enough mem for %d variables\n", n);
    for (int j = 0; j < p && read; j++) {
        pass([&](int t) { sample[t] = record[j]; });
        // A constant variable, or a lag that leaves fewer than two pairs, has no correlation: its -9 stays
        // out of the autocorrelation time. The running means of CorrelationCoef could drift off a constant
        // and make up a correlation, so a constant variable gets -9 at once.
        const bool constant = minx[j] == maxx[j];
        // Builds 1 plus twice the sum of the correlations over the lags: 0.5 and 0.25 give 1 + 2 *
        // 0.75 = 2.5.
        Tint[j] = 1;
        for (int k = 1; k <= nlag; k++) {
            double r = -9;
            // k < n - 1 leaves at least two pairs: with n = 5 the last lag used is 3, which pairs
            // values 1 and 2 with 4 and 5.
            if (!constant && k < n - 1) {
                double mx, my, sxx, sxy, syy;
                CorrelationCoef(sample.data(), sample.data() + k, n - k, &mx, &my, &sxx, &sxy, &syy, &r);
            }
            serial[j * size_t(nlag) + k - 1] = r;
            if (r != -9) Tint[j] += 2 * r;
        }
        // Must come after the lag loop, which needs the values in file order; the median and
        // percentiles below need them sorted.
        qsort(sample.data(), n, sizeof(double), CompareDoubles);
        median[j] = n % 2 ? sample[(n - 1) / 2] : (sample[n / 2 - 1] + sample[n / 2]) / 2;
        // The index is cut down to a whole number, without interpolation: n = 50 gives 1.25 and
        // 48.75, so elements 1 and 48. Both stay below n.
        lower[j] = sample[static_cast<int>(0.025 * n)];
        upper[j] = sample[static_cast<int>(0.975 * n)];
    }
    fclose(fin);
    // A pass that broke off leaves sample incomplete; the figures just derived from it are dropped
    // before anything reaches fout.
    if (!read) return -1;

    fprintf(fout, "\n(A) Descriptive statistics\n\n       ");
    for (int j = 0; j < p; j++) fprintf(fout, "   x%-6d", j + 1);
    auto row = [&](const char* label, auto value) {
        // Passed through %s because labels such as "2.5%" contain a percent sign that a format
        // would interpret.
        fprintf(fout, "%s", label);
        for (int j = 0; j < p; j++) fprintf(fout, " %9.6f", value(j));
    };
    row("\nmean    ", [&](int j) { return mean[j]; });
    row("\nmedian  ", [&](int j) { return median[j]; });
    row("\nS.D.    ", [&](int j) { return std::sqrt(V[j * p2 + j]); });
    row("\nmin     ", [&](int j) { return minx[j]; });
    row("\nmax     ", [&](int j) { return maxx[j]; });
    row("\n2.5%    ", [&](int j) { return lower[j]; });
    row("\n97.5%   ", [&](int j) { return upper[j]; });
    fprintf(fout, "\nTint    ");
    for (int j = 0; j < p; j++) {
        // Tint of a constant variable is still its starting 1, which would read like a result.
        if (minx[j] == maxx[j])
            fprintf(fout, " %9s", "n/a");
        else
            fprintf(fout, " %9.6f", Tint[j]);
    }

    fprintf(fout, "\n\n(B) Matrix of correlation coefficients between variables\n\n");
    for (int i = 0; i < p; i++) {
        for (int j = 0; j <= i; j++) {
            // Zero as soon as either variable is constant, so its whole row and column show -9,
            // the diagonal included. The divisor n in V cancels out.
            double t = std::sqrt(V[i * p2 + i] * V[j * p2 + j]);
            fprintf(fout, " %9.6f", t > 0 ? V[i * p2 + j] / t : -9);
        }
        fprintf(fout, "\n");
    }

    fprintf(fout, "\n\n(C) Serial correlation coefficients within variables\n");
    fprintf(fout, "\nlag  variables ...\n\n");
    for (int k = 1; k <= nlag; k++) {
        fprintf(fout, "%d", k);
        for (int j = 0; j < p; j++) fprintf(fout, "\t%.6f", serial[j * size_t(nlag) + k - 1]);
        fprintf(fout, "\n");
    }
    return 0;
}

// The mean is updated value by value, avoiding a large sum: 2, 4, 9 give 2, 3, 5, and the variance
// is (9 + 1 + 16) / 2 = 13. A single value has variance 0; with n = 0 both results are 0.
int MeanAndVariance(const double x[], int n, double* mean, double* var) {
    double m = 0, s = 0;
    for (int i = 0; i < n; i++) m = (i * m + x[i]) / (i + 1);
    for (int i = 0; i < n; i++) s += (x[i] - m) * (x[i] - m);
    if (n > 1) s /= n - 1;
    *mean = m;
    *var = s;
    return 0;
}

// x holds the variables one after another, n values each, unlike the rows of a data file. n must
// be at least 2 because the divisor is n - 1.
int CovarianceMatrix(const double x[], int n, int p, double mean[], double V[]) {
    const size_t n2 = size_t(n), p2 = size_t(p);
    for (size_t i = 0; i < p2; i++) {
        double m = 0;
        for (size_t t = 0; t < n2; t++) m = (t * m + x[i * n2 + t]) / (t + 1);
        mean[i] = m;
    }
    for (size_t i = 0; i < p2; i++) {
        for (size_t j = i; j < p2; j++) {
            double s = 0;
            for (size_t t = 0; t < n2; t++) s += (x[i * n2 + t] - mean[i]) * (x[j * n2 + t] - mean[j]);
            V[i * p2 + j] = V[j * p2 + i] = s / (n - 1);
        }
    }
    return 0;
}

// Takes means and sums in one pass. sxx, sxy and syy are sums of deviation products, not divided
// by n. For x = 1, 2, 3 and y = 2, 4, 6 they end as 2, 4 and 8, so r = 4 / sqrt(16) = 1.
int CorrelationCoef(const double x[], const double y[], int n, double* mx, double* my, double* sxx, double* sxy,
                    double* syy, double* r) {
    double ax = 0, ay = 0, xx = 0, xy = 0, yy = 0;
    for (int i = 0; i < n; i++) {
        // Deviations are from the means of the earlier values, so ax and ay may change only after
        // the sums; the factor i / (i + 1) corrects for this.
        double dx = x[i] - ax, dy = y[i] - ay;
        // Evaluated left to right in double; with i / (i + 1) in brackets the integer division
        // would give 0.
        xx += dx * dx * i / (i + 1);
        yy += dy * dy * i / (i + 1);
        xy += dx * dy * i / (i + 1);
        ax = (i * ax + x[i]) / (i + 1);
        ay = (i * ay + y[i]) / (i + 1);
    }
    *mx = ax;
    *my = ay;
    *sxx = xx;
    *sxy = xy;
    *syy = yy;
    *r = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : -9;
    return 0;
}

// After round i, x[i] holds the smallest of the values from i on. The comparisons grow with the
// square of n, so this suits short arrays.
int SortFloatsAscending(float x[], int n) {
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++)
            if (x[i] > x[j]) {
                float t = x[i];
                x[i] = x[j];
                x[j] = t;
            }
    return 0;
}

int CompareDoubles(const void* a, const void* b) {
    double x = *static_cast<const double*>(a), y = *static_cast<const double*>(b);
    return x > y ? 1 : (x < y ? -1 : 0);
}
