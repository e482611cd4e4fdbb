// Fatal errors, file opening, timing, number printing and the vector kit.
#pragma once

#include <cstdio>
#include <string>

extern int noisy;

[[noreturn]] void ErrorExit(const char* message);

// Opens a file; a file to be read that is missing gets one prompt for its path on standard input,
// and the caller's name then holds the path typed. Never returns a null stream.
FILE* OpenFileOrAsk(std::string& name, const char* mode);
FILE* OpenFileOrAsk(const char* name, const char* mode);
// A results file whose writes did not all reach it ends the run with "could not write <name>: <reason>";
// the first before the file is read back, the second instead of fclose. A null stream passes.
int FlushFileOrDie(FILE* f, const char* name);
int CloseFileOrDie(FILE* f, const char* name);

long StartTimer();
char* ElapsedTime(char* buffer);
// Whole seconds as "h:mm:ss" from one hour on, else as "mm:ss" with the minutes in two columns.
char* FormatDuration(char* buffer, long seconds);
void WaitSeconds(int n);
int AppendFileTo(FILE* out, const char* name);

void PrintNumber(FILE* out, double x);
char* ChangeCase(char* text, int upper);

// The largest number of fields whose positions LocateFields reports before it warns.
constexpr int MAXNFIELDS = 10000;
// Stores the offset of the first character of every field of the line; returns their count.
// Positions beyond capacity are counted but not stored.
int LocateFields(const char* line, int* positions, int capacity = MAXNFIELDS);

int ZeroVec(double x[], int n);
double SumVec(const double x[], int n);
int FillVec(double x[], double value, int n);
int CopyVec(const double from[], double to[], int n);
int ScaleVec(double a, double x[], int n);
int ScaleCopyVec(double a, const double x[], double y[], int n);
int CombineVec(double a, const double x[], double b, const double y[], double z[], int n);
int IdentityMat(double x[], int n);
double VecDistance(const double x[], const double y[], int n);
double DotProduct(const double x[], const double y[], int n);
double VecNorm(const double x[], int n);
int VoteLargest3(const int score[3], double share[3]);
int RankOrder(const double x[], int n, int index[], int descending, int mark[]);

// Reads one whole line of any length, without its line end (a Windows carriage return is dropped too).
// Returns false at the end of the file when nothing was read.
bool ReadLine(FILE* f, std::string& line);
