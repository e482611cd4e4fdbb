/*
 * Tests reading and writing of trees: the Newick and branch-list reader, the writer, the head of a
 * tree file with its Nexus form, and the messages on which the reader stops. The functions share
 * the globals com, nodes and tree, so SetTips or SetNumberedTips has to come before a read; it
 * sets the number and names of the sequences and clears the nodes. ReadTree then fills nodes and
 * tree, and WriteTree, BranchList and Splits look at the result. Tips have indices 0 to ns - 1 and
 * the root has index ns, while the text counts from 1.
 */
#include "tree_fixture.h"

#include <fstream>
#include <sstream>

#include "testutil.h"

namespace {

using namespace treetest;
using testutil::Printed;
using testutil::TextFile;

// Tip numbers 1 to 4 in a tree stand for these names in order, so "1" and "A" both mean node 0.
const std::vector<std::string> ABCD = {"A", "B", "C", "D"};

TEST(TreeFile, TreesReadAreWrittenBack) {
    struct Case {
        std::vector<std::string> names;
        const char* text;
        int withNames, flags;
        const char* written;
    };
    // Numbers are printed in fixed forms: six decimals for lengths, three for ages. Labels are
    // printed as integers when they are whole, as in #1 and #2, but one fraction in the tree gives
    // all of them five decimals, so #0.5 turns C#2 into C#2.00000. A branch without a length is
    // written as 0. The last case is a branch list: 5 branches, then pairs of father and son 5-1,
    // 5-2, 5-6, 6-3, 6-4, which make (1, 2, (3, 4)).
    const Case cases[] = {
        {ABCD, "((1,2),3,4);", 0, 0, "((1, 2), 3, 4);"},
        {ABCD, "((A:0.1,B:2e-1):5.5E-2,C:0.3,D:.4);", 1, TREE_LENGTHS,
         "((A: 0.100000, B: 0.200000): 0.055000, C: 0.300000, D: 0.400000);"},
        {ABCD, "((A:1,B:1):1,(C:1,D:1):1);", 1, TREE_LENGTHS,
         "((A: 1.000000, B: 1.000000): 1.000000, (C: 1.000000, D: 1.000000): 1.000000);"},
        {ABCD, "((A,B)#1,C<2,D);", 1, TREE_LABELS, "((A, B)#1, C#2, D);"},
        {ABCD, "((A,B)#0.5,C#2,D);", 1, TREE_LABELS, "((A, B)#0.50000, C#2.00000, D);"},
        {ABCD, "((A,B)@0.3,C=0.1,D)@1.5;", 1, TREE_AGES, "((A, B) @0.300, C @0.100, D) @1.500;"},
        {ABCD, "((1,2),3,4)#3:0.5;", 0, TREE_LENGTHS | TREE_LABELS,
         "((1: 0.000000, 2: 0.000000): 0.000000, 3: 0.000000, 4: 0.000000)#3: 0.500000;"},
        {ABCD, "((1,2),3,4);", 1, TREE_NODE_NUMBERS, "((1_A, 2_B) 6 , 3_C, 4_D) 5 ;"},
        // Lengths after '>' are stored all the same.
        {ABCD, "(1,(2,3)>0.2,4);", 0, TREE_LENGTHS,
         "(1: 0.000000, (2: 0.000000, 3: 0.000000): 0.200000, 4: 0.000000);"},
        // Names of other programs: blanks, quotes, comments, tree statements, line breaks.
        {{"Homo sapiens", "Pan", "Gorilla gorilla", "O'Brien"},
         "tree one = [&U] (('Homo sapiens':0.1[&rate=1],Pan:0.2),\n Gorilla gorilla :0.3,'O''Brien'[x]:0.4);",
         1,
         TREE_LENGTHS,
         "((Homo sapiens: 0.100000, Pan: 0.200000): 0.000000, Gorilla gorilla: 0.300000, O'Brien: "
         "0.400000);"},
        {{"a@2001", "b", "c"}, "(a@2001,b,c);", 1, 0, "(a@2001, b, c);"},
        {ABCD, "5 5 1 5 2 5 6 6 3 6 4", 0, 0, "(1, 2, (3, 4));"},
    };
    testing::internal::CaptureStdout();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Starting from cleared nodes keeps labels, ages and lengths of the previous case out of
        // this one.
        SetTips(c.names);
        ASSERT_EQ(ReadTree(c.text).status, 0);
        EXPECT_EQ(WriteTree(c.withNames, c.flags), c.written);
        // The written tree, read again, is the same tree.
        if (!(c.flags & TREE_NODE_NUMBERS)) {
            // The pairs hold node indices in branch order, so the numbering has to survive the
            // round trip as well as the shape. Lengths are saved now because the second read
            // overwrites nodes.
            auto before = BranchList();
            std::vector<double> lengths;
            for (int i = 0; i < tree.nnode; i++) lengths.push_back(nodes[i].branch);
            // Names and lengths are written whatever the case asked for. Six decimals round a
            // length by up to 5e-7, hence the tolerance of 1e-6 below.
            ASSERT_EQ(ReadTree(WriteTree(1, TREE_LENGTHS)).status, 0);
            EXPECT_EQ(BranchList(), before);
            for (int i = 0; i < tree.nnode; i++) {
                // No branch leads to the root, so the length stored there is not compared.
                if (i != tree.root) { EXPECT_NEAR(nodes[i].branch, lengths[i], 1e-6); }
            }
        }
    }
    testing::internal::GetCapturedStdout();
}

TEST(TreeFile, NumberingOfNodesAndBranches) {
    SetTips(ABCD);
    ReadResult r = ReadTree("((1,2),3,4);");
    EXPECT_EQ(r.lengths + r.labels, 0);
    EXPECT_EQ(tree.root, 4);
    EXPECT_EQ(tree.nnode, 6);
    ASSERT_EQ(tree.nbranch, 5);
    // Inner nodes are numbered from ns as their parentheses open, and a branch gets its number
    // when its son is met. For ((1,2),3,4) the root is 4, the clade is 5 and takes branch 0, tips
    // 1 and 2 follow as branches 1 and 2, then tips 3 and 4.
    const int expected[5][2] = {{4, 5}, {5, 0}, {5, 1}, {4, 2}, {4, 3}};
    for (int b = 0; b < 5; b++) {
        EXPECT_EQ(tree.branches[b][0], expected[b][0]);
        EXPECT_EQ(tree.branches[b][1], expected[b][1]);
        EXPECT_EQ(nodes[expected[b][1]].ibranch, b);
    }
    EXPECT_EQ(nodes[4].father, -1);
    EXPECT_EQ(nodes[4].ibranch, -1);

    r = ReadTree("(1,(2,3)>0.2,4):0.5;");
    // Neither a length after '>' nor one after the closing parenthesis of the root sets the
    // lengths flag, yet both values are stored in their nodes.
    EXPECT_EQ(r.lengths, 0);
    EXPECT_EQ(nodes[5].branch, 0.2);
    EXPECT_EQ(nodes[4].branch, 0.5);

    EXPECT_EQ(WriteTree(0, 0), "(1, (2, 3), 4);");
    // The pairs are father..son counted from 1, in branch order: branch {4, 0} is printed as 5..1.
    EXPECT_EQ(Printed([](FILE* f) { WriteBranchPairs(f); }), "   5..1     5..6     6..2     6..3     5..4  ");
}

// Both '=' and '@' give an age. It is stored with or without a clock, but only a clock marks the
// node as a fossil. With three tips the root is node 3 and the clade (a, b) is node 4.
TEST(TreeFile, AgesAndFossilsWithAClock) {
    SetTips({"a", "b", "c"}, 1);
    ReadTree("((a=1.5,b),c)@4;");
    EXPECT_EQ(nodes[0].age, 1.5);
    EXPECT_EQ(nodes[0].fossil, 1);
    EXPECT_EQ(nodes[3].age, 4);
    EXPECT_EQ(nodes[3].fossil, 1);
    EXPECT_EQ(nodes[4].fossil, 0);
    SetTips({"a", "b", "c"}, 0);
    ReadTree("((a=1.5,b),c)@4;");
    EXPECT_EQ(nodes[0].age, 1.5);
    EXPECT_EQ(nodes[0].fossil + nodes[3].fossil, 0);
}

TEST(TreeFile, NameModesAndNumberedNames) {
    SetTips({"x", "y", "z"});
    // The number before the underscore selects the sequence, here index 2, and the whole text 3_x
    // replaces its former name z. With ns = 3 the father of that tip is the root, node 3.
    ReadTree("(3_x,1,2);");
    EXPECT_STREQ(com.seqName[2], "3_x");
    EXPECT_EQ(nodes[2].father, 3);

    // Names taken in order become the names of the sequences.
    SetTips({"", "", ""});
    // Mode 1 fills seqName in the order in which tips appear in the text, so Mus becomes 0 and
    // Homo 2. Node 4 is the inner clade, since the root takes index 3.
    ASSERT_EQ(ReadTree("((Mus,Rattus),Homo);", 1).status, 0);
    EXPECT_STREQ(com.seqName[0], "Mus");
    EXPECT_STREQ(com.seqName[2], "Homo");
    EXPECT_EQ(nodes[0].father, 4);

    // Names beyond the limit are cut, in the tree as in the sequence file.
    std::string longName(70, 'n');
    SetTips({"", "b", "c"});
    ReadTree("(" + longName + ",b,c);", 1);
    EXPECT_EQ(std::string(com.seqName[0]), std::string(LSPNAME, 'n'));
    // The sequence already has its cut name while the tree still gives all 70 characters. They
    // match only if the reader cuts before it compares.
    SetTips({longName.substr(0, LSPNAME), "b", "c"});
    EXPECT_EQ(ReadTree("(b,c," + longName + ");").status, 0);
    EXPECT_EQ(nodes[0].father, 3);
}

// A '$' label passes to the branches inside its clade, while '#' marks one branch. nbrate is the
// largest label plus 1, as 0 counts as a type. In the third case the root is node 6, the clade
// labelled $1 is 7, the one inside it is 8 and also gets 1, and (1,2) is 9 with its own 2.
TEST(TreeFile, CladeLabelsGiveBranchTypes) {
    struct Case {
        const char* text;
        int nbrate;
        std::vector<double> labels; // nodes 0 .. nnode-1, root included
    };
    const Case cases[] = {
        {"((1,2)$1,3,4);", 2, {1, 1, 0, 0, 0, 1}},
        {"((1,2)$1,3#2,4);", 3, {1, 1, 2, 0, 0, 1}},
        // An inner '$' overrides an outer one; a '#' inside the clade wins over both.
        {"((((1,2)$2,3#3),4)$1,5,6);", 4, {2, 2, 3, 1, 0, 0, 0, 1, 1, 2}},
    };
    testing::internal::CaptureStdout();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A binary tree with a three-way root has 2n - 2 nodes, so n = (nodes + 2) / 2: 6 labels
        // give 4 tips, 10 give 6.
        SetNumberedTips(static_cast<int>(c.labels.size() + 2) / 2, 2);
        ReadResult r = ReadTree(c.text);
        EXPECT_EQ(r.labels, 1);
        EXPECT_EQ(com.nbrate, c.nbrate);
        for (int i = 0; i < tree.nnode; i++) EXPECT_EQ(nodes[i].label, c.labels[i]) << "node " << i;
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\n3 branch types are in tree. Stop if wrong."), std::string::npos);

    // The master tree of the dating analysis keeps its labels as read.
    SetNumberedTips(4, 5);
    ReadTree("((1,2)$1,3,4);");
    // With clock 5 the label of the clade is not passed on to its tips, and the clade label array
    // is null again after the read.
    EXPECT_EQ(nodes[0].label, 0);
    EXPECT_EQ(cladelabel, nullptr);
}

TEST(TreeFile, HeadsAndNexusBlocks) {
    struct Case {
        const char* text;
        int ntree, isNexus, ntreesRead;
    };
    // A lone number in the head is the number of trees; of two numbers the first is the number of
    // sequences and the second the number of trees. Without a head, and for Nexus, the count is -1
    // and the caller reads on until no tree is left. Tips in a Nexus tree may be given by number
    // or by name.
    const Case cases[] = {
        {"((1,2),3,4);\n(1,(2,3),4);\n", -1, 0, 2},
        {"  3\n((1,2),3,4);\n(1,(2,3),4);\n((1,4),2,3);\n", 3, 0, 3},
        {"4 2\n((1,2),3,4); \n(1,(2,3),4);\n", 2, 0, 2},
        {"#NEXUS\nBegin Trees;\n  Translate\n  1 A,\n  2 B,\n  3 C,\n  4 D\n  ;\n"
         "tree t1 = [&U] ((1,2),3,4);\ntree t2 = ((A,C),B,D);\nEnd;\n",
         -1, 1, 2},
        {"#nexus\nbegin trees;\ntranslate 1 A, 2 B, 3 C, 4 D;\ntree t1 = ((1,2),3,4);\nend;\n", -1, 1, 1},
    };
    testing::internal::CaptureStdout();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SetTips(ABCD);
        FILE* f = TextFile(c.text);
        int ntree = 0, isNexus = 0, lengths, labels, n = 0;
        EXPECT_EQ(ReadTreeFileHead(f, &ntree, &isNexus, 0), 0);
        EXPECT_EQ(ntree, c.ntree);
        EXPECT_EQ(isNexus, c.isNexus);
        while ((ntree == -1 || n < ntree) && ReadTreeNewick(f, &lengths, &labels, 0, 1) == 0) n++;
        // With a count of -1 the loop ends at the first status other than 0, so the closing lines
        // of a Nexus block must not be taken for a tree.
        EXPECT_EQ(n, c.ntreesRead);
        fclose(f);
    }
    testing::internal::GetCapturedStdout();
}

TEST(TreeFile, CopiesOneTreeOfTheFile) {
    SetTips(ABCD);
    // The head promises three trees but two are there, so the end of the file is met early. Index
    // 1 is the second tree, counted from 0; it comes out with names and without its length 0.2.
    FILE* f = TextFile("3\n((1:0.1,2),3,4);\n(1,(2,3):0.2,4);\n");
    testing::internal::CaptureStdout();
    const std::string copied = Printed([&](FILE* out) { CopyTreeFromFile(out, f, 1); });
    std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(copied, "(A, (B, C), D);");
    EXPECT_EQ(said, "\nend of tree file.\n");
    fclose(f);
}

TEST(TreeFile, ReadsTheExampleTreeFile) {
    std::ifstream seq(testutil::Fixture("woodmouse.phy"));
    std::string line, name;
    std::getline(seq, line);
    std::vector<std::string> names;
    // The first line, which holds the counts, has been skipped; the first word of each later line
    // is the name, and blank lines add nothing.
    while (std::getline(seq, line))
        if (std::istringstream(line) >> name) names.push_back(name);
    SetTips(names);
    FILE* f = fopen(testutil::Fixture("woodmouse.tre").c_str(), "r");
    ASSERT_NE(f, nullptr);
    int ntree, isNexus, lengths, labels;
    ReadTreeFileHead(f, &ntree, &isNexus, 0);
    ASSERT_EQ(ReadTreeNewick(f, &lengths, &labels, 0, 1), 0);
    fclose(f);
    EXPECT_EQ(ntree, -1);
    EXPECT_EQ(lengths, 1);
    // 27 is 2n - 3 for n = 15 tips in a binary tree whose root has three sons.
    EXPECT_EQ(tree.nbranch, 27);
    EXPECT_EQ(nodes[tree.root].nson, 3);
    double total = 0;
    for (int i = 0; i < tree.nnode; i++)
        if (i != tree.root) total += nodes[i].branch;
    // Tree length and two tip distances from R's ape 5.7 (sum of edge.length, cophenetic).
    EXPECT_NEAR(total, 0.0765631356, 1e-10);
    // A position in names is also a node index, because SetTips stores the names in that order.
    auto tip = [&](const char* n) {
        return static_cast<int>(std::find(names.begin(), names.end(), n) - names.begin());
    };
    EXPECT_NEAR(TipDistance(tip("No305"), tip("No1114S")), 0.0172623675, 1e-10);
    EXPECT_NEAR(TipDistance(tip("No0909S"), tip("No1202S")), 0.0198683812, 1e-10);
}

TEST(TreeFile, LargeTreesReadAndWriteBack) {
    // A caterpillar of the largest size is the deepest nesting a tree can have.
    const int n = NS;
    SetNumberedTips(n);
    std::string text = "1";
    // Each round wraps the text once more: after i = 3 it is ((1,2:1e-3),3:1e-3). The last tip is
    // added outside the loop and has no length.
    for (int i = 2; i < n; i++) text = "(" + text + "," + std::to_string(i) + ":1e-3)";
    text = "(" + text + "," + std::to_string(n) + ");";
    ASSERT_EQ(ReadTree(text).status, 0);
    // The root has two sons here, so there are 2n - 2 branches, one more than with a three-way
    // root.
    EXPECT_EQ(tree.nbranch, 2 * n - 2);
    std::set<std::string> splits = Splits();
    ASSERT_EQ(ReadTree(WriteTree(0, TREE_LENGTHS)).status, 0);
    EXPECT_EQ(Splits(), splits);
    // Index n - 2 is tip n - 1, the last one given a length in the loop. The equality is exact
    // because 0.001000 as written reads back as the same double.
    EXPECT_EQ(nodes[n - 2].branch, 1e-3);
}

TEST(TreeFile, ReaderMessages) {
    struct Case {
        int ns, clock, nameMode;
        std::string text, message;
    };
    // Both texts give one node 101 sons, first as tips and then as clades, since the two are
    // checked at different places. The clades are (1,2) to (201,202), so that case needs at least
    // 202 sequences to keep the tip numbers in range.
    std::string hundredTips, hundredClades;
    for (int i = 1; i <= 101; i++) {
        if (i > 1) hundredTips += ',';
        hundredTips += std::to_string(i);
    }
    for (int i = 0; i < 101; i++)
        hundredClades += (i ? ",(" : "(") + std::to_string(2 * i + 1) + "," + std::to_string(2 * i + 2) + ")";
    // The messages are regular expressions, hence the escaped parentheses, question marks and
    // dollar signs. Four tips allow node numbers 1 to 2 * 4 - 1 = 7 and at most 6 branches, so
    // node 9 and a count of 7 branches are refused. In the list 5-1, 5-2, 5-3 tip 4 never occurs,
    // which the printed counts 1 1 1 0 show.
    const Case cases[] = {
        {4, 0, 0, "((((1,2),3),4));", "check #seqs and tree: perhaps too many '\\('\\?"},
        {101, 0, 0, "(" + hundredTips + ");", "Error: too many daughter nodes, raise MAXNSONS."},
        {210, 0, 0, "(" + hundredClades + ");", "there are at least 100 daughter nodes, raise MAXNSONS\\?"},
        {3, 0, 0, "((1,2);", "Error: ; in treefile."},
        {3, 0, 0, "(7,1,2);", "species number 7 outside range."},
        {3, 0, 0, "(_x,1,2);", "species number 0 outside range."},
        {3, 0, 2, "(1,2,3);", "Error: Use names in tree."},
        {3, 0, 1, "(a,b,c,d);", "Error: error in tree: too many species in tree."},
        {3, 0, 0, "(1,2,Pan);", "\nSpecies Pan\\?\n"},
        {3, 0, 0, "(1,2,3)$1;", "Error: why do you label the whole tree\\?"},
        {3, 0, 0, "(1,1,2,3);", "\nSeq #1 occurs more than once in the tree\n"},
        {3, 0, 0, "(1,2);", "\nSeq #3 \\(3\\) is missing in the tree\n"},
        {3, 0, 0, "(1,1,1,1,1);", "nbranch 5\ntoo many branches in tree\\?"},
        {4, 2, 0, "((1$1,2),3,4);", "Error: cannot have \\$ label for tips."},
        {4, 2, 0, "((1,2)#9,3,4);", "Error: branch label in the tree."},
        {4, 2, 0, "((1,2)#-1,3,4);", "Error: branch label in the tree."},
        {4, 2, 0, "((1,2),3,4);", "Error: need branch labels in the tree for the model."},
        {0, 0, 0, "(1,2);", "Error: need to know ns before reading tree."},
        {4, 0, 0, "5 5 1 5 2 5 9 6 3 6 4", "Error: ReadaTreeB: node numbers out of range."},
        {4, 0, 0, "5 5 1 5 2 5 x", "Error: ReadaTreeB: node numbers out of range."},
        {4, 0, 0, "5 5 6 6 5 5 1 6 2 6 3", "Error: root err."},
        {4, 0, 0, "3 5 1 5 2 5 3", "\n     1     1     1     0\n\nError: branch specification of tree."},
        {4, 0, 0, "6 5 1 5 2 5 6 6 3 6 4 6 2", "Error: branch specification of tree."},
        {4, 0, 0, "7 5 1 5 2 5 6 6 3 6 4 7 5 7 6", "Error: too many branches in tree\\?"},
        // Values that are no finite number, and clade labels whose negation leaves the range of int.
        {3, 0, 0, "(1:nan,2,3);", "tree [0-9]+: the branch length :nan is not a finite number"},
        {3, 0, 0, "(1>1e309,2,3);", "tree [0-9]+: the branch length >inf is not a finite number"},
        {3, 0, 0, "(1,2,3)#-inf;", "tree [0-9]+: the label #-inf is not a finite number"},
        {3, 0, 0, "((1,2)@nan,3);", "tree [0-9]+: the age @nan is not a finite number"},
        {4, 0, 0, "((1,2)$2147483648,3,4);",
         "tree [0-9]+: the clade label \\$2147483648 is outside the range of int"},
        {4, 0, 0, "((1,2)$-2147483648,3,4);", "the clade label \\$-2147483648 is outside the range of int"},
        // The line before a reader's own message says where it stopped.
        {4, 0, 0, "5 5 1 5 2 5 99 6 3 6 4",
         "tree [0-9]+: branch 3 has node 99, outside 1 to 7\nError: ReadaTreeB"},
    };
    for (const auto& c : cases) {
        auto read = [&] {
            // SetNumberedTips cannot be used for 0 sequences: the size 2 * 0 - 1 of the node store
            // would wrap to a huge unsigned number. Setting com.ns alone is enough to reach the
            // check.
            if (c.ns)
                SetNumberedTips(c.ns, c.clock);
            else
                com.ns = 0;
            ReadTree(c.text, c.nameMode);
        };
        // read() has to run inside the macro, in the child process, because the reader ends the
        // process on these inputs. Changes to com and nodes are lost with the child, so the cases
        // do not affect one another.
        EXPECT_STOPS(read(), c.message) << c.text;
    }

    auto head = [](const char* text) {
        SetNumberedTips(5);
        FILE* f = TextFile(text);
        int ntree, isNexus;
        ReadTreeFileHead(f, &ntree, &isNexus, 0);
    };
    EXPECT_STOPS(head("6 3\n(1,2,3,4,5);"), "Error: Number of sequences different in tree and seq files.");
    EXPECT_STOPS(head("5 0\n(1,2,3,4,5);"), "the head gives 0 trees; the count lies in 1 to 2147483647");
    EXPECT_STOPS(head("-3\n(1,2,3,4,5);"), "the head gives -3 trees; the count lies in 1 to 2147483647");
    EXPECT_STOPS(head("5 2147483648\n(1,2,3,4,5);"),
                 "the head gives 2147483648 trees; the count lies in 1 to 2147483647");
    // The three Nexus texts end at different points: before a trees block, inside the block
    // without a translate table, and within the table. Each has its own message number.
    EXPECT_STOPS(
        head("#NEXUS\n"),
        "\n# seqs in tree file does not match.  Read as the nexus format.\n\nError: tree err1: EOF.");
    EXPECT_STOPS(head("#NEXUS\nbegin trees;\ntree a = (1,2,3,4,5);\n"), "Error: tree err2: EOF.");
    EXPECT_STOPS(head("#NEXUS\nbegin trees;\ntranslate\n1 a,\n"), "Error: tree err3: EOF.");
}

TEST(TreeFile, EndOfFileIsNotFatal) {
    // -1: the file ends before a tree starts; -2: inside a tree, which is cut off.
    SetTips(ABCD);
    // One opening parenthesis is enough to count as a started tree, so "(" gives -2, while the
    // word end without a tree gives -1. An unclosed comment runs to the end of the file and leaves
    // the tree cut off.
    const std::pair<const char*, int> cases[] = {
        {"", -1}, {"  \n", -1}, {"end;\n", -1}, {"((1,2),3", -2}, {"((1,2),3,4[comment", -2}, {"(", -2},
    };
    for (const auto& [text, status] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ReadTree(text).status, status);
    }
    // A file of white space only has no head either; the caller names the file.
    for (const char* text : {"", " \n\t\n"}) {
        SetNumberedTips(5);
        // The start values differ from the expected zeros, so the test shows that both results are
        // reset even when the function returns -1.
        int ntree = 7, isNexus = 1;
        EXPECT_EQ(ReadTreeFileHead(TextFile(text), &ntree, &isNexus, 0), -1) << text;
        EXPECT_EQ(ntree, 0);
        EXPECT_EQ(isNexus, 0);
    }
}

} // namespace
