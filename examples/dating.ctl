      seqfile = primates_loci.phy    * three loci, one after another in one file
     treefile = primates_master.tre  * rooted master tree of all species, with its calibrations
      outfile = mlb_dating           * main result file

        noisy = 2   * 0,1,2,3: how much progress on the screen
      verbose = 0   * no effect here: the main output lists the alignment and site patterns of every locus
      runmode = 0

        clock = 6   * 5: one rate per locus, random start; 6: rate smoothing first, four rate groups per locus
        ndata = 3   * number of loci in the sequence file

        model = 4   * 0:JC69, 1:K80, 2:F81, 3:F84, 4:HKY85, 5:T92 (no later model with clock 5 or 6)
    fix_kappa = 0   * 0: a kappa per locus is estimated; 1: fixed (a list gives one value per locus)
        kappa = 2   * initial or fixed kappa
    fix_alpha = 1   * 0: a gamma shape per locus is estimated; 1: fixed at the value (or list) below
        alpha = 0   * 0: one rate for all sites
        ncatG = 4

        getSE = 1   * 1: standard errors of the estimates
    cleandata = 0   * 0: keep sites with gaps (as ambiguous characters)
       method = 0
