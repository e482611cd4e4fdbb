/*
 * Checks the transition matrices of each substitution model against reference matrices and limits
 * that must hold for any rates. The tests work on shared globals: com holds the options and
 * frequencies, nRoot, Root and Cijk the spectral form, pairRateTable the pair classes and nodes
 * the tree. SetUpModel therefore has to run for a model before BranchPMat is asked for its
 * matrices, because F81 to TN93, REV and REVu take them from the spectral form built there. Later
 * tests drive the builders, the reader of pair-rate text, the control file and the printed rate
 * matrix directly. Bases are in the order T, C, A, G throughout.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "testutil.h"
#include "vorlik.h"

namespace {

using testutil::ExpectAllNear;
using testutil::ExpectStochastic;
using testutil::Printed;
using Vec = std::vector<double>;

// Used as the frequencies of JC69 and K80, and for UNREST and UNRESTu only as a starting value:
// their matrices bring a stationary distribution of their own, which replaces this one in com.pi.
const double kEq[4] = {0.25, 0.25, 0.25, 0.25};
// The four values differ, so a swapped base or a transposed matrix shows up in the comparison.
// Pyrimidines (T, C) sum to 0.45 and purines (A, G) to 0.55, which keeps the roots of HKY85 and
// TN93 apart as well.
const double kPiS[4] = {0.1, 0.35, 0.4, 0.15};
// T92 has a single free frequency: C and G share the GC content equally and T and A share the
// rest, here 0.62 / 2 = 0.31 and 0.38 / 2 = 0.19.
const double kT92Pi[4] = {0.19, 0.31, 0.19, 0.31}; // GC content 0.62
const double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// The shortest time shows the rates themselves, since P is close to I + Qt there, and the longest
// shows the stationary distribution: at t = 50 every row of the F81 matrix reads 0.1, 0.35, 0.4,
// 0.15. The position of a time here is the index into P of the reference table, so the two must be
// changed together.
const double kTimes[4] = {1e-6, 0.1, 1, 50};

// exp(Qt) for the times above, with Q built in numpy from each model's definition (TN93 family and
// REV scaled to mean rate 1, UNREST by its stationary distribution) and exponentiated with
// scipy.linalg.expm (NumPy 1.24, SciPy 1.10). Parameters: see kModels.
const struct {
    // Compared with ModelNames before the row is used. Rows have to stay in the order of the model
    // numbers, because tests also pick them by constant, as in kExpm[F81].
    const char* name;
    // First index is the time, second the entry i * 4 + j for a change from base i to base j. In
    // F81 at t = 50, P[3][1] is 0.35, the frequency of C reached from T, and P[3][4] is 0.1, that
    // of T reached from C.
    double P[4][16];
} kExpm[] = {
    {"JC69",
     {{0.99999900000066666, 3.3333311111120975e-07, 3.3333311111120975e-07, 3.3333311111120975e-07,
       3.3333311111120975e-07, 0.99999900000066666, 3.333331111112098e-07, 3.333331111112098e-07,
       3.333331111112098e-07, 3.333331111112098e-07, 0.99999900000066666, 3.333331111112098e-07,
       3.333331111112098e-07, 3.333331111112098e-07, 3.333331111112098e-07, 0.99999900000066666},
      {0.90637998928221053, 0.031206670239263139, 0.031206670239263139, 0.031206670239263139,
       0.031206670239263136, 0.90637998928221064, 0.031206670239263143, 0.031206670239263143,
       0.031206670239263132, 0.031206670239263132, 0.90637998928221053, 0.031206670239263139,
       0.031206670239263132, 0.031206670239263132, 0.031206670239263132, 0.90637998928221064},
      {0.44769785358679504, 0.18410071547106832, 0.18410071547106827, 0.18410071547106829,
       0.18410071547106827, 0.44769785358679504, 0.18410071547106829, 0.18410071547106827,
       0.18410071547106827, 0.18410071547106829, 0.44769785358679504, 0.18410071547106827,
       0.18410071547106827, 0.18410071547106829, 0.18410071547106827, 0.44769785358679504},
      {0.24999999999999911, 0.2499999999999992, 0.2499999999999992, 0.24999999999999917, 0.24999999999999911,
       0.24999999999999917, 0.24999999999999914, 0.24999999999999914, 0.24999999999999906,
       0.24999999999999914, 0.24999999999999914, 0.24999999999999908, 0.24999999999999906,
       0.24999999999999914, 0.24999999999999914, 0.24999999999999911}}},
    {"K80",
     {{0.99999900000070374, 5.5555504938300037e-07, 2.2222212345681936e-07, 2.2222212345681936e-07,
       5.5555504938300037e-07, 0.99999900000070374, 2.2222212345681941e-07, 2.2222212345681941e-07,
       2.2222212345681939e-07, 2.2222212345681939e-07, 0.99999900000070374, 5.5555504938300037e-07,
       2.2222212345681939e-07, 2.2222212345681939e-07, 5.5555504938300037e-07, 0.99999900000070374},
      {0.90670656888864043, 0.050767045476375124, 0.021263192817492248, 0.021263192817492248,
       0.050767045476375131, 0.90670656888864032, 0.021263192817492251, 0.021263192817492251,
       0.021263192817492251, 0.021263192817492251, 0.90670656888864043, 0.050767045476375137,
       0.021263192817492251, 0.021263192817492251, 0.050767045476375137, 0.90670656888864043},
      {0.45831411652234189, 0.24724202873125176, 0.14722192737320314, 0.14722192737320314,
       0.24724202873125178, 0.45831411652234177, 0.14722192737320314, 0.14722192737320314,
       0.14722192737320311, 0.14722192737320314, 0.45831411652234189, 0.24724202873125184,
       0.14722192737320311, 0.14722192737320314, 0.24724202873125173, 0.458314116522342},
      {0.249999999999998, 0.24999999999999797, 0.24999999999999795, 0.24999999999999795, 0.24999999999999797,
       0.24999999999999795, 0.24999999999999789, 0.24999999999999795, 0.249999999999998, 0.24999999999999795,
       0.24999999999999792, 0.24999999999999795, 0.24999999999999806, 0.249999999999998, 0.24999999999999795,
       0.24999999999999803}}},
    {"F81",
     {{0.99999868613234588, 5.1094853215426527e-07, 5.839411796048745e-07, 2.1897794235182799e-07,
       1.4598529490121865e-07, 0.99999905109558318, 5.839411796048745e-07, 2.1897794235182794e-07,
       1.4598529490121863e-07, 5.1094853215426506e-07, 0.99999912408823055, 2.1897794235182799e-07,
       1.4598529490121865e-07, 5.1094853215426527e-07, 5.8394117960487471e-07, 0.99999875912499336},
      {0.87775328684588416, 0.047540388448822808, 0.05433187251294036, 0.020374452192352635,
       0.013582968128235088, 0.91171070716647196, 0.054331872512940353, 0.020374452192352632,
       0.013582968128235087, 0.047540388448822808, 0.91850219123058952, 0.020374452192352635,
       0.013582968128235087, 0.047540388448822808, 0.054331872512940353, 0.88454477091000172},
      {0.30904316227932249, 0.26870543689137444, 0.30709192787585665, 0.11515947295344622,
       0.076772981968964149, 0.500975617201733, 0.30709192787585665, 0.11515947295344622,
       0.076772981968964149, 0.26870543689137444, 0.53936210818621499, 0.11515947295344624,
       0.076772981968964135, 0.26870543689137444, 0.30709192787585654, 0.34742965326380482},
      {0.10000000000000071, 0.35000000000000275, 0.40000000000000291, 0.15000000000000127,
       0.10000000000000071, 0.35000000000000275, 0.40000000000000296, 0.15000000000000127,
       0.10000000000000071, 0.35000000000000275, 0.40000000000000285, 0.15000000000000124, 0.1000000000000007,
       0.3500000000000027, 0.4000000000000028, 0.15000000000000122}}},
    {"F84",
     {{0.99999831695074892, 1.2664943079940663e-06, 3.0294904948950133e-07, 1.1360589355856297e-07,
       3.6185551656973313e-07, 0.99999922158954035, 3.0294904948950128e-07, 1.1360589355856296e-07,
       7.5737262372375347e-08, 2.6508041830331363e-07, 0.99999919443129559, 4.6475102370986547e-07,
       7.573726237237532e-08, 2.6508041830331363e-07, 1.2393360632263083e-06, 0.99999841984625615},
      {0.8472446697892525, 0.11263817701066195, 0.029176111418244045, 0.010941041781841519,
       0.032182336288760563, 0.92770051051115388, 0.029176111418244045, 0.010941041781841521,
       0.0072940278545610112, 0.025529097490963538, 0.92569109070338906, 0.041485783951086395,
       0.007294027854561012, 0.025529097490963538, 0.11062875720289707, 0.85654811745157833},
      {0.25794799962868242, 0.44994515445733824, 0.2124413424828942, 0.079665503431085305,
       0.12855575841638234, 0.57933739566963804, 0.2124413424828942, 0.079665503431085305,
       0.053110335620723578, 0.18588617467253249, 0.58874587648098642, 0.17225761322575742,
       0.053110335620723571, 0.18588617467253249, 0.45935363526868661, 0.30164985443805725},
      {0.099999999999999908, 0.34999999999999987, 0.40000000000000002, 0.14999999999999986,
       0.099999999999999895, 0.34999999999999976, 0.39999999999999991, 0.14999999999999977,
       0.099999999999999895, 0.34999999999999981, 0.39999999999999997, 0.1499999999999998,
       0.099999999999999867, 0.34999999999999976, 0.39999999999999991, 0.1499999999999998}}},
    {"HKY85",
     {{0.99999844621654177, 1.1155366208481034e-06, 3.18724972619516e-07, 1.1952186473231849e-07,
       3.1872474881374387e-07, 0.99999924302841381, 3.18724972619516e-07, 1.1952186473231849e-07,
       7.9681243154879027e-08, 2.7888435104207655e-07, 0.99999916334732541, 4.7808708036422137e-07,
       7.9681243154878987e-08, 2.7888435104207644e-07, 1.2748988809712573e-06, 0.99999836653552487},
      {0.85782230033896456, 0.10005353715685819, 0.030635754548492548, 0.011488407955684704,
       0.028586724901959484, 0.92928911259386326, 0.030635754548492548, 0.011488407955684706,
       0.0076589386371231395, 0.026806285229930987, 0.92302027042046575, 0.042514505712480131,
       0.0076589386371231387, 0.02680628522993098, 0.11337201523328035, 0.85216276089966558},
      {0.27466675875377344, 0.42325309639728337, 0.21969465079923153, 0.082385494049711835,
       0.1209294561135096, 0.57699039903754712, 0.21969465079923151, 0.082385494049711822,
       0.05492366269980789, 0.1922328194493276, 0.58053612252519227, 0.17230739532567238,
       0.054923662699807876, 0.19223281944932757, 0.45948638753512638, 0.29335713031573796},
      {0.10000000000000005, 0.35000000000000009, 0.40000000000000019, 0.14999999999999991,
       0.10000000000000003, 0.35000000000000009, 0.40000000000000013, 0.14999999999999991,
       0.10000000000000003, 0.35000000000000009, 0.40000000000000013, 0.14999999999999988,
       0.10000000000000001, 0.34999999999999992, 0.40000000000000002, 0.14999999999999986}}},
    {"T92",
     {{0.9999988150489777, 7.7063233421329662e-07, 1.5744110149108253e-07, 2.5687758664334512e-07,
       4.7232304355008518e-07, 0.9999991133582683, 1.5744110149108253e-07, 2.5687758664334512e-07,
       1.574411014910825e-07, 2.5687758664334517e-07, 0.9999988150489777, 7.7063233421329662e-07,
       1.5744110149108253e-07, 2.5687758664334517e-07, 4.7232304355008512e-07, 0.9999991133582683},
      {0.89020231143339146, 0.070035955263807403, 0.015109458655064462, 0.024652274647736755,
       0.042925262903623897, 0.91731300379357494, 0.015109458655064462, 0.024652274647736758,
       0.015109458655064464, 0.024652274647736755, 0.89020231143339146, 0.070035955263807403,
       0.015109458655064462, 0.024652274647736755, 0.042925262903623904, 0.91731300379357483},
      {0.39117009902108069, 0.32715175723800788, 0.10703769462154636, 0.17464044911936508,
       0.20051236733942424, 0.51780948891966427, 0.10703769462154636, 0.17464044911936513,
       0.10703769462154636, 0.17464044911936508, 0.39117009902108069, 0.32715175723800788,
       0.10703769462154636, 0.1746404491193651, 0.20051236733942429, 0.51780948891966427},
      {0.18999999999999947, 0.30999999999999894, 0.18999999999999953, 0.30999999999999911,
       0.18999999999999947, 0.30999999999999894, 0.18999999999999956, 0.30999999999999911,
       0.18999999999999942, 0.30999999999999889, 0.1899999999999995, 0.30999999999999905, 0.18999999999999942,
       0.30999999999999889, 0.1899999999999995, 0.30999999999999905}}},
    {"TN93",
     {{0.99999788018697355, 1.6129008176028854e-06, 3.6866342457904093e-07, 1.3824878421714033e-07,
       4.6082880502939589e-07, 0.99999903225898612, 3.6866342457904099e-07, 1.3824878421714036e-07,
       9.216585614476022e-08, 3.2258049650666082e-07, 0.99999930875617771, 2.7649746968518094e-07,
       9.2165856144760247e-08, 3.2258049650666082e-07, 7.3732658582714927e-07, 0.99999884792706151},
      {0.81232966129463602, 0.13924495351734942, 0.035218461954919671, 0.013206923233094879,
       0.039784272433528403, 0.91179034237845702, 0.035218461954919678, 0.013206923233094877,
       0.0088046154887299159, 0.030816154210554704, 0.93487886742329707, 0.025500362877418296,
       0.0088046154887299159, 0.030816154210554707, 0.068000967673115462, 0.89237826262759989},
      {0.20752447001303453, 0.46129767837287511, 0.24085661935570199, 0.090321232258388229,
       0.13179933667796434, 0.5370228117079453, 0.24085661935570202, 0.090321232258388215,
       0.06021415483892549, 0.21074954193623915, 0.59556759410218274, 0.13346870912265257,
       0.06021415483892549, 0.21074954193623915, 0.35591655766040697, 0.3731197455644284},
      {0.099999999999999784, 0.34999999999999903, 0.39999999999999886, 0.14999999999999963,
       0.099999999999999756, 0.34999999999999887, 0.3999999999999988, 0.14999999999999958,
       0.09999999999999977, 0.34999999999999887, 0.3999999999999988, 0.14999999999999958, 0.09999999999999977,
       0.34999999999999887, 0.39999999999999886, 0.14999999999999958}}},
    {"REV",
     {{0.99999826867575803, 1.297045156796202e-06, 2.7793872542370043e-07, 1.5634035974175892e-07,
       3.705843305132007e-07, 0.99999889403694509, 6.4852290120263058e-07, 8.6855823162126791e-08,
       6.9484681355925108e-08, 5.6745753855230168e-07, 0.99999918934624865, 1.7371153145539973e-07,
       1.0422690649450591e-07, 2.0266358737829577e-07, 4.6323075054773239e-07, 0.99999922987875556},
      {0.84326846666357635, 0.1135873135847839, 0.028588462539947054, 0.014555757211692713,
       0.032453518167081127, 0.89918183636033167, 0.059667465636451582, 0.0086971798361355785,
       0.0071471156349867653, 0.052209032431895119, 0.92429908331729982, 0.016344768615818274,
       0.009703838141128478, 0.020293419617649685, 0.04358604964218208, 0.9264166925990398},
      {0.24729425506663116, 0.41248266308908327, 0.25143832431823931, 0.088784757526046143,
       0.11785218945402381, 0.48930257756596762, 0.31726495273199229, 0.075580280248016204,
       0.062859581079559829, 0.27760683364049321, 0.55850461976096155, 0.1010289655189853,
       0.059189838350697403, 0.17635398724537105, 0.26941057471729413, 0.49504559968663742},
      {0.10000000000000099, 0.35000000000000331, 0.40000000000000385, 0.15000000000000138, 0.100000000000001,
       0.35000000000000342, 0.40000000000000391, 0.15000000000000138, 0.10000000000000096,
       0.35000000000000325, 0.4000000000000038, 0.15000000000000135, 0.10000000000000098, 0.35000000000000331,
       0.4000000000000038, 0.15000000000000138}}},
    {"UNREST",
     {{0.99999900583170409, 5.1869646741969032e-07, 1.2967415141986739e-07, 3.4579767702026482e-07,
       2.1612353867901692e-07, 0.99999935162940823, 3.8902201799401321e-07, 4.3225035075174101e-08,
       1.7289895668484415e-07, 8.6449343165488282e-07, 0.99999744974438143, 1.5128632302777321e-06,
       3.025729184646299e-07, 8.6449672186416425e-08, 4.3224665977617343e-07, 0.99999917873074962},
      {0.90647566377516953, 0.048475522104736983, 0.012424474565805872, 0.03262433955428766,
       0.020308254221128582, 0.93926035503301153, 0.033474375067547878, 0.006957015678311986,
       0.01732877427963881, 0.074922575804797553, 0.77909810740446894, 0.12865054251109465,
       0.028095064021807836, 0.010419790594261378, 0.036960272302253162, 0.92452487308167763},
      {0.42915392123384399, 0.28146463277245765, 0.082190541829846364, 0.20719090416385186,
       0.12686050975348834, 0.61703336351771887, 0.11828220908173141, 0.13782391764706145,
       0.13384318264776526, 0.28978265740824316, 0.17477829077861151, 0.40159586916538037,
       0.15782074941793511, 0.14825105343413311, 0.12374645163763641, 0.57018174551029532},
      {0.19733486879986756, 0.36045076910421819, 0.11968413259850234, 0.32253022949740739, 0.1973348687998675,
       0.36045076910421803, 0.11968413259850227, 0.32253022949740728, 0.19733486879986756,
       0.36045076910421808, 0.1196841325985023, 0.32253022949740734, 0.19733486879986761, 0.36045076910421825,
       0.11968413259850236, 0.32253022949740751}}},
    {"REVu",
     {{0.99999856312415591, 1.1627894474820772e-06, 1.9933549850447219e-07, 7.4750898134276963e-08,
       3.3222555642345065e-07, 0.99999921926969071, 1.9933559701315776e-07, 2.4916915583184385e-07,
       4.983387462611804e-08, 1.7441864738651303e-07, 0.99999927740925243, 4.9833822557198814e-07,
       4.9833932089517955e-08, 5.8139469694096909e-07, 1.3289019348586357e-06, 0.99999803986943614},
      {0.86793849639881127, 0.10455306624675996, 0.019473394844109759, 0.008035042510319031,
       0.02987230464193142, 0.92747726381728413, 0.020310559922713037, 0.022339871618071439,
       0.0048683487110274398, 0.017771739932373909, 0.93347831573072659, 0.043881595625872079,
       0.0053566950068793537, 0.052126367108833352, 0.11701758833565888, 0.82549934954862847},
      {0.30447660486711636, 0.44941936839892688, 0.1659265826711136, 0.080177444062843162,
       0.12840553382826481, 0.57919538080502098, 0.18644655474102856, 0.1059525306256857, 0.0414816456677784,
       0.16314073539840007, 0.62548785869740153, 0.16988976023641977, 0.053451629375228807,
       0.24722257145993354, 0.45303936063045308, 0.24628643853438448},
      {0.10000000000000037, 0.35000000000000103, 0.39999999999999997, 0.15000000000000044,
       0.10000000000000031, 0.35000000000000081, 0.40000000000000002, 0.15000000000000047,
       0.10000000000000006, 0.35000000000000014, 0.40000000000000052, 0.15000000000000052,
       0.10000000000000012, 0.35000000000000026, 0.4000000000000003, 0.15000000000000047}}},
    {"UNRESTu",
     {{0.99999897536420101, 5.6924204331176586e-07, 7.5898916065631881e-08, 3.7949483955750681e-07,
       5.6924204331176586e-07, 0.99999897536420101, 7.5898916065631895e-08, 3.7949483955750681e-07,
       3.7949479635261569e-07, 3.7949479635261563e-07, 0.99999772303251799, 1.5179778892637257e-06,
       3.7949479635261563e-07, 3.7949479635261558e-07, 7.5898916065631881e-08, 0.99999916511149123},
      {0.90489131810002921, 0.052225781843229659, 0.0067630950237601234, 0.036119805032980998,
       0.052225781843229652, 0.90489131810002921, 0.0067630950237601234, 0.036119805032981005,
       0.035735750047284263, 0.035735750047284257, 0.79710714928719628, 0.13142135061823521,
       0.035735750047284263, 0.035735750047284263, 0.0067630950237601243, 0.92176540488167136},
      {0.46973545030146546, 0.2665993566462127, 0.029190454050811707, 0.23447473900150989,
       0.26659935664621259, 0.46973545030146557, 0.029190454050811696, 0.23447473900150995,
       0.21972099421026811, 0.21972099421026814, 0.12428637847564872, 0.43627163310381545,
       0.21972099421026808, 0.21972099421026811, 0.029190454050811721, 0.53136755752865217},
      {0.31249999999999989, 0.31249999999999994, 0.032258064516129038, 0.34274193548387094, 0.3125,
       0.31250000000000006, 0.032258064516129038, 0.34274193548387105, 0.31249999999999994,
       0.31249999999999994, 0.032258064516129031, 0.34274193548387094, 0.31249999999999994,
       0.31249999999999994, 0.032258064516129031, 0.34274193548387094}}},
};

// One parameter set for SetUpModel. Which fields matter depends on the model: the kappas for K80
// and F84 to TN93, x for REV and the models after it, pairs for the two that group their rates.
struct ModelCase {
    int model;
    // The first kappa goes with T-C changes and the second with A-G. In the TN93 row at t = 1e-6 a
    // transversion T to A is 0.4 * 9.2166e-7; T to C is 5 * 0.35 * 9.2166e-7 = 1.6129e-6 and A to
    // G is 2 * 0.15 * 9.2166e-7 = 2.765e-7. Models with one kappa carry it in both fields.
    double kappa1, kappa2;
    // Not owned: it points at four frequencies that must outlive the case.
    const double* pi;
    // REV takes the rates of TC, TA, TG, CA and CG relative to AG = 1. UNREST takes eleven
    // off-diagonal rates row by row relative to G to A = 1: at t = 1e-6 its T to C entry is
    // 5.187e-7 and G to A 4.322e-7, a ratio of 1.2, which is x[0]. For the grouped models x[0] is
    // the rate of the first group, x[1] of the second and so on.
    Vec x;             // the rate-matrix block
    // Null for the other models. Pairs named in no group keep the rate 1, such as CG in the REVu
    // case.
    const char* pairs; // pair-rate specification of REVu and UNRESTu
    double tol;        // against scipy.linalg.expm
};

// Indexed by model number.
const ModelCase kModels[] = {
    {JC69, 1, 1, kEq, {}, nullptr, 1e-14},
    {K80, 2.5, 2.5, kEq, {}, nullptr, 1e-14},
    {F81, 1, 1, kPiS, {}, nullptr, 1e-14},
    {F84, 1.7, 1.7, kPiS, {}, nullptr, 1e-14},
    {HKY85, 4, 4, kPiS, {}, nullptr, 1e-14},
    {T92, 3, 3, kT92Pi, {}, nullptr, 1e-14},
    {TN93, 5, 2, kPiS, {}, nullptr, 1e-14},
    {REV, 1, 1, kPiS, {3.2, 0.6, 0.9, 1.4, 0.5}, nullptr, 1e-14},
    {UNREST, 1, 1, kEq, {1.2, 0.3, 0.8, 0.5, 0.9, 0.1, 0.4, 2.0, 3.5, 0.7, 0.2}, nullptr, 1e-14},
    {REVu, 1, 1, kPiS, {2.0, 0.3}, "model = 9 [2 (TC AG) (TA TG CA)]", 1e-14},
    {UNRESTu, 1, 1, kEq, {1.5, 4.0, 0.2}, "model = 10 [3 (TC CT) (AG) (TA CA GA)]", 1e-14},
};

// Stationary distributions of the two UNREST matrices, scipy.linalg.eig.
const double kPiUnrest[4] = {0.19733486879986845, 0.36045076910421975, 0.11968413259850277,
                             0.32253022949740889};
// T and C come out equal because the grouping treats them alike: they exchange at one common rate,
// both go to A at 0.2 and to G at 1, and both are reached from A and from G at 1. The rows of the
// UNRESTu reference at t = 50 have settled on these same values.
const double kPiUnrestU[4] = {0.3125, 0.3125, 0.032258064516129031, 0.34274193548387105};


// com.model must be set before the call, because the same text is read differently for REVu, where
// a pair counts in both directions, and for UNRESTu, where TC and CT are separate. The results
// stay behind in com.nrate and pairRateTable; the return value is just what was printed, which
// also keeps the table out of the test log.
std::string ReadPairs(const char* line) {
    testing::internal::CaptureStdout();
    ReadModelPairRates(line);
    return testing::internal::GetCapturedStdout();
}

// Brings the globals to the state in which BranchPMat can be called for this case. com.model comes
// first since the pair reader depends on it, and com.pi is filled before the builders that are
// handed it.
void SetUpModel(const ModelCase& c) {
    com.model = c.model;
    com.nhomo = 0;
    // With no branch lengths and no gene rates ahead of it, the rate-matrix block starts at x[0],
    // so a case can pass its x directly as the parameter vector.
    com.ntime = com.nGeneRate = 0;
    com.ngene = 1;
    com.Mgene = 0;
    // For K80 this is the only way kappa gets in, as no spectral form is built for it and its x is
    // empty.
    com.kappa = c.kappa1;
    CopyVec(c.pi, com.pi, 4);
    // For the grouped models the reader on the next line stores its own count here, which has to
    // agree with the length of x: two groups and two rates for REVu, three and three for UNRESTu.
    com.nrate = static_cast<int>(c.x.size());
    if (c.pairs) ReadPairs(c.pairs);
    // The range test relies on the numbering F81, F84, HKY85, T92, TN93 being contiguous. JC69,
    // K80, UNREST and UNRESTu match neither this condition nor the next, and need no spectral form
    // prepared here.
    if (c.model >= F81 && c.model <= TN93) EigenTN93(c.model, c.kappa1, c.kappa2, com.pi, &nRoot, Root, Cijk);
    // The null file asks for the spectral form to be built; with a file the same function prints
    // the matrix and leaves nRoot, Root and Cijk alone.
    if (c.model == REV || c.model == REVu) SetupQREV(nullptr, c.x.data(), com.pi, &nRoot, Root, Cijk);
}

// Runs through the models by number, so kModels and kExpm must both follow the model constants
// without gaps. For each model the ordinary times are compared with the reference first, then
// lengths near, at and below zero.
TEST(Models, EveryModelMatchesExpm) {
    for (int m = JC69; m <= UNRESTu; m++) {
        const ModelCase& c = kModels[m];
        // An assertion, not an expectation: if the two tables fell out of step, every later
        // comparison would be against the wrong model.
        ASSERT_EQ(ModelNames[c.model], std::string(kExpm[m].name));
        SetUpModel(c);
        double P[16];
        for (int k = 0; k < 4; k++) {
            std::string what = std::string(kExpm[m].name) + " t = " + std::to_string(kTimes[k]);
            BranchPMat(P, c.x.data(), kTimes[k], 0);
            ExpectAllNear(P, kExpm[m].P[k], 16, c.tol, what);
            // Closeness to the reference within 1e-14 per entry doesn't by itself show that a row
            // is a distribution, so that is checked separately.
            ExpectStochastic(P, 4, 1e-13, what);
        }
        // So short that rounding alone would push some entries below 0.
        BranchPMat(P, c.x.data(), 1e-18, 0);
        // The true off-diagonal entries are of the order of 1e-18 here, far below the tolerance,
        // so the identity serves as the reference.
        ExpectAllNear(P, kIdentity, 16, 1e-15, std::string(kExpm[m].name) + " t = 1e-18");
        ExpectStochastic(P, 4, 1e-13, std::string(kExpm[m].name) + " t = 1e-18");
        // Zero, a positive length too small to matter and a negative length must all give the
        // identity exactly, hence the tolerance of 0 and not of some rounding error.
        for (double t : {0.0, 1e-250, -0.3}) {
            testing::internal::CaptureStdout(); // JC69 and K80 report the negative length
            BranchPMat(P, c.x.data(), t, 0);
            testing::internal::GetCapturedStdout();
            ExpectAllNear(P, kIdentity, 16, 0, std::string(kExpm[m].name) + " t = " + std::to_string(t));
        }
        // SetUpModel put 0.25 in each place of com.pi, so a match shows that making the matrices
        // wrote the stationary distribution there. Code that reads com.pi for UNREST or UNRESTu
        // has to do so after a BranchPMat call with the current rates.
        if (c.model == UNREST) ExpectAllNear(com.pi, kPiUnrest, 4, 1e-15, "UNREST stationary pi");
        if (c.model == UNRESTu) ExpectAllNear(com.pi, kPiUnrestU, 4, 1e-15, "UNRESTu stationary pi");
    }
    // PMatCijk works from the Root and Cijk left by this set-up. With noisy at 4 a negative length
    // is reported on stdout; noisy goes back to 0 afterwards because it is global and would carry
    // over into later tests.
    SetUpModel(kModels[HKY85]);
    noisy = 4;
    double P[16];
    testing::internal::CaptureStdout();
    PMatCijk(P, -0.01);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nt = -0.01000 in PMatCijk");
    noisy = 0;
}

// Frequencies at the ends of what the log-ratio bounds [-19, 9] allow, each set summing to 1.
Vec FreqsFromLogRatios(double y0, double y1, double y2) {
    // The fourth base has log-ratio 0, which is the 1 in the sum. For (-19, 9, 0) the sum is
    // 5.6e-9 + 8103.08 + 1 + 1 = 8105.08, giving about 6.9e-13, 0.999753, 0.000123 and 0.000123.
    const double s = std::exp(y0) + std::exp(y1) + std::exp(y2) + 1;
    return {std::exp(y0) / s, std::exp(y1) / s, std::exp(y2) / s, 1 / s};
}

// Parameters at the corners of their bounds (rates and kappas 1e-5 to 999, frequencies from log-ratios -19
// to 9, GC 1e-5 to 0.99999), on lengths up to 50 times the fastest of 40 gamma categories times a gene rate:
// every branch matrix is a transition matrix to rounding. UNREST at the rates where a fit under four gamma
// categories of shape 0.5 once found lnL = +28869 (its fastest category puts 50 at 144.72); REV at rates and
// frequencies whose spectral form misses the row sums by 8e-5.
TEST(Models, TransitionMatricesAreProbabilitiesOnEveryLengthTheBoundsAllow) {
    // One set has a dominant C with T almost absent; the other has a dominant T with C and A
    // almost absent. Between them both base classes get a member near 7e-13, where a division by a
    // frequency magnifies rounding most.
    const Vec skew = FreqsFromLogRatios(-19, 9, 0), rare = FreqsFromLogRatios(9, -19, -19),
              revPi = {0.999877, 6.91355e-13, 3.95306e-12, 0.000123395};
    // GC contents of 1e-5 and 0.99999, each split equally: 0.000005 + 0.000005 = 0.00001 in the
    // first.
    const Vec gcLow = {0.499995, 0.000005, 0.499995, 0.000005},
              gcHigh = {0.000005, 0.499995, 0.000005, 0.499995};
    const Vec unrestFound = {1e-5, 0.001081, 1e-5,     0.063185, 1e-5,    1e-5,
                             1e-5, 1e-5,     0.115667, 1e-5,     0.018808},
              unrestCorners = {999, 1e-5, 999, 1e-5, 999, 1e-5, 1e-5, 1e-5, 999, 999, 1e-5};
    // An empty pi stands for equal frequencies, and an empty x for a model without a rate block.
    // There is no reference matrix, as the rows are judged only on being probability
    // distributions.
    const struct {
        int model;
        double kappa1, kappa2;
        Vec pi, x;
        const char* pairs;
    } cases[] = {
        {K80, 999, 999, {}, {}, nullptr},
        {K80, 1e-5, 1e-5, {}, {}, nullptr},
        {F81, 1, 1, skew, {}, nullptr},
        {F84, 999, 999, rare, {}, nullptr},
        {HKY85, 1e-5, 1e-5, skew, {}, nullptr},
        {T92, 999, 999, gcLow, {}, nullptr},
        {T92, 1e-5, 1e-5, gcHigh, {}, nullptr},
        {TN93, 999, 1e-5, rare, {}, nullptr},
        {TN93, 1e-5, 999, skew, {}, nullptr},
        {REV, 1, 1, revPi, {6.63335e-05, 999, 5.59608e-05, 53.3848, 0.161263}, nullptr},
        {REV, 1, 1, skew, {999, 1e-5, 1e-5, 999, 1e-5}, nullptr},
        {REVu, 1, 1, rare, {999, 1e-5}, "model = 9 [2 (TC AG) (TA TG CA)]"},
        {UNREST, 1, 1, {}, unrestFound, nullptr},
        {UNREST, 1, 1, {}, unrestCorners, nullptr},
        {UNRESTu, 1, 1, {}, {999, 1e-5, 1e-5}, "model = 10 [3 (TC CT) (AG) (TA CA GA)]"},
    };
    // From nearly no change to far past saturation. The long end matters because an error in a
    // root that should be zero, or in a row sum of Q, grows with t and may stay hidden at ordinary
    // lengths.
    const double lengths[] = {1e-8, 1e-3, 0.01, 0.3, 5, 50, 144.72, 2e3, 5e4, 2e6};
    for (const auto& c : cases) {
        // The case borrows the frequencies by pointer, which is fine because c lives as long as m
        // does. The tolerance is 0 since nothing in this test reads it.
        ModelCase m{c.model, c.kappa1, c.kappa2, c.pi.empty() ? kEq : c.pi.data(), c.x, c.pairs, 0};
        // Once per case is enough: the spectral form does not depend on the length, so all ten
        // lengths share it.
        SetUpModel(m);
        for (double t : lengths) {
            double P[16];
            BranchPMat(P, c.x.data(), t, 0);
            // Ten times looser than the 1e-13 used for the moderate parameters above, to leave
            // room for rounding at these extremes.
            ExpectStochastic(P, 4, 1e-12, std::string(ModelNames[c.model]) + " t = " + std::to_string(t));
        }
    }
}

// Equal roots are merged so that fewer exponentials are needed; nRoot counts the distinct ones,
// including the zero root. JC69 and F81 have a single nonzero root and so give 2, K80 and F84 give
// 3.
TEST(Models, MergedRootsAndKappaSideEffect) {
    const struct {
        int model;
        int nRoot;
    } cases[] = {{JC69, 2}, {K80, 3}, {F81, 2}, {F84, 3}, {HKY85, 4}, {T92, 4}, {TN93, 4}};
    for (const auto& c : cases) {
        // Set again before each model, because EigenTN93 resets com.kappa to 1 for JC69 and F81.
        // Without this the models after them would start from 1 and the check that they leave
        // kappa alone would fail.
        com.kappa = 3;
        // All models get kappas 3 and 2 and unequal frequencies, even those that have no use for
        // them: JC69 and F81 must still come out with two roots.
        EigenTN93(c.model, 3, 2, kPiS, &nRoot, Root, Cijk);
        EXPECT_EQ(nRoot, c.nRoot) << ModelNames[c.model];
        EXPECT_EQ(com.kappa, c.model == JC69 || c.model == F81 ? 1 : 3) << ModelNames[c.model];
        // The zero root belongs to the stationary distribution, the part of P that does not decay
        // with t.
        EXPECT_EQ(Root[0], 0);
    }
    // F84: both merged roots are -(1 + kappa) beta.
    const double kappa = 1.7, piY = 0.45, piR = 0.55;
    // F84 expressed as TN93 with two kappas. With these numbers k1 = 4.7778 and k2 = 4.0909, and
    // the roots over -beta are 0.45 * 4.7778 + 0.55 = 2.7 and 0.55 * 4.0909 + 0.45 = 2.7, both 1 +
    // kappa. That is why they can be merged.
    const double k1 = 1 + kappa / piY, k2 = 1 + kappa / piR;
    // Scales Q to a mean rate of 1: the sum in brackets is 0.1672 + 0.2455 + 0.2475 = 0.6602 and
    // beta is 0.7574.
    const double beta = 1 / (2 * (0.1 * 0.35 * k1 + 0.4 * 0.15 * k2 + piY * piR));
    // The second kappa is deliberately absurd. F84 must derive both roots from the first, and the
    // expected values below contain no trace of 99.
    EigenTN93(F84, kappa, 99, kPiS, &nRoot, Root, Cijk);
    EXPECT_EQ(nRoot, 3);
    // Root keeps all four entries even when two are merged, so Root[3] can still be checked
    // although nRoot is 3.
    EXPECT_NEAR(Root[1], -beta, 1e-15);
    EXPECT_NEAR(Root[2], -(1 + kappa) * beta, 1e-15);
    EXPECT_NEAR(Root[3], -(1 + kappa) * beta, 1e-15);

    // RootsTN93 gives the roots without building Cijk. It must agree with EigenTN93 exactly, hence
    // the tolerance of 0, for a model with merged roots and for one with two kappas; the value it
    // returns through b is minus the second root.
    for (int model : {F84, TN93}) {
        double rootsOnly[4], b;
        EigenTN93(model, kappa, 0.6, kPiS, &nRoot, Root, Cijk);
        RootsTN93(model, kappa, 0.6, kPiS, &b, rootsOnly);
        ExpectAllNear(rootsOnly, Root, 4, 0, "RootsTN93");
        EXPECT_EQ(b, -Root[1]);
    }
}

// For fixed frequencies kappa moves the roots but not the eigenvectors, so Cijk may be kept when
// only kappa changes. The first half shows that this holds to the last bit; the second half
// changes the frequencies, the model and the builder to show when it must be made anew.
TEST(Models, CijkDependsOnlyOnFrequencies) {
    com.model = HKY85;
    EigenTN93(HKY85, 2, 2, kPiS, &nRoot, Root, Cijk);
    Vec c1(Cijk, Cijk + 64), r1(Root, Root + 4);
    EigenTN93(HKY85, 8, 8, kPiS, &nRoot, Root, Cijk);
    // Exact comparison of all 64 coefficients, while the roots have to differ, which proves that
    // the second call did take in the new kappa.
    EXPECT_EQ(Vec(Cijk, Cijk + 64), c1);
    EXPECT_NE(Vec(Root, Root + 4), r1);

    // A spectral form kept from before must never outlive a change of frequencies, model or builder.
    double P[16], want[16];
    EigenTN93(HKY85, 2, 2, kEq, &nRoot, Root, Cijk); // equal frequencies: K80
    // Compared with the closed formula of K80, which uses no spectral form and so cannot share a
    // mistake with it.
    PMatCijk(P, 0.3);
    PMatK80(want, 0.3, 2);
    ExpectAllNear(P, want, 16, 1e-15, "HKY85 at equal frequencies");
    // Goes from four roots to two and from equal to unequal frequencies at once. Coefficients left
    // from HKY85 would not fit the shorter list of exponentials.
    EigenTN93(F81, 1, 1, kPiS, &nRoot, Root, Cijk);
    PMatCijk(P, 1);
    ExpectAllNear(P, kExpm[F81].P[2], 16, 1e-14, "F81 after HKY85");
    // HKY85 is built twice with identical arguments, and REV overwrites Root and Cijk in between.
    // A builder that looked only at its own last arguments would take the second call for a repeat
    // and leave REV's coefficients in place.
    EigenTN93(HKY85, 4, 4, kPiS, &nRoot, Root, Cijk);
    SetUpModel(kModels[REV]);
    EigenTN93(HKY85, 4, 4, kPiS, &nRoot, Root, Cijk);
    PMatCijk(P, 1);
    ExpectAllNear(P, kExpm[HKY85].P[2], 16, 1e-14, "HKY85 after REV");
}

TEST(Models, ZeroFrequencies) {
    // A missing base is fine as long as both classes are present (reference: scipy.linalg.expm, t = 0.7).
    const double piNoA[4] = {0.3, 0.2, 0, 0.5};
    // The A column is 0 for the other three bases because nothing changes into a base of frequency
    // 0. The A row is still a full distribution: a site that starts at A leaves it, and 0.1677 is
    // the chance that it has not done so by t = 0.7.
    const double want[16] = {0.51393339736780486,
                             0.23083743241067178,
                             0,
                             0.25522917022152347,
                             0.34625614861600762,
                             0.39851468116246902,
                             0,
                             0.25522917022152342,
                             0.15313750213291405,
                             0.10209166808860937,
                             0.16767724875179701,
                             0.57709358102667951,
                             0.15313750213291405,
                             0.10209166808860937,
                             0,
                             0.74477082977847653};
    double P[16];
    EigenTN93(HKY85, 4, 4, piNoA, &nRoot, Root, Cijk);
    PMatCijk(P, 0.7);
    ExpectAllNear(P, want, 16, 1e-15, "HKY85 without A");

    // With a whole class absent its total is 0, and the roots and coefficients of HKY85 divide by
    // the class totals. The program has to stop with a message in that case instead of carrying on
    // with infinities.
    const double noPyrimidine[4] = {0, 0, 0.6, 0.4}, noPurine[4] = {0.5, 0.5, 0, 0};
    // Each call runs in a child process, since it ends the program; status 255 is what exit(-1)
    // looks like from outside. dup2 sends the child's stdout to stderr, the only stream that
    // EXPECT_EXIT matches, so the message is found whichever of the two it was printed to.
    for (const double* pi : {noPyrimidine, noPurine})
        EXPECT_EXIT(
            {
                dup2(2, 1);
                EigenTN93(HKY85, 2, 2, pi, &nRoot, Root, Cijk);
            },
            testing::ExitedWithCode(255), "no pyrimidine or no purine");
}

// With no groups every pair is in class 0, whose rate is fixed at 1, and a reversible model with
// all rates equal is F81.
TEST(Models, RevuWithoutGroupsIsF81) {
    com.model = REVu;
    std::string out = ReadPairs("model = 9 [0]");
    EXPECT_EQ(com.nrate, 0);
    // In the printed table -1 marks the diagonal and 0 a pair that belongs to no group.
    EXPECT_EQ(out, " -1  0  0  0\n  0 -1  0  0\n  0  0 -1  0\n  0  0  0 -1\n");
    // The rate pointer may be null here only because com.nrate is 0 and there are no rates to
    // read.
    SetupQREV(nullptr, nullptr, kPiS, &nRoot, Root, Cijk);
    double P[16];
    for (int k = 0; k < 4; k++) {
        PMatCijk(P, kTimes[k]);
        ExpectAllNear(P, kExpm[F81].P[k], 16, 1e-14, "REVu [0] t = " + std::to_string(kTimes[k]));
    }
}

// In these settings a branch takes kappa from its node, and from nhomo 3 on the frequencies as
// well. Each case puts the right values in one place and wrong ones in the other, so that reading
// the wrong source misses the reference.
TEST(Models, NonhomogeneousBranchesUseTheirNodes) {
    std::vector<TreeNode> store(1);
    TreeNode* saved = nodes;
    // Points the global at a one-node tree for the length of the test. The checks inside are
    // expectations, which do not leave the function early, so the saved pointer is put back at the
    // end even after a failure; otherwise nodes would dangle once store is gone.
    nodes = store.data();
    const struct {
        int model, nhomo;
        double nodeKappa;
        const double* nodePi;
        int expm; // row of kExpm that the branch must give
    } cases[] = {{K80, 2, 2.5, kEq, K80},    {HKY85, 2, 4, kEq, HKY85}, {F84, 2, 1.7, kEq, F84},
                 {HKY85, 3, 4, kPiS, HKY85}, {T92, 4, 3, kT92Pi, T92},  {F84, 5, 1.7, kPiS, F84}};
    for (const auto& c : cases) {
        com.model = c.model;
        com.nhomo = c.nhomo;
        com.kappa = 9; // the node's own kappa must win
        // For nhomo 2 the shared frequencies are the right ones and the node holds equal ones as a
        // decoy; for 3, 4 and 5 it is the other way round. K80 passes either way, as it uses no
        // frequencies.
        CopyVec(c.nhomo == 2 ? kPiS : kEq, com.pi, 4);
        store[0].kappa = c.nodeKappa;
        CopyVec(c.nodePi, store[0].pi, 4);
        double P[16];
        // The last argument is the node whose values apply, and 0.1 is kTimes[1], hence P[1]
        // below. No rate block is needed for these models, so the parameter pointer is null.
        BranchPMat(P, nullptr, 0.1, 0);
        ExpectAllNear(P, kExpm[c.expm].P[1], 16, 1e-14,
                      std::string(ModelNames[c.model]) + " nhomo " + std::to_string(c.nhomo));
    }
    com.nhomo = 0;
    nodes = saved;
}

// The matrices of UNREST come from work kept between calls and redone when the rates change. The
// test goes from one set of rates to another and back, then repeats a set, and spoils com.pi in
// between to see that the right distribution returns in both situations.
TEST(Models, UnrestRebuildsOnlyWhenRatesChange) {
    SetUpModel(kModels[UNREST]);
    const Vec& x1 = kModels[UNREST].x;
    Vec x2 = x1;
    // Exchanges the rate of T to C, 1.2, with that of A to G, 3.5. The set of numbers stays the
    // same, so a comparison by sum or by length would miss the change.
    std::swap(x2[0], x2[8]);
    double P1[16], P2[16];
    BranchPMat(P1, x1.data(), 1, 0);
    BranchPMat(P2, x2.data(), 1, 0);
    // Entry 1 is T to C, whose rate has nearly tripled. If the second call had reused the first
    // matrix set-up, the difference would be 0.
    EXPECT_GT(std::fabs(P2[1] - P1[1]), 1e-3);
    // Overwrites the stationary distribution, as a caller that sets frequencies for another model
    // would.
    FillVec(com.pi, 0.25, 4);
    BranchPMat(P1, x1.data(), 1, 0);
    ExpectAllNear(P1, kExpm[UNREST].P[2], 16, 1e-14, "back to the first rates");
    FillVec(com.pi, 0.25, 4);
    BranchPMat(P1, x1.data(), 0.1, 0); // same rates: the kept stationary distribution comes back
    ExpectAllNear(com.pi, kPiUnrest, 4, 1e-15, "pi");
    ExpectAllNear(P1, kExpm[UNREST].P[1], 16, 1e-14, "t = 0.1");
}

// Every case checks three results of one line of text: the number of rates, the class of each
// ordered pair and the messages. In the first, TC and AG get class 1, TA, TG and CA class 2, each
// in both directions, and CG stays 0, so the C row reads 1 -1 2 0.
TEST(Models, PairRateParser) {
    // The cases cover the rules for repeats. A pair given again is reported but still counted, and
    // the later group wins: with (TC)(TC UA) the TC entry ends as 2. Naming CT after TC is a
    // repeat for REVu only. A pair of equal bases such as TT hits the diagonal, which keeps its
    // -1. U is read as T.
    const struct {
        int model;
        const char* line;
        const char* table; // nrate: the 4 x 4 table row by row
        const char* messages;
    } cases[] = {
        {REVu, "model = 9 [2 (TC AG) (TA TG CA)] * comment", "2: -1 1 2 2;1 -1 2 0;2 2 -1 1;2 0 1 -1;",
         "rate 1: 2 pairs\nrate 2: 3 pairs\n"},
        {REVu, "model = 9 [1 (TC CT)]", "1: -1 1 0 0;1 -1 0 0;0 0 -1 0;0 0 0 -1;",
         "pair CT already specified.\nrate 1: 2 pairs\n"},
        {UNRESTu, "model = 10 [1 (TC CT)]", "1: -1 1 0 0;1 -1 0 0;0 0 -1 0;0 0 0 -1;", "rate 1: 2 pairs\n"},
        {UNRESTu, "model = 10 [ 2 (TC)(TC  UA )]", "2: -1 2 2 0;0 -1 0 0;0 0 -1 0;0 0 0 -1;",
         "rate 1: 1 pairs\npair TC already specified.\nrate 2: 2 pairs\n"},
        {REVu, "model = 9 [1 (TT AG)]", "1: -1 0 0 0;0 -1 0 0;0 0 -1 1;0 0 1 -1;",
         "pair TT already specified.\nrate 1: 2 pairs\n"},
        // After twelve pairs the rest of the group is not read, not even the bad thirteenth.
        {UNRESTu, "model = 10 [1 (TC TA TG CT CA CG AT AC AG GT GC GA zz)]",
         "1: -1 1 1 1;1 -1 1 1;1 1 -1 1;1 1 1 -1;", "rate 1: 12 pairs\n"},
    };
    for (const auto& c : cases) {
        com.model = c.model;
        std::string out = ReadPairs(c.line);
        std::string table = std::to_string(com.nrate) + ":";
        for (int i = 0; i < 16; i++) {
            // Separates rows by a semicolon and entries by a space; the last semicolon is added in
            // the comparison, giving for example "1: -1 1 0 0;1 -1 0 0;0 0 -1 0;0 0 0 -1;".
            table += i && i % 4 == 0 ? ";" : " ";
            table += std::to_string(pairRateTable[i / 4][i % 4]);
        }
        EXPECT_EQ(table + ";", c.table) << c.line;
        // The messages come first, then the table in rows of "%3d".
        std::string printed;
        for (int i = 0; i < 16; i++) {
            char buf[8];
            snprintf(buf, sizeof buf, "%3d", pairRateTable[i / 4][i % 4]);
            printed += buf;
            if (i % 4 == 3) printed += "\n";
        }
        EXPECT_EQ(out, c.messages + printed) << c.line;
    }
}

// Regex for a literal text.
std::string Literal(const std::string& s) {
    std::string r;
    for (char ch : s) {
        // Puts a backslash before characters that have a meaning in a regex. In "expecting (" the
        // bracket would otherwise open a group that is never closed, and the pattern would be
        // invalid.
        if (std::string("\\.[]()*+?{}|^$").find(ch) != std::string::npos) r += '\\';
        r += ch;
    }
    return r;
}

// Each case breaks one rule: a missing bracket, a count that is negative, not a number or too
// large, fewer groups than announced, or characters that are no bases. Lower-case letters and
// commas between pairs count as the last kind, as does text that ends inside a pair. The counts
// refused as too large are 6 for REVu and 12 for UNRESTu, one more than the free rates of REV and
// of UNREST.
TEST(Models, PairRateParserErrors) {
    const struct {
        int model;
        const char* line;
        const char* message;
    } cases[] = {
        {REVu, "model = 9 (TC AG)", "model specification.  Expecting '['."},
        {REVu, "model = 9 [6 (TC)]", "StepMatrix specification in the control file"},
        {UNRESTu, "model = 10 [12 (TC)]", "StepMatrix specification in the control file"},
        {UNRESTu, "model = 10 [-1]", "StepMatrix specification in the control file"},
        {UNRESTu, "model = 10 [x]", "StepMatrix specification in the control file"},
        {UNRESTu, "model = 10 [2 (TC)]", "expecting ("},
        {UNRESTu, "model = 10 [1 (tc)]", "bases out of range."},
        {UNRESTu, "model = 10 [1 (TC,AG)]", "bases out of range."},
        {UNRESTu, "model = 10 [1 (T", "bases out of range."},
    };
    // com.model is set in the parent and inherited by the child process that runs the reader, and
    // the child's changes to the globals are lost when it exits.
    for (const auto& c : cases) {
        com.model = c.model;
        EXPECT_EXIT(
            {
                dup2(2, 1);
                ReadModelPairRates(c.line);
            },
            testing::ExitedWithCode(255), Literal(std::string("\nError: ") + c.message + ".\n"))
            << c.line;
    }
}

// Goes through a real control file. A pair specification must set the rate count while fix_kappa
// stays as given, whereas UNREST must turn fix_kappa off even though the file asks for 1 before it
// names the model.
TEST(Models, ControlFileTakesPairRatesAndEstimatesUnrestRates) {
    testutil::TempDir dir;
    std::string name = dir.file("test.ctl");
    const struct {
        const char* text;
        int model, nrate, fixKappa;
    } cases[] = {
        {"model = 10 [2 (TC CT) (AG GA)]\nfix_kappa = 1\n", UNRESTu, 2, 1},
        {"fix_kappa = 1\nmodel = 8\n", UNREST, -1, 0},
    };
    for (const auto& c : cases) {
        testutil::WriteFile(name, c.text);
        com = CommonRecord{};
        SetComStartValues();
        // A value that no reading would produce. The UNREST case expects it back unchanged, which
        // shows that the control file leaves the rate count to a later step for that model.
        com.nrate = -1;
        testing::internal::CaptureStdout();
        ReadControlFile(name);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(com.model, c.model) << c.text;
        EXPECT_EQ(com.nrate, c.nrate) << c.text;
        EXPECT_EQ(com.fix_kappa, c.fixKappa) << c.text;
    }
    // Checked after both files: the table from the first must survive reading the second, which
    // has no pair specification. TC and CT form class 1, AG and GA class 2.
    EXPECT_EQ(pairRateTable[0][1], 1);
    EXPECT_EQ(pairRateTable[1][0], 1);
    EXPECT_EQ(pairRateTable[2][3], 2);
    EXPECT_EQ(pairRateTable[3][2], 2);
}

// Given a file, the two set-up functions print the rates, frequencies and Q. With all rates equal
// each base has one transition and two transversions at the same rate, so Ts/Tv is 1/2, and
// scaling the diagonal to -1 makes every other entry 1/3.
TEST(Models, PrintedRateMatrices) {
    // Every rate 1 and equal frequencies: the JC69 matrix, Ts/Tv 0.5.
    const char* q = "\n   -1.000000    0.333333    0.333333    0.333333\n"
                    "    0.333333   -1.000000    0.333333    0.333333\n"
                    "    0.333333    0.333333   -1.000000    0.333333\n"
                    "    0.333333    0.333333    0.333333   -1.000000\n";
    // Long enough for the eleven rates of UNREST; REV reads the first five, as com.nrate says.
    const Vec ones(11, 1.0);
    com = CommonRecord{};
    SetComStartValues();
    com.ngene = 1;
    com.model = REV;
    com.nrate = 5;
    // Marker values, so that any write to the spectral form shows. Printing must not touch nRoot,
    // Root or Cijk, since a likelihood calculation may still be using them.
    nRoot = 3;
    FillVec(Root, -7, 4);
    FillVec(Cijk, -7, 64);
    EXPECT_EQ(Printed([&](FILE* f) { SetupQREV(f, ones.data(), kEq, &nRoot, Root, Cijk); }),
              std::string("Rate parameters:    1.00000  1.00000  1.00000  1.00000  1.00000\n"
                          "Base frequencies:   0.25000  0.25000  0.25000  0.25000\n"
                          "Rate matrix Q, Average Ts/Tv =   0.5000") +
                  q);
    EXPECT_EQ(nRoot, 3);
    EXPECT_EQ(Vec(Root, Root + 4), Vec(4, -7.0));
    EXPECT_EQ(Vec(Cijk, Cijk + 64), Vec(64, -7.0));

    com.model = UNREST;
    com.nrate = 11;
    std::string unrestRates = "Rate parameters:  ";
    for (int k = 0; k < 11; k++) unrestRates += "  1.00000";
    // Not even a distribution, as the sum is 0.4. The printed 0.25 and the check of com.pi below
    // can therefore come only from the stationary distribution worked out from the rates, which
    // for UNREST is stored in com.pi even when printing.
    FillVec(com.pi, 0.1, 4);
    EXPECT_EQ(Printed([&](FILE* f) { SetupQUNREST(f, PMat, ones.data(), com.pi); }),
              unrestRates +
                  "\nBase frequencies:   0.25000  0.25000  0.25000  0.25000\n"
                  "rate matrix Q, Average Ts/Tv (similar to kappa/2) =   0.5000" +
                  q);
    EXPECT_EQ(Vec(com.pi, com.pi + 4), Vec(4, 0.25));
}

} // namespace
