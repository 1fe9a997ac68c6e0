// The ravelin gateway as a MATLAB build (MATLAB_MEX_FILE): its interrupt
// poll asks utIsInterruptPending and leaves with ravelin:interrupted.
#include "test_ravelin_gateway.cpp"
