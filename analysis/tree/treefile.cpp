// The tree file: its head, parenthesised and branch-list trees, NEXUS tree blocks, and the tree writer.
#include "vorlik.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

int* cladelabel = nullptr;

namespace {

std::vector<int> cladelabelStore;

// Blanks, control and non-ASCII characters separate the items of a tree.
bool IsNonPrintable(int c) {
    return c <= ' ' || c >= 127;
}
bool IsQuote(int c) {
    return c == '"' || c == '\'';
}

bool EndsTipToken(int c) {
    switch (c) {
    case EOF:
    case '\n':
    case '(':
    case ')':
    case ',':
    case ':':
    case '#':
    case '$':
    case '=':
    case '>':
    case '<':
    case ';':
    case '[':
        return true;
    default:
        return false;
    }
}

// Comments in square brackets, as other programs write them, may nest; false when the file ends inside one.
bool SkipComment(FILE* f) {
    int depth = 1;
    for (int c; (c = getc(f)) != EOF;) {
        if (c == '[')
            depth++;
        else if (c == ']' && --depth == 0)
            return true;
    }
    return false;
}

void DropRestOfLine(FILE* f) {
    for (int c; (c = getc(f)) != EOF && c != '\n';) {}
}

void WaitForEnter() {
    fflush(stdout);
    for (int c; (c = getchar()) != EOF && c != '\n';) {}
}

// Trees begun since the head was read: the reader's messages say which tree of the file stopped it.
int treesBegun = 0;

const char* TreeFileName() {
    return com.treef.empty() ? "(unnamed)" : com.treef.c_str();
}

// The line that, before a reader's own message, names the file and the tree.
void SayWhere() {
    printf("\ntree file %s, tree %d:", TreeFileName(), treesBegun);
}

[[noreturn]] void StopReading(const char* message) {
    SayWhere();
    ErrorExit(message);
}

[[noreturn]] void RefuseValue(const char* what, char item, double value, const char* range) {
    char message[200];
    snprintf(message, sizeof(message), "tree file %s, tree %d: the %s %c%.15g is %s", TreeFileName(),
             treesBegun, what, item, value, range);
    ErrorExit(message);
}

// A number after ':', '>', '#', '<', '@' or '='; the value stays as it was when none can be read. A number
// that is no finite number is refused: it would run through every result.
bool ReadNumber(FILE* f, double& value, char item) {
    double v;
    if (fscanf(f, "%lf", &v) != 1) return false;
    if (!std::isfinite(v)) {
        const char* what = item == ':' || item == '>'   ? "branch length"
                           : item == '@' || item == '=' ? "age"
                                                        : "label";
        RefuseValue(what, item, v, "not a finite number");
    }
    value = v;
    return true;
}

// An integer of the head or of a branch list, held within the range of long long.
bool ReadInteger(FILE* f, long long& value) {
    return fscanf(f, "%lld", &value) == 1;
}

// A quoted name runs to its closing quote (a doubled quote inside stands for one); a plain token to the first
// character that starts another item, a newline or the end of the file.
void ReadTipToken(FILE* f, int first, std::string& token) {
    token.clear();
    if (IsQuote(first)) {
        for (int c; (c = getc(f)) != EOF;) {
            if (c == '\n') {
                ungetc(c, f);
                break;
            }
            if (c == first) {
                int next = getc(f);
                if (next != first) {
                    if (next != EOF) ungetc(next, f);
                    break;
                }
            }
            token.push_back(static_cast<char>(c));
        }
    } else {
        token.push_back(static_cast<char>(first));
        for (int c;;) {
            c = getc(f);
            if (EndsTipToken(c)) {
                if (c != EOF) ungetc(c, f);
                break;
            }
            token.push_back(static_cast<char>(c));
        }
    }
    while (!token.empty() && IsNonPrintable(static_cast<unsigned char>(token.back()))) token.pop_back();
}

// The leading integer of a token (0 when there is none), held within the range of int.
int LeadingNumber(const char* token) {
    long long n = 0;
    for (const char* p = token; isdigit(static_cast<unsigned char>(*p)); p++)
        n = std::min(n * 10 + (*p - '0'), 1LL + INT_MAX);
    return static_cast<int>(std::min<long long>(n, INT_MAX));
}

void AttachSon(int father, int son, bool internal) {
    TreeNode& f = nodes[father];
    if (f.nson >= MAXNSONS) {
        if (!internal) StopReading("too many daughter nodes, raise MAXNSONS");
        SayWhere();
        printf("there are at least %d daughter nodes, raise MAXNSONS?", f.nson);
        exit(-1);
    }
    // Only a tip given more than once can bring more branches than a tree of ns tips has.
    if (tree.nbranch >= std::min(2 * com.ns - 2, NBRANCH)) {
        SayWhere();
        printf("nbranch %d\ntoo many branches in tree?\n", tree.nbranch + 1);
        exit(-1);
    }
    f.sons[f.nson++] = son;
    nodes[son].father = father;
    nodes[son].ibranch = tree.nbranch;
    tree.branches[tree.nbranch][0] = father;
    tree.branches[tree.nbranch][1] = son;
    tree.nbranch++;
}

// The tip of a tip token, by number or by name.
class TipResolver {
  public:
    explicit TipResolver(int nameMode) : nameMode_(nameMode) {}

    int Resolve(const std::string& token) {
        int kind = IsNameNumber(token.c_str());
        if (kind != 1) {
            if (nameMode_ == 2 && kind == 0) StopReading("Use names in tree.");
            int tip = LeadingNumber(token.c_str()) - 1;
            if (kind == 2) {
                StoreSeqName(tip, token.c_str());
                byName_.clear();
            }
            return tip;
        }
        if (nameMode_ != 0) {
            if (namesTaken_ >= com.ns) StopReading("error in tree: too many species in tree");
            StoreSeqName(namesTaken_, token.c_str());
            return namesTaken_++;
        }
        // A map keeps the look-up linear in the size of the tree; the first sequence of a name wins.
        if (byName_.empty())
            for (int i = 0; i < com.ns; i++)
                if (com.seqName[i]) byName_.emplace(com.seqName[i], i);
        auto it = byName_.find(token);
        // Sequence names are cut at the name limit; so is a longer name in the tree.
        if (it == byName_.end() && token.size() > LSPNAME) it = byName_.find(token.substr(0, LSPNAME));
        if (it == byName_.end()) {
            SayWhere();
            printf("\nSpecies %s?\n", token.c_str());
            exit(-1);
        }
        return it->second;
    }

  private:
    int nameMode_;
    int namesTaken_ = 0;
    std::unordered_map<std::string, int> byName_;
};

// The branch types of a local clock from the labels of the tree just read.
void DeriveBranchTypes() {
    for (int i = 0; i < com.ns; i++)
        if (cladelabel[i]) StopReading("cannot have $ label for tips.");
    for (int i = 0; i < tree.nnode; i++)
        if (cladelabel[i]) {
            SpreadCladeLabels(tree.root);
            break;
        }
    com.nbrate = 0;
    for (int i = 0; i < tree.nnode; i++) {
        if (i == tree.root) continue;
        double k = std::trunc(nodes[i].label);
        if (!(k >= 0 && k <= tree.nbranch - 1)) StopReading("branch label in the tree");
        com.nbrate = std::max(com.nbrate, static_cast<int>(k) + 1);
    }
    if (com.nbrate < 2) StopReading("need branch labels in the tree for the model.");
    printf("\n%d branch types are in tree. Stop if wrong.", com.nbrate);
}

// A root of one son is taken nowhere: the branch-by-branch fits, the reconstruction, the searches and the
// clocks all need the root to join two subtrees or more. The multi-locus dating checks its own master tree.
void RefuseSingleSonRoot(bool branchList) {
    if (com.clock == 5 || com.clock == 6) return;
    const int root = tree.root;
    if (root < com.ns || nodes[root].nson != 1) return;
    StopReading(branchList ? "the root has one son; leave out its branch, so that its son is the root"
                           : "the root has one son; remove the outermost pair of parentheses (and the length "
                             "after it), so that the root has two sons or more");
}

void MarkCladeBelow(int inode, double value) {
    for (int i = 0; i < nodes[inode].nson; i++) {
        int s = nodes[inode].sons[i];
        if (nodes[s].label <= 0) nodes[s].label = value;
        if (nodes[s].nson) MarkCladeBelow(s, value);
    }
}

void WriteNodeSuffix(FILE* fout, int inode, int flags, const char* labelFormat, bool isRoot) {
    const TreeNode& nd = nodes[inode];
    if ((flags & TREE_NODE_NUMBERS) && inode >= com.ns) fprintf(fout, " %d ", inode + 1);
    if ((flags & TREE_LABELS) && nd.label > 0) fprintf(fout, labelFormat, nd.label);
    if ((flags & TREE_AGES) && nd.age != 0) fprintf(fout, " @%.3f", nd.age);
    // The root's length is written only when it means something.
    if ((flags & TREE_LENGTHS) && (!isRoot || nd.branch > 1e-8)) fprintf(fout, ": %.6f", nd.branch);
}

const char* SeqNameOrEmpty(int i) {
    return com.seqName[i] ? com.seqName[i] : "";
}

} // namespace

void StoreSeqName(int i, const char* name) {
    // Names the sequence reader keeps in seqNameStore are made room for; others have the record's 51 bytes.
    if (com.seqName[i] == nullptr ||
        (static_cast<size_t>(i) < com.seqNameStore.size() && com.seqName[i] == com.seqNameStore[i].data())) {
        if (com.seqNameStore.size() <= static_cast<size_t>(i)) ResizeOrDie(com.seqNameStore, i + 1, "oom");
        if (com.seqNameStore[i].size() < LSPNAME + 1) ResizeOrDie(com.seqNameStore[i], LSPNAME + 1, "oom");
        com.seqName[i] = com.seqNameStore[i].data();
    }
    size_t n = std::min(strlen(name), static_cast<size_t>(LSPNAME));
    memcpy(com.seqName[i], name, n);
    com.seqName[i][n] = '\0';
}

int ReadTreeFileHead(FILE* ftree, int* ntree, int* isNexus, int stopAtTreeBlock) {
    *isNexus = 0;
    treesBegun = 0;
    long long n1, n2;
    int head = fscanf(ftree, "%lld", &n1);
    // Nothing but white space: no head and no tree, which the caller reports with the file's name.
    if (head == EOF) {
        *ntree = 0;
        return -1;
    }
    if (head == 1) {
        long long n = n1;
        if (ReadInteger(ftree, n2)) {
            if (n1 != com.ns) ErrorExit("Number of sequences different in tree and seq files.");
            n = n2;
        }
        // -1 asks for every tree of the file; no count at all would run nothing and end as a success.
        if (n != -1 && (n < 1 || n > INT_MAX)) {
            char message[160];
            snprintf(message, sizeof(message),
                     "tree file %s: the head gives %lld trees; the count lies in 1 to 2147483647",
                     com.treef.c_str(), n);
            ErrorExit(message);
        }
        *ntree = static_cast<int>(n);
        return 0;
    }
    int c;
    for (;;) {
        c = getc(ftree);
        if (c == EOF || isalnum(c)) break;
        if (c == '(') {
            ungetc(c, ftree);
            *ntree = -1;
            return 0;
        }
        if (c == '[' && !SkipComment(ftree)) {
            c = EOF;
            break;
        }
    }
    if (c != EOF) ungetc(c, ftree);
    puts("\n# seqs in tree file does not match.  Read as the nexus format.");
    std::string line;
    for (;;) {
        if (!ReadLine(ftree, line)) ErrorExit("tree err1: EOF");
        ChangeCase(line.data(), 0);
        if (line.find("begin tree") != std::string::npos) break;
    }
    *ntree = -1;
    *isNexus = 1;
    if (stopAtTreeBlock) return 0;
    size_t at;
    for (;;) {
        if (!ReadLine(ftree, line)) ErrorExit("tree err2: EOF");
        ChangeCase(line.data(), 0);
        if ((at = line.find("translate")) != std::string::npos) break;
    }
    // A translate list closed on its own line leaves the trees that follow untouched.
    if (line.find(';', at) == std::string::npos) {
        for (;;) {
            c = getc(ftree);
            if (c == EOF) ErrorExit("tree err3: EOF");
            if (c == ';') break;
        }
        if (!ReadLine(ftree, line)) ErrorExit("tree err4: EOF");
    }
    return 0;
}

int SkipToTreeStart(FILE* ftree) {
    for (int c; (c = getc(ftree)) != EOF;) {
        if (c == '(') {
            ungetc(c, ftree);
            return 0;
        }
        if (c == '[' && !SkipComment(ftree)) return -1;
    }
    return -1;
}

int IsNameNumber(const char* token) {
    if (com.ns < 1) StopReading("ns=0 in IsNameNumber");
    const char* underscore = strchr(token, '_');
    auto allDigits = [](const char* p, const char* end) {
        for (; p < end; p++)
            if (!isdigit(static_cast<unsigned char>(*p))) return false;
        return true;
    };
    int kind = 1;
    if (underscore && allDigits(token, underscore))
        kind = 2;
    else if (allDigits(token, token + strlen(token)))
        kind = 0;
    if (kind != 1) {
        int n = LeadingNumber(token);
        if (n < 1 || n > com.ns) {
            SayWhere();
            printf("species number %d outside range.", n);
            exit(-1);
        }
    }
    return kind;
}

void SpreadCladeLabels(int inode) {
    TreeNode& nd = nodes[inode];
    int k = cladelabel[inode];
    // Marks from '$' are kept negative while spreading, so that an inner '$' overrides an outer one while a
    // positive '#' label wins over both.
    if (nd.label <= 0 && k != 0) {
        nd.label = -k;
        MarkCladeBelow(inode, -k);
    }
    for (int i = 0; i < nd.nson; i++)
        if (nodes[nd.sons[i]].nson) SpreadCladeLabels(nd.sons[i]);
    if (inode == tree.root)
        for (int i = 0; i < tree.nnode; i++) nodes[i].label = std::fabs(nodes[i].label);
}

int ReadTreeNewick(FILE* ftree, int* lengthsFound, int* labelsFound, int nameMode, int dropRestOfLine) {
    const int ns = com.ns;
    if (ns < 1) StopReading("need to know ns before reading tree.");
    treesBegun++;
    const int maxNodes = 2 * ns - 1;
    std::vector<int> count;
    cladelabelStore.clear();
    ResizeOrDie(cladelabelStore, static_cast<size_t>(maxNodes), "oom trying to get space for cladelabel");
    ResizeOrDie(count, static_cast<size_t>(ns), "oom trying to get space for cladelabel");
    cladelabel = cladelabelStore.data();
    auto release = [&](int status) {
        cladelabel = nullptr;
        return status;
    };

    *lengthsFound = *labelsFound = 0;
    tree.nnode = ns;
    tree.nbranch = 0;
    for (int i = 0; i < maxNodes; i++) {
        TreeNode& nd = nodes[i];
        nd.ibranch = nd.father = -1;
        nd.nson = 0;
        nd.label = nd.branch = nd.age = 0;
        nd.fossil = 0;
    }

    int c;
    while ((c = getc(ftree)) != EOF && isspace(c)) {}
    if (isdigit(c)) {
        ungetc(c, ftree);
        ReadaTreeB(ftree, dropRestOfLine);
        RefuseSingleSonRoot(true);
        return release(0);
    }
    while (c != '(') {
        if (c == EOF) return release(-1);
        if (c == '[' && !SkipComment(ftree)) return release(-1);
        c = getc(ftree);
    }

    TipResolver tips(nameMode);
    std::string token;
    int depth = 0, cnode = -1, lnode = 0;
    for (;;) {
        if (IsNonPrintable(c)) {
        } else if (c == '[') {
            if (!SkipComment(ftree)) return release(-2);
        } else if (c == '(') {
            if (tree.nnode + 1 > maxNodes) StopReading("check #seqs and tree: perhaps too many '('?");
            int inode = tree.nnode++;
            depth++;
            if (cnode == -1)
                tree.root = inode;
            else
                AttachSon(cnode, inode, true);
            cnode = inode;
        } else if (c == ')') {
            depth--;
            lnode = cnode;
            cnode = nodes[cnode].father;
        } else if (c == ',') {
        } else if (c == ':') {
            ReadNumber(ftree, nodes[lnode].branch, ':');
            *lengthsFound = 1;
        } else if (c == '>') {
            ReadNumber(ftree, nodes[lnode].branch, '>');
        } else if (c == '#' || c == '<') {
            ReadNumber(ftree, nodes[lnode].label, static_cast<char>(c));
            *labelsFound = 1;
        } else if (c == '$') {
            long long k;
            cladelabel[lnode] = 0;
            // The label is negated while it spreads, so it must stay within the range of int both ways.
            if (ReadInteger(ftree, k)) {
                if (k < -INT_MAX || k > INT_MAX)
                    RefuseValue("clade label", '$', static_cast<double>(k), "outside the range of int");
                cladelabel[lnode] = static_cast<int>(k);
            }
            *labelsFound = 1;
        } else if (c == '@' || c == '=') {
            if (ReadNumber(ftree, nodes[lnode].age, static_cast<char>(c)) && com.clock)
                nodes[lnode].fossil = 1;
        } else if (c == ';') {
            StopReading("; in treefile");
        } else {
            ReadTipToken(ftree, c, token);
            int tip = tips.Resolve(token);
            AttachSon(cnode, tip, false);
            count[tip]++;
            lnode = tip;
        }
        if (depth == 0) break;
        if ((c = getc(ftree)) == EOF) return release(-2);
    }

    // What follows the outermost ')' belongs to the root.
    TreeNode& root = nodes[tree.root];
    for (;;) {
        c = getc(ftree);
        while (c != '\n' && c != EOF && (IsNonPrintable(c) || IsQuote(c))) c = getc(ftree);
        if (c == '[') {
            if (!SkipComment(ftree)) break;
        } else if (c == ':' || c == '>') {
            ReadNumber(ftree, root.branch, static_cast<char>(c));
        } else if (c == '#' || c == '<') {
            ReadNumber(ftree, root.label, static_cast<char>(c));
            *labelsFound = 1;
        } else if (c == '@' || c == '=') {
            if (ReadNumber(ftree, root.age, static_cast<char>(c)) && com.clock) root.fossil = 1;
        } else if (c == '$') {
            StopReading("why do you label the whole tree?");
        } else {
            if (c != ';' && c != EOF) ungetc(c, ftree);
            break;
        }
    }
    if (dropRestOfLine) DropRestOfLine(ftree);

    for (int i = 0; i < ns; i++) {
        if (count[i] > 1) {
            SayWhere();
            printf("\nSeq #%d occurs more than once in the tree\n", i + 1);
            exit(-1);
        }
        if (count[i] == 0) {
            SayWhere();
            printf("\nSeq #%d (%s) is missing in the tree\n", i + 1, SeqNameOrEmpty(i));
            exit(-1);
        }
    }
    if (tree.nnode != tree.nbranch + 1) {
        SayWhere();
        printf("\nnnode%6d != nbranch%6d + 1\n", tree.nnode, tree.nbranch);
        exit(-1);
    }
    RefuseSingleSonRoot(false);
    if (com.clock >= 2 && com.clock != 5 && com.clock != 6) DeriveBranchTypes();
    return release(0);
}

int ReadaTreeB(FILE* ftree, int dropRestOfLine) {
    const int ns = com.ns, maxNodes = 2 * ns - 1;
    int state = 0;
    if (com.clock) {
        puts("\nbranch representation of tree might not work with clock model.");
        WaitForEnter();
    }
    long long count = 0;
    if (!ReadInteger(ftree, count)) count = 0;
    // More branches than a tree of ns tips has would run past the node records.
    if (count > std::min(2 * ns - 2, NBRANCH)) StopReading("too many branches in tree?");
    const int nb = static_cast<int>(std::max(count, -1LL));
    for (int j = 0; j < nb; j++)
        for (int i = 0; i < 2; i++) {
            long long v = 0;
            if (!ReadInteger(ftree, v)) state = -1;
            // An unreadable number is out of range too: the list cannot be taken as a tree.
            if (state == -1 || v < 1 || v > maxNodes) {
                SayWhere();
                if (state == -1)
                    printf(" the %s of branch %d cannot be read", i ? "son" : "father", j + 1);
                else
                    printf(" branch %d has node %lld, outside 1 to %d", j + 1, v, maxNodes);
                ErrorExit("ReadaTreeB: node numbers out of range");
            }
            tree.branches[j][i] = static_cast<int>(v - 1);
        }
    tree.nbranch = nb;

    enum { UNSEEN, SON, FATHER };
    std::vector<int> mark(maxNodes, UNSEEN), nsonOf(maxNodes, 0);
    bool tipFather = false, malformed = false;
    for (int j = 0; j < nb; j++) {
        int f = tree.branches[j][0], s = tree.branches[j][1];
        // A node that is a son twice, its own father, or numbered beyond the tree's nodes is no tree.
        if (mark[s] == SON || f == s || f > nb || s > nb) malformed = true;
        mark[s] = SON;
        if (mark[f] != SON) mark[f] = FATHER;
        if (f < ns) tipFather = true;
        if (++nsonOf[f] > MAXNSONS) StopReading("too many daughter nodes, raise MAXNSONS");
        printf("\nBranch #%3d: %3d -> %3d", j + 1, f + 1, s + 1);
    }
    if (dropRestOfLine) DropRestOfLine(ftree);

    tree.root = -1;
    for (int j = 0; j < nb; j++)
        if (mark[tree.branches[j][0]] == FATHER) tree.root = tree.branches[j][0];
    if (tree.root < 0) StopReading("root err");
    for (int i = 0; i < ns; i++)
        if (mark[i] == UNSEEN) {
            SayWhere();
            printf(" sequence %d is not in the branch list\n", i + 1);
            PrintIntMatrix(stdout, mark.data(), 1, ns);
            ErrorExit("branch specification of tree");
        }
    if (malformed) StopReading("branch specification of tree");
    if (tipFather) {
        puts("\nAncestors in the data?  Take care.");
        if (!com.cleandata) {
            puts("This kind of tree does not work with unclean data.");
            WaitForEnter();
        }
    }
    BranchListToNodes();
    // Every node must hang from the root.
    std::vector<int> stack{tree.root};
    int reached = 0;
    while (!stack.empty()) {
        int v = stack.back();
        stack.pop_back();
        reached++;
        for (int i = 0; i < nodes[v].nson; i++) stack.push_back(nodes[v].sons[i]);
    }
    if (reached != tree.nnode) StopReading("branch specification of tree");
    return state;
}

int WriteSubtreeNewick(FILE* fout, int inode, int withNames, int flags, const char* labelFormat) {
    fputc('(', fout);
    const TreeNode& nd = nodes[inode];
    for (int i = 0; i < nd.nson; i++) {
        int s = nd.sons[i];
        if (i) fputs(", ", fout);
        if (s < com.ns) {
            if (!withNames)
                fprintf(fout, "%d", s + 1);
            else if (flags & TREE_NODE_NUMBERS)
                fprintf(fout, "%d_%s", s + 1, SeqNameOrEmpty(s));
            else
                fputs(SeqNameOrEmpty(s), fout);
        } else {
            WriteSubtreeNewick(fout, s, withNames, flags, labelFormat);
        }
        WriteNodeSuffix(fout, s, flags, labelFormat, false);
    }
    fputc(')', fout);
    return 0;
}

int WriteTreeNewick(FILE* fout, int withNames, int flags) {
    bool whole = true;
    for (int i = 0; i < tree.nnode && whole; i++) whole = nodes[i].label == std::trunc(nodes[i].label);
    const char* labelFormat = whole ? "#%.0f" : "#%.5f";
    WriteSubtreeNewick(fout, tree.root, withNames, flags, labelFormat);
    WriteNodeSuffix(fout, tree.root, flags, labelFormat, true);
    fputc(';', fout);
    return 0;
}

int WriteBranchPairs(FILE* fout) {
    for (int b = 0; b < tree.nbranch; b++)
        fprintf(fout, " %3d..%-3d", tree.branches[b][0] + 1, tree.branches[b][1] + 1);
    return 0;
}

void PrintTreeForms(FILE* fout, bool withLengths) {
    WriteTreeNewick(fout, 0, 0);
    fprintf(fout, "\n");
    WriteTreeNewick(fout, 1, 0);
    fprintf(fout, "\n");
    if (!withLengths) return;
    WriteTreeNewick(fout, 1, TREE_LENGTHS);
    fprintf(fout, "\n");
}

void PrintNodeTable(int withValues) {
    printf("\nns = %d  nnode = %d", com.ns, tree.nnode);
    printf("\n%7s%7s", "father", "node");
    if (withValues) printf("%10s%10s%10s", "time", "branch", "label");
    printf(" %7s%7s", "nson:", "sons");
    for (int i = 0; i < tree.nnode; i++) {
        const TreeNode& nd = nodes[i];
        printf("\n%7d%7d", nd.father, i);
        if (withValues) printf(" %9.6f %9.6f %9.0f", nd.age, nd.branch, nd.label);
        printf("%7d: ", nd.nson);
        for (int j = 0; j < nd.nson; j++) printf(" %2d", nd.sons[j]);
    }
    printf("\n");
    PrintTreeForms(stdout, true);
}

void CopyTreeFromFile(FILE* fout, FILE* ftree, int itree) {
    int ntree, isNexus, lengths, labels;
    rewind(ftree);
    ReadTreeFileHead(ftree, &ntree, &isNexus, 0);
    for (int i = 0; ntree == -1 || i < ntree; i++) {
        if (ReadTreeNewick(ftree, &lengths, &labels, 0, 1)) {
            puts("\nend of tree file.");
            break;
        }
        if (i == itree) WriteTreeNewick(fout, 1, 0);
    }
}
