* Control file of vorlik: one "key = value" per line; the rest of a line after the value is a comment,
* and lines that begin with '*' or '#' are skipped. A key left out keeps the default named below (for a
* later data set, the value that the one before left).
* Keys are case-sensitive and need a blank before the '='; a line without a number after the '=' gives 1.

      seqfile = woodmouse.phy   * the alignment: head "ns ls" (and option letters), then the sequences;
                                * several data sets may follow one another (see ndata)
     treefile = woodmouse.tre   * the trees that runmode 0 fits: parenthesised (Newick) trees or branch
                                * lists, after an optional head "ns ntree" or "ntree"
      outfile = mlb             * the main output file

        noisy = 3   * progress on the screen: 0 none; 1 and 2 the steps of the run (2 also each sequence read);
                    * 3 and above also the optimiser's rounds (on the screen and in rub); 9 also echoes
                    * every line of this file as it is read. Default 0.
      verbose = 0   * detail in the main output file: 0 leaves out the alignment and the site patterns,
                    * 1 prints them. Default 1.
      runmode = 0   * 0: fit each tree of the tree file; 1: data summaries and pairwise distances only, no tree;
                    * 2: star decomposition; 3: stepwise addition; 4: nearest-neighbour interchange from a
                    * parsimony tree; 5: nearest-neighbour interchange from the tree of the tree file.
                    * The searches fit every tree they try; 4 needs cleandata = 1 where the data have
                    * gaps or ambiguity codes, and 3 to 5 take no clock. Default 0.

        model = 4   * 0 JC69, 1 K80, 2 F81, 3 F84, 4 HKY85, 5 T92, 6 TN93, 7 REV, 8 UNREST;
                    * 9 REVu and 10 UNRESTu, rates shared by groups of base pairs, which follow on the same
                    * line in brackets, e.g. "model = 9 [1 (TC AG)]" (see README). Default 0.

        Mgene = 0   * only for a sequence file that marks several genes (option G or C):
                    * 0 genes differ in rate only; 1 each gene analysed apart, as a data set of its own;
                    * 2 rate and base frequencies differ; 3 rate and kappa differ; 4 rate, frequencies and
                    * kappa differ. Default 0.

        clock = 0   * 0 no clock; 1 global clock (one rate for all branches); 2 local clock (branch types
                    * from '#' or '$' labels in the tree file, one rate per type); 3 combined clock for
                    * several genes (branch types as for 2, rates per gene and type); 4 branch types read as
                    * for 2, but every branch keeps the overall rate; 5 and 6 dating over several loci on
                    * a calibrated master tree (see dating.ctl). Under 1 to 4, dates after '@' in the
                    * sequence names and node ages after '@' or '=' in the tree calibrate the clock; under
                    * 5 and 6 only a node of the master tree with a bound and an age calibrates, as
                    * '>0.25=0.28<0.34', and is fixed at that age (an age without bounds is estimated,
                    * with a warning). Default 0.
    fix_kappa = 0   * 0: estimate kappa, starting from the value below; 1: keep kappa at that value
                    * (under nhomo 3 to 5: one kappa estimated for all branches). JC69 and F81 keep it at 1;
                    * TN93, REV, UNREST, REVu and UNRESTu always estimate their rates. Default 0.
        kappa = 5   * the transition/transversion rate ratio, as start or fixed value; it must be above 0
                    * except under F84. Default 5.

    fix_alpha = 0   * 0: estimate the gamma shape, starting from the value below; 1: keep it. Default 1.
        alpha = 0.5 * shape of the gamma distribution of rates among sites; 0 gives every site the same
                    * rate. It must be above 0 when it is estimated. Default 0.
       Malpha = 0   * 1: one gamma shape per gene (needs several genes, alpha above 0 and fix_alpha = 0);
                    * 0: one shape for all. Default 0.
        ncatG = 4   * number of rate categories: 2 to 40 for the discrete gamma (alpha above 0), and the
                    * number of classes under nparK; without alpha it is set to 1. Default 4.

      fix_rho = 1   * 0: estimate rho, starting from the value below (0.001 when that is 0); 1: keep it.
                    * Default 1.
          rho = 0   * correlation of the rates of neighbouring sites (auto-discrete-gamma); needs alpha
                    * above 0, and 0 means independent sites. Default 0.
        nparK = 0   * rate classes without a gamma shape, K = ncatG of them, with rates of mean 1: 0 none;
                    * 1 K rates in equal proportions; 2 K rates and their proportions; 3 K rates and a doubly
                    * stochastic matrix of changes between the classes of neighbouring sites (a warning
                    * waits for Enter); 4 K rates and a general such matrix, whose stationary distribution
                    * gives the proportions. Not with nhomo 1 or above. Default 0.

        nhomo = 0   * base composition: 0 the same over the tree, taken from the data (every model);
                    * 1 one set of frequencies estimated for the whole tree (F81, F84, HKY85, T92, TN93, REV,
                    * REVu); 2 one kappa per branch (K80, F84, HKY85); 3 to 5 a set of frequencies per
                    * branch (F84, HKY85, T92, method 0): 3 one per tip, one for the other internal nodes
                    * and one for the root; 4 one per node; 5 the set named by each node's label in the
                    * tree file. 2 to 5 need runmode 0 and one gene. Default 0.
        getSE = 0   * standard errors of the estimates, from the numerical second derivatives (method 0
                    * only): 0 none; 1 the standard errors; 2 also the covariance and correlation matrices,
                    * and the file rst2 for an outside dating program. Default 0.
 RateAncestor = 0   * 1: after each tree, the rates of the sites (file rates, with a gamma shape or rate
                    * classes) and the ancestral states (file rst; under nhomo 0, no nparK, no rho and
                    * models up to REV). Default 0.

   Small_Diff = 1e-6  * base step of the numerical derivatives; above 0. Default 1e-6.
    cleandata = 0   * 1: remove every site at which a sequence has a gap, an ambiguity code or missing
                    * data; 0: keep such sites. Default 0.
        ndata = 1   * number of data sets, one after the other in the sequence file; each is analysed in
                    * turn and this file is read again before each one after the first. Default 1.
    bootstrap = 0   * above 0: write that many bootstrap samples of the sites to boot.txt and end the run
                    * without fitting; needs ndata = 1. Default 0.
       method = 0   * 0: all parameters together; 1: branch lengths one at a time by Newton steps, in turn
                    * with the other parameters together; 3: the other parameters together, the branch
                    * lengths refitted one at a time inside every step. Under runmode 0, 2 fits as 0 does
                    * but gives no standard errors. A clock or rho not 0 sets method 0; UNREST, UNRESTu and
                    * nhomo 3 to 5 need method 0. Default 0.
  fix_blength = 1   * branch lengths in the tree file: -1 ignored, and every parameter starts at random;
                    * 0 ignored; 1 used as starting values (0 when the tree has none); 2 kept fixed (the
                    * tree must have them). runmode above 0 sets 0. Default 0.
    fix_rgene = 0   * with several genes: 0 estimate their relative rates; 1 keep every rate at 1.
                    * Default 0.
*       icode = 0   * genetic code of protein-coding data; the key marks the data as coding, which needs
                    * a number of sites divisible by 3 and one or three genes, so it stays out of this
                    * example (the '*' in front makes the line a comment). Not set by default.
